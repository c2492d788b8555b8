/*
 * Wraps failure texts in event records built on the stack and sends each under the id that matches
 * its own type field.
 */
#include "net/networkevents.h"

namespace GAME
{

void SendNetworkError(const char* localisationTag)
{
    const NetworkErrorEvent event(localisationTag);
    EventManager::Get()->Send(&event, kNetworkErrorEvent);
}

void SendNetworkProblem(const char* problem, bool flag, const char* state)
{
    const NetworkProblemEvent event(problem, flag, state);
    EventManager::Get()->Send(&event, kNetworkProblemEvent);
}

} // namespace GAME
