#include "engine/profiledisplay.h"

#include "engine/engine.h"

namespace GAME
{

void ProfileDisplay::CollectFrameStatistics()
{
    if (!mShown)
    {
        return;
    }
    mMonitor.Update();
    if (mPaused)
    {
        return;
    }
    mHead = (mHead + 1) % kNumSamples;
    mSelected = mHead;
    mNewestSampleFrame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
    // The sample's frame time, scope times and thread times join here with the profiler's records.
}

void ProfileDisplay::Update(int)
{
    // The frame keys are polled here once the display draws its panels.
}

void ProfileDisplay::Render(GraphicsCanvas&) const
{
    // The panels are drawn here once the canvas exists.
}

bool ProfileDisplay::HandleKeyEvent(const InputDevice::ButtonEvent& event)
{
    constexpr uint32_t kPauseKey = 57;
    if (!mShown || event.released != 0)
    {
        return false;
    }
    if (event.button == kPauseKey)
    {
        mPaused = !mPaused;
        return true;
    }
    return false;
}

} // namespace GAME
