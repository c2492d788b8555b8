/*
 * Keeps a ring of recent frame samples and draws them as three stacked panels.
 * CollectFrameStatistics moves mHead to the next slot, fills it and points mSelected at it. Render
 * then reads the ring backwards: the scope and thread panels start from mSelected, the frame graph
 * from mHead. Pausing stops new samples from being written, so the ring holds still and a
 * selection made with the keys stays put. Sampling and drawing share no copy of the data, so the
 * slot layout and the wrap-around in Previous must agree.
 */
#include "engine/profiledisplay.h"

#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "engine/math/colorconstants.h"
#include "engine/overlaykeys.h"
#include "render/renderdevice.h"
#include "render/stylenames.h"
#include "ui/graphicscanvas.h"
#include "ui/stylemanager.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace GAME
{

namespace
{

constexpr Color kScopeBar(0.0f, 0.0f, 1.0f, 1.0f);
constexpr Color kUserBar(0.0f, 0.5f, 0.0f, 1.0f);
constexpr Color kKernelBar(0.0f, 0.75f, 0.0f, 1.0f);
constexpr Color kSelectedBar(1.0f, 1.0f, 0.0f, 1.0f);
constexpr Color kFrameBar(1.0f, 0.0f, 0.0f, 1.0f);

// Steps back through the ring. Adding kNumSamples before subtracting keeps the unsigned value from
// wrapping below zero: index 2 and 5 steps give (2 + 200 - 5) % 200 = 197.
uint32_t Previous(uint32_t index, uint32_t steps)
{
    return (index + ProfileDisplay::kNumSamples - steps % ProfileDisplay::kNumSamples) %
           ProfileDisplay::kNumSamples;
}

void Text(GraphicsCanvas& canvas, const FontStyle& style, int x, int y, const char* text)
{
    canvas.RenderText2dBox(x, y, kClear, text, style.font, static_cast<int>(style.size), false, &kWhite,
                           style.flags, kFontLayoutDefault);
}

// The engine's utility font style, loaded when missing; the style defaults without an engine.
const FontStyle& UtilityStyle()
{
    // Static because the function returns a reference, which must outlive the call.
    static const FontStyle fallback;
    if (gEngine == nullptr)
    {
        return fallback;
    }
    const FontStyle* style = Singleton<StyleManager>::Get()->GetStyle(gEngine->GetUtilityFontStyle());
    return style != nullptr ? *style : fallback;
}

} // namespace

ProfileDisplay::ProfileDisplay()
{
    // The switch belongs to Profile and not to this object, so creating a display turns profiling
    // off for the whole program.
    Profile::Enable(false);
}

void ProfileDisplay::CollectFrameStatistics()
{
    if (!mShown)
    {
        return;
    }
    // The timer and monitor run ahead of the pause check so that the first sample after a pause is
    // measured from the previous frame and not from when the pause began.
    mFrameTimer.Update(false);
    mMonitor.Update();
    if (mPaused)
    {
        return;
    }
    // The oldest slot is overwritten once the ring is full. mHead starts at 0, so the first sample
    // lands in slot 1 and slot 0 is filled by the 200th.
    mHead = (mHead + 1) % kNumSamples;
    // The selection snaps back to the newest frame on each sample, so a frame picked with the keys
    // lasts only while paused.
    mSelected = mHead;
    FrameSample& sample = mSamples[mHead];
    sample.frame = gEngine != nullptr ? static_cast<int32_t>(gEngine->GetFrameCount()) : 0;
    sample.milliseconds = mFrameTimer.GetElapsedTime();
    // The slot still holds the scopes from its previous use, 200 samples ago.
    sample.scopes.clear();
    Profile::GetTimeInfo(sample.scopes);
    mMonitor.GetThreadInfos(sample.threads);
}

void ProfileDisplay::Update(int)
{
    if (!mShown)
    {
        return;
    }
    UpdateOverlayKeys({mNextFrameKey, mPreviousFrameKey, mScrollUpKey, mScrollDownKey}, mKeyTimer,
                      mKeyInterval, kNumSamples, mSelected, mScroll, mScrollStep);
}

bool ProfileDisplay::HandleKeyEvent(const InputDevice::ButtonEvent& event)
{
    // Releases are skipped so that one press and release toggles once, not twice.
    if (!mShown || event.released != 0)
    {
        return false;
    }
    if (event.button == mPauseKey)
    {
        mPaused = !mPaused;
    }
    else if (event.button == mSortKey)
    {
        mSortByName = !mSortByName;
    }
    return false;
}

void ProfileDisplay::Render(GraphicsCanvas& canvas) const
{
    const RenderDevice* device = canvas.GetRenderDevice();
    if (!mShown || device == nullptr)
    {
        return;
    }
    // The number of samples the two list panels add up, and also their divisor, so both uses must
    // change together.
    const int count = mPaused ? 1 : 5;
    const int width = device->GetWidth();
    const int height = device->GetHeight();
    const FontStyle& style = UtilityStyle();
    RenderScopes(canvas, style, width, height, count);
    RenderThreads(canvas, style, width, height, count);
    RenderFrameGraph(canvas, style, width, height);
}

void ProfileDisplay::RenderScopes(GraphicsCanvas& canvas, const FontStyle& style, int width, int height,
                                  int count) const
{
    // On a 720-pixel-high device this clips at y = 15 + 470 = 485, just above the thread panel,
    // which starts at 500.
    canvas.SetClippingRect(
        Rect(15.0f, 15.0f, static_cast<float>(width - 30), static_cast<float>(height - 250)), true);
    // Entries of the selected frame, with the times of the same scopes in the frames before it.
    mem::vector<Profile::TimeInfo> scopes = mSamples[mSelected].scopes;
    // Only scopes present in the selected frame are listed. The sum is divided by count even if a
    // scope was absent from some frames: 10 ms in the selected frame alone shows as 2 ms when
    // averaging five.
    for (int back = 1; back < count; ++back)
    {
        for (const Profile::TimeInfo& earlier : mSamples[Previous(mSelected, back)].scopes)
        {
            for (Profile::TimeInfo& entry : scopes)
            {
                // This compares the name pointers, not their text, so entries merge only when both
                // frames hold the same string address.
                if (entry.name == earlier.name)
                {
                    entry.milliseconds += earlier.milliseconds;
                    entry.calls += earlier.calls;
                }
            }
        }
    }
    if (mSortByName)
    {
        std::sort(scopes.begin(), scopes.end(),
                  [](const Profile::TimeInfo& a, const Profile::TimeInfo& b)
                  {
                      // Names that are equal apart from case fall back to time, shortest first,
                      // which keeps the ordering consistent for std::sort.
                      const int order = strcasecmp(a.name, b.name);
                      return order != 0 ? order < 0 : a.milliseconds < b.milliseconds;
                  });
    }
    else
    {
        std::sort(scopes.begin(), scopes.end(),
                  [](const Profile::TimeInfo& a, const Profile::TimeInfo& b)
                  { return a.milliseconds > b.milliseconds; });
    }
    const float fontHeight = static_cast<float>(style.size);
    int row = 0;
    for (const Profile::TimeInfo& entry : scopes)
    {
        const float milliseconds = entry.milliseconds / static_cast<float>(count);
        const float calls = static_cast<float>(entry.calls) / static_cast<float>(count);
        // The limit applies to the average, so 0.4 ms in one frame out of five (0.08 ms) is
        // hidden. Hidden scopes use up no row.
        if (milliseconds < 0.1f)
        {
            continue;
        }
        // With a font size of 12 and a scroll of 20, row 3 sits at 15 + 3 * 14 - 20 = 37. Rows
        // scrolled above 15 are cut off by the clipping rectangle.
        const float y = 15.0f + static_cast<float>(row) * (fontHeight + 2.0f) - mScroll;
        ++row;
        canvas.RenderStyledRect(Rect(15.0f, y, milliseconds * 20.0f, fontHeight), kNormalStyle, kScopeBar);
        char text[256];
        std::snprintf(text, sizeof text, "%s (%0.1fms %0.1f calls)", entry.name,
                      static_cast<double>(milliseconds), static_cast<double>(calls));
        Text(canvas, style, 15, static_cast<int>(y), text);
    }
    canvas.ClearClippingRect();
}

void ProfileDisplay::RenderThreads(GraphicsCanvas& canvas, const FontStyle& style, int width, int height,
                                   int count) const
{
    const float top = static_cast<float>(height - 220);
    // The panel spans 500 to 600 on a 720-pixel-high device, leaving ten pixels before the frame
    // graph at 610.
    canvas.SetClippingRect(Rect(10.0f, top, static_cast<float>(width - 20), 100.0f), true);
    mem::vector<ThreadMonitor::ThreadInfo> threads = mSamples[mSelected].threads;
    for (int back = 1; back < count; ++back)
    {
        for (const ThreadMonitor::ThreadInfo& earlier : mSamples[Previous(mSelected, back)].threads)
        {
            for (ThreadMonitor::ThreadInfo& thread : threads)
            {
                // Threads are matched by id, and one that is missing from the selected sample is
                // not shown even if earlier samples have it.
                if (thread.threadId == earlier.threadId)
                {
                    thread.kernelTime += earlier.kernelTime;
                    thread.userTime += earlier.userTime;
                    thread.kernelDelta += earlier.kernelDelta;
                    thread.userDelta += earlier.userDelta;
                }
            }
        }
    }
    const float fontHeight = static_cast<float>(style.size);
    const uint32_t mainThread = Profile::GetMainThreadId();
    int row = 0;
    for (const ThreadMonitor::ThreadInfo& thread : threads)
    {
        // The deltas are in 100-ns units.
        const float user = static_cast<float>(thread.userDelta) * 0.0001f / static_cast<float>(count);
        // 10,000 units make a millisecond, so a summed delta of 500,000 over five samples is 50 /
        // 5 = 10 ms.
        const float kernel = static_cast<float>(thread.kernelDelta) * 0.0001f / static_cast<float>(count);
        if (!(user + kernel > 0.1f))
        {
            continue;
        }
        const float y = top + 5.0f + static_cast<float>(row) * (fontHeight + 2.0f);
        ++row;
        canvas.RenderStyledRect(Rect(15.0f, y, user * 10.0f, fontHeight), kNormalStyle, kUserBar);
        // The kernel bar starts where the user bar ends: 3 ms user and 2 ms kernel cover x = 15 to
        // 45, then 45 to 65.
        canvas.RenderStyledRect(Rect(15.0f + user * 10.0f, y, kernel * 10.0f, fontHeight), kNormalStyle,
                                kKernelBar);
        char text[128];
        // Both formats take the same arguments in the same order; a change to one must be made to
        // the other.
        std::snprintf(text, sizeof text,
                      thread.threadId == mainThread ? "Main thread(%s) 0x%04x (%0.1fms)"
                                                    : "Thread(%s) 0x%04x (%0.1fms)",
                      ThreadMonitor::GetPriorityText(thread.priority), thread.threadId,
                      static_cast<double>(user + kernel));
        Text(canvas, style, 15, static_cast<int>(y), text);
    }
    canvas.ClearClippingRect();
}

void ProfileDisplay::RenderFrameGraph(GraphicsCanvas& canvas, const FontStyle& style, int width,
                                      int height) const
{
    const int top = height - 110;
    canvas.SetClippingRect(Rect(10.0f, static_cast<float>(top), static_cast<float>(width - 20), 100.0f),
                           true);
    // Keeps the tallest bar below the label: a font size of 16 gives 80 pixels, so bars reach no
    // higher than top + 20.
    const int ceiling = std::max(96 - static_cast<int>(style.size), 0);
    // A device narrower than the graph's 220 pixels gets bars of no width, not a huge width.
    const uint32_t barWidth = width > 220 ? static_cast<uint32_t>(width - 220) / kNumSamples : 0u;
    for (uint32_t i = 0; i < kNumSamples; ++i)
    {
        // Walks from the newest sample back to the oldest, which the x computed below places from
        // right to left.
        const uint32_t index = Previous(mHead, i);
        // The factor 0.005 is 1/200, so 50 ms fills a quarter of the ceiling.
        int barHeight = static_cast<int>(static_cast<float>(mSamples[index].milliseconds) * 0.005f *
                                         static_cast<float>(ceiling));
        // Compared as unsigned, so 200 ms or more (or a negative time) fills the ceiling.
        if (static_cast<uint32_t>(barHeight) >= static_cast<uint32_t>(ceiling))
        {
            barHeight = ceiling;
        }
        // Each bar takes its width plus a one-pixel gap. At a width of 1280 the bars are 5 pixels
        // wide, with the oldest at x = 10 and the newest at 199 * 6 + 10 = 1204.
        const float x = static_cast<float>((kNumSamples - 1 - i) * (barWidth + 1) + 10);
        canvas.RenderStyledRect(Rect(x, static_cast<float>(top + 100 - barHeight),
                                     static_cast<float>(barWidth), static_cast<float>(barHeight)),
                                kNormalStyle, index == mSelected ? kSelectedBar : kFrameBar);
    }
    char text[64];
    // Shows the selected frame's own time, never the five-frame average.
    std::snprintf(text, sizeof text, "Frame %d (%d ms)", mSamples[mSelected].frame,
                  mSamples[mSelected].milliseconds);
    Text(canvas, style, 12, top + 2, text);
    canvas.ClearClippingRect();
}

} // namespace GAME
