#pragma once
#include "engine/threadmonitor.h"
#include "ui/displaywidget.h"

namespace GAME
{

// The developer overlay of the profiler's scope times, the threads' processor time and the frame
// times of the last 200 frames.
class ProfileDisplay : public DisplayWidget
{
public:
    ProfileDisplay() = default;

    void Update(int ms) override;
    void Render(GraphicsCanvas& canvas) const override;
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event) override;
    // Shows or hides the overlay; it samples only while shown.
    void SetShown(bool shown) { mShown = shown; }
    bool IsShown() const { return mShown; }
    bool IsPaused() const { return mPaused; }

    static constexpr unsigned int kNumSamples = 200;

private:
    bool mShown = false;
    bool mPaused = false;
    ThreadMonitor mMonitor;
};

} // namespace GAME
