#pragma once
#include <condition_variable>
#include <mutex>
#include <vector>

namespace GAME
{

// A manual-reset event: once set it stays set, releasing every waiter, until Reset.
class Event
{
public:
    // The most events one WaitForAny watches.
    static constexpr unsigned kMaxWaitEvents = 64;
    // A time-out that never ends.
    static constexpr unsigned kInfinite = 0xFFFFFFFFu;

    explicit Event(bool signaled = false);
    virtual ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void SetSignaled();
    void Reset();
    // True if the event is set now; does not wait.
    bool GetSignaled() const;
    // Waits up to the given milliseconds (kInfinite: forever); true only if the event was set.
    bool Wait(unsigned milliseconds);

    // Blocks without time-out until at least one of the events is set. It does not say which:
    // test each with GetSignaled. Null entries are skipped; more than kMaxWaitEvents events, or
    // none that is not null, is refused at once with a log line.
    static void WaitForAny(Event* const* events, unsigned count);

private:
    struct AnyWaiter;

    mutable std::mutex mMutex;
    std::condition_variable mCondition;
    bool mSignaled;
    // WaitForAny callers currently watching this event; guarded by mMutex.
    std::vector<AnyWaiter*> mAnyWaiters;
};

} // namespace GAME
