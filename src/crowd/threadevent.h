#pragma once
// Waiting on several of the engine's manual-reset events at once.
#include "engine/core/event.h"

#include <vector>

namespace CROWD
{

class ThreadEvent
{
public:
    // Blocks without time-out until any of `events` is set; test each to know which. A wait
    // cannot time out, so the result is always true.
    static bool WaitForAny(const std::vector<GAME::Event*>& events);
};

} // namespace CROWD
