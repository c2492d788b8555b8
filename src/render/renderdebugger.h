#pragma once
#include "ui/displaywidget.h"

namespace GAME
{

// Steps through a frame's draw calls: limits how many the device executes and shows what the
// last one drew.
class RenderDebugger : public DisplayWidget
{
public:
    RenderDebugger() = default;

    void Render(GraphicsCanvas& canvas) const override;
    void SetShown(bool shown) { mShown = shown; }
    bool IsShown() const { return mShown; }
    int GetDrawCallLimit() const { return mDrawCallLimit; }

private:
    bool mShown = false;
    int mDrawCallLimit = -1;
};

} // namespace GAME
