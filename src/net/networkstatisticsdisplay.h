#pragma once
#include "ui/displaywidget.h"

#include <cstdint>

namespace GAME
{

// The network statistics overlay.
class NetworkStatisticsDisplay : public DisplayWidget
{
public:
    NetworkStatisticsDisplay() = default;

    void Update(int ms) override;
    void Render(GraphicsCanvas& canvas) const override;
    // 0 off, 1 shown.
    void SetDisplayMode(int32_t mode) { mDisplayMode = mode; }
    int32_t GetDisplayMode() const { return mDisplayMode; }
    void SetShown(bool shown) { mShown = shown; }
    bool IsShown() const { return mShown; }

private:
    int32_t mDisplayMode = 0;
    bool mShown = false;
};

} // namespace GAME
