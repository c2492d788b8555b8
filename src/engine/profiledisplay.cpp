#include "engine/profiledisplay.h"

namespace GAME
{

void ProfileDisplay::Update(int)
{
    if (!mShown || mPaused)
    {
        return;
    }
    mMonitor.Update();
    // Keeping the frame's sample in the ring joins here with the profiler's records.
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
