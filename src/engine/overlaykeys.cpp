/*
 * Polls held keys to step a selection around a ring and to move a scroll position.
 */
#include "engine/overlaykeys.h"

#include "engine/engine.h"
#include "ui/inputdevice.h"

#include <algorithm>

namespace GAME
{

bool IsOverlayKeyDown(uint32_t key)
{
    const InputDevice* input = gEngine != nullptr ? gEngine->GetInputDevice() : nullptr;
    return input != nullptr && input->IsKeyDown(static_cast<InputDevice::Button>(key));
}

void UpdateOverlayKeys(const OverlayKeys& keys, SystemTimer& repeatTimer, uint32_t interval, uint32_t count,
                       uint32_t& selected, float& scroll, float step)
{
    repeatTimer.Update(false);
    if (repeatTimer.GetTotalElapsedTime() > static_cast<int>(interval))
    {
        // Restarts even when no frame key is held, so a fresh press may wait for the next lapse of
        // the interval.
        repeatTimer.Reset();
        if (IsOverlayKeyDown(keys.nextFrame))
        {
            selected = (selected + 1) % count;
            scroll = 0.0f;
        }
        else if (IsOverlayKeyDown(keys.previousFrame))
        {
            // Adding count first keeps the unsigned value from wrapping at 0: with 8 samples, 0
            // steps back to 7. The count must not be 0.
            selected = (selected + count - 1) % count;
            scroll = 0.0f;
        }
    }
    if (IsOverlayKeyDown(keys.scrollUp))
    {
        scroll -= step;
    }
    else if (IsOverlayKeyDown(keys.scrollDown))
    {
        scroll += step;
    }
    scroll = std::max(scroll, 0.0f);
}

} // namespace GAME
