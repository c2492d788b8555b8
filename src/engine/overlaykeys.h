#pragma once
// The held keys the statistics overlays share: a frame selection in their ring of samples that
// steps at most once per repeat interval, and a list scroll that never goes above the list's top.
#include "engine/core/timer.h"

#include <cstdint>

namespace GAME
{

struct OverlayKeys
{
    uint32_t nextFrame = 0;
    uint32_t previousFrame = 0;
    uint32_t scrollUp = 0;
    uint32_t scrollDown = 0;
};

// Whether the key is down on the engine's input device; false without one.
bool IsOverlayKeyDown(uint32_t key);

// When more than the interval has passed since the timer was started, restarts it and steps the
// selection within the ring of count samples for a held frame key (the next one first), putting
// the scroll back to 0; then moves the scroll by step for a held scroll key, never below 0.
void UpdateOverlayKeys(const OverlayKeys& keys, SystemTimer& repeatTimer, uint32_t interval, uint32_t count,
                       uint32_t& selected, float& scroll, float step);

} // namespace GAME
