#pragma once
#include "engine/core/containers.h"
#include "engine/core/profile.h"
#include "engine/core/threadmonitor.h"
#include "engine/core/timer.h"
#include "ui/displaywidget.h"

#include <cstdint>

namespace GAME
{

struct FontStyle;

// The developer overlay of the last 200 frames: for the selected frame (averaged with the four
// before it unless paused) the profiler's scope times, every thread's processor time, and a bar
// graph of the frame times. Keys: pause, sort by name, previous and next frame (while paused),
// scroll the scope list.
class ProfileDisplay : public DisplayWidget
{
public:
    struct FrameSample
    {
        int32_t frame = 0;
        int32_t milliseconds = 0;
        mem::vector<Profile::TimeInfo> scopes;
        mem::vector<ThreadMonitor::ThreadInfo> threads;
    };

    static constexpr unsigned int kNumSamples = 200;

    // Hidden, unpaused, and the profiler switched off.
    ProfileDisplay();

    // Keeps the frame's sample (frame count, frame time, scope times, thread times) and selects
    // it; nothing while hidden, only the clocks and the thread sampler while paused.
    void CollectFrameStatistics();
    // The frame count of the newest sample; 0 before the first.
    uint32_t GetNewestSampleFrame() const { return static_cast<uint32_t>(mSamples[mHead].frame); }

    // Polls the frame-selection and scroll keys while shown.
    void Update(int ms) override;
    void Render(GraphicsCanvas& canvas) const override;
    // A press of the pause or sort key toggles it while shown; the event always goes on.
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event) override;
    // Shows or hides the overlay; it samples, polls and draws only while shown.
    void SetShown(bool shown) { mShown = shown; }
    bool IsShown() const { return mShown; }
    bool IsPaused() const { return mPaused; }
    bool IsSortedByName() const { return mSortByName; }
    uint32_t GetSelected() const { return mSelected; }
    float GetScroll() const { return mScroll; }

private:
    void RenderScopes(GraphicsCanvas& canvas, const FontStyle& style, int width, int height, int count) const;
    void RenderThreads(GraphicsCanvas& canvas, const FontStyle& style, int width, int height,
                       int count) const;
    void RenderFrameGraph(GraphicsCanvas& canvas, const FontStyle& style, int width, int height) const;

    uint32_t mPauseKey = 57;
    uint32_t mSortKey = 30;
    uint32_t mNextFrameKey = 27;
    uint32_t mPreviousFrameKey = 26;
    uint32_t mScrollUpKey = 122;
    uint32_t mScrollDownKey = 127;
    bool mShown = false;
    bool mPaused = false;
    uint32_t mSelected = 0;
    SystemTimer mFrameTimer;
    FrameSample mSamples[kNumSamples];
    uint32_t mHead = 0;
    SystemTimer mKeyTimer;
    uint32_t mKeyInterval = 80;
    float mScroll = 0.0f;
    float mScrollStep = 20.0f;
    bool mSortByName = false;
    ThreadMonitor mMonitor;
};

} // namespace GAME
