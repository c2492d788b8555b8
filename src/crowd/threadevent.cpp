/*
 * Hands the wait to the engine's event class, or returns at once when the list is empty.
 */
#include "crowd/threadevent.h"

#include "crowd/crowdassert.h"

namespace CROWD
{

bool ThreadEvent::WaitForAny(const std::vector<GAME::Event*>& events)
{
    CROWD_ASSERT(events.size() > 0);
    if (!events.empty())
    {
        GAME::Event::WaitForAny(events.data(), unsigned(events.size()));
    }
    return true;
}

} // namespace CROWD
