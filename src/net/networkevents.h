#pragma once
// The records a hosting or joining engine hands the game program through the event manager
// when the network fails. Each starts with its event type; a record lives only during Send.
#include "objects/eventmanager.h"

#include <cstdint>
#include <string>
#include <utility>

namespace GAME
{

enum NetworkEventType : uint32_t
{
    kNetworkErrorEvent = 29,
    kNetworkProblemEvent = 58,
};

// A failure the game shows as a localised message.
class NetworkErrorEvent : public GameEvent
{
public:
    explicit NetworkErrorEvent(std::string tag) : localisationTag(std::move(tag)) {}

    uint32_t type = kNetworkErrorEvent;
    std::string localisationTag;
};

// A problem key or reason text, a flag and a second text (the game's state to return to).
class NetworkProblemEvent : public GameEvent
{
public:
    NetworkProblemEvent(std::string problem, bool flag, std::string state)
        : problem(std::move(problem)), flag(flag), state(std::move(state))
    {
    }

    uint32_t type = kNetworkProblemEvent;
    std::string problem;
    bool flag = false;
    std::string state;
};

// Hands the record to the event manager's receivers of its type.
void SendNetworkError(const char* localisationTag);
void SendNetworkProblem(const char* problem, bool flag, const char* state);

} // namespace GAME
