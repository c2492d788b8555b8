#pragma once
#include "engine/core/threadmonitor.h"
#include "ui/displaywidget.h"

#include <cstdint>

namespace GAME
{

// The developer overlay of the profiler's scope times, the threads' processor time and the frame
// times of the last 200 frames.
class ProfileDisplay : public DisplayWidget
{
public:
    ProfileDisplay() = default;

    // Keeps the frame's sample (the engine's frame count and the threads' times); nothing while
    // hidden or paused.
    void CollectFrameStatistics();
    // The frame count of the newest sample; 0 before the first.
    uint32_t GetNewestSampleFrame() const { return mNewestSampleFrame; }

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
    uint32_t mHead = 0;
    uint32_t mSelected = 0;
    uint32_t mNewestSampleFrame = 0;
};

} // namespace GAME
