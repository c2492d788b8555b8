/*
 * Keeps a list of receivers per event type and walks it synchronously when an event is sent. One
 * lock guards the lists and the record of walks in progress, and a send holds it while the
 * receivers run. Each walk puts its position in that shared record, so a removal made from inside
 * a handler can correct it before the loop steps on.
 */
#include "objects/eventmanager.h"

#include "engine/engine.h"

#include <algorithm>

namespace GAME
{

void EventManager::Register(unsigned type, EventHandlerInterface* receiver)
{
    CriticalSectionLock lock("EventManager::Register", mLock);
    mReceivers[type].push_back(receiver);
}

void EventManager::UnRegister(unsigned type, EventHandlerInterface* receiver)
{
    CriticalSectionLock lock("EventManager::UnRegister", mLock);
    mem::vector<EventHandlerInterface*>& receivers = mReceivers[type];
    const auto found = std::find(receivers.begin(), receivers.end(), receiver);
    if (found == receivers.end())
    {
        return;
    }
    const size_t removed = size_t(found - receivers.begin());
    receivers.erase(found);
    // A walk past the removed entry would otherwise skip the receiver that moved into its slot.
    for (Dispatch* dispatch : mDispatches)
    {
        // Equality counts too, as the receiver being called may remove itself. With A, B, C and
        // the walk at 1, removing B sets the position to 0 and the loop's increment returns it to
        // 1, now C. At position 0 the unsigned value wraps, and the increment brings it back to 0.
        if (dispatch->type == type && removed <= dispatch->position)
        {
            --dispatch->position;
        }
    }
}

void EventManager::Send(const GameEvent* event, unsigned type)
{
    CriticalSectionLock lock("EventManager::Send", mLock);
    auto list = mReceivers.find(type);
    if (list == mReceivers.end())
    {
        return;
    }
    if (mDebugging && gEngine != nullptr)
    {
        const mem::vector<EventHandlerInterface*>& receivers = list->second;
        gEngine->Log(kLogNormal, gLogEngine, "Event '0x%08x' sent to %d receivers", type,
                     int(receivers.size()));
        mem::vector<std::pair<const char*, int>> counts;
        for (EventHandlerInterface* receiver : receivers)
        {
            const char* name = receiver->GetTypeName();
            auto same =
                std::find_if(counts.begin(), counts.end(),
                             [name](const std::pair<const char*, int>& c) { return c.first == name; });
            if (same == counts.end())
            {
                counts.emplace_back(name, 1);
            }
            else
            {
                ++same->second;
            }
        }
        for (const auto& [name, count] : counts)
        {
            gEngine->Log(kLogNormal, gLogEngine, " * %d receivers of type %s", count, name);
        }
    }
    // The list is read again at every step: receivers may change it, and the map node stays put.
    Dispatch dispatch{type, 0};
    mDispatches.push_back(&dispatch);
    const mem::vector<EventHandlerInterface*>& receivers = list->second;
    // A receiver registered for this type during the walk is therefore called in it too.
    for (; dispatch.position < receivers.size(); ++dispatch.position)
    {
        receivers[dispatch.position]->HandleEvent(event);
    }
    // Nested sends have removed their entries by now, so the last one is this walk's own.
    mDispatches.pop_back();
}

} // namespace GAME
