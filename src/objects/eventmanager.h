#pragma once
// Synchronous publish-and-subscribe: receivers register for numbered event types and every
// Send hands the record to the type's receivers at once, on the sending thread.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/singleton.h"

namespace GAME
{

// The record handed to receivers; its content is defined by the senders of each event type.
class GameEvent
{
public:
    virtual ~GameEvent() = default;
};

// Implemented by the game program's receivers; they are never owned by the manager.
class EventHandlerInterface
{
public:
    virtual ~EventHandlerInterface() = default;
    virtual void HandleEvent(const GameEvent* event) = 0;
    // The receiver's type name, used only by the debugging report.
    virtual const char* GetTypeName() const = 0;
};

class EventManager : public Singleton<EventManager>
{
public:
    EventManager() = default;
    virtual ~EventManager() = default;
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // Appends the receiver to the type's list; a receiver registered twice is called twice.
    void Register(unsigned type, EventHandlerInterface* receiver);
    // Removes the first occurrence of the receiver from the type's list.
    void UnRegister(unsigned type, EventHandlerInterface* receiver);
    // Calls every receiver of the type in registration order. Receivers may register,
    // unregister or send again from inside the call.
    void Send(const GameEvent* event, unsigned type);
    void EnableDebugging(bool enable) { mDebugging = enable; }

private:
    struct Dispatch
    {
        unsigned type;
        size_t position;
    };

    CriticalSection mLock;
    mem::map<unsigned, mem::vector<EventHandlerInterface*>> mReceivers;
    // The positions of the dispatches in progress on this lock's owner, innermost last, so a
    // change to a list being walked moves the walk with it.
    mem::vector<Dispatch*> mDispatches;
    bool mDebugging = false;
};

} // namespace GAME
