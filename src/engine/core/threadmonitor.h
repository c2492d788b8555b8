#pragma once
#include "engine/core/containers.h"
#include "engine/core/timer.h"

#include <cstdint>

namespace GAME
{

// Samples the processor time and scheduling priority of every thread of the process, for
// developer overlays. Each sample keeps, per thread, the time used since the previous one.
class ThreadMonitor
{
public:
    // Times are in 100-ns units.
    struct ThreadInfo
    {
        uint32_t threadId = 0;
        uint64_t kernelTime = 0;
        uint64_t userTime = 0;
        uint64_t kernelDelta = 0;
        uint64_t userDelta = 0;
        int32_t priority = 0;
    };

    ThreadMonitor() = default;

    // Takes a sample, unless 10 ms or less of the system clock passed since the previous call.
    // A sample in which no thread used any time keeps the previous one. False only when the
    // process's threads cannot be listed.
    bool Update();
    // Adds one statistics graph line per kept thread to the engine's statistics display.
    void Display() const;
    void GetThreadInfos(mem::vector<ThreadInfo>& out) const { out = mThreads; }

    // "(Normal priority)" and its kin for the priority levels that have one; else "".
    static const char* GetPriorityText(int32_t priority);

private:
    SystemTimer mTimer;
    // Sorted by thread id.
    mem::vector<ThreadInfo> mThreads;
};

} // namespace GAME
