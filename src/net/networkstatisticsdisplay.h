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

    // Keeps the current connection manager's counts of the frame; nothing while not shown.
    void CollectFrameStatistics();
    // The frame count of the newest sample; 0 before the first.
    uint32_t GetNewestSampleFrame() const { return mNewestSampleFrame; }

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
    bool mPaused = false;
    uint32_t mNewest = 0;
    uint32_t mNewestSampleFrame = 0;
};

} // namespace GAME
