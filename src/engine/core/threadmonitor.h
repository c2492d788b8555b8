#pragma once
#include "engine/core/containers.h"

#include <cstdint>

namespace GAME
{

// Samples the processor time and priority of every thread of the process, for developer overlays.
class ThreadMonitor
{
public:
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

    // Takes a sample; false only when the system snapshot fails.
    bool Update();
    // Adds one statistics graph line per thread to the engine's statistics display.
    void Display() const;
    void GetThreadInfos(mem::vector<ThreadInfo>& out) const { out = mThreads; }

private:
    mem::vector<ThreadInfo> mThreads;
};

} // namespace GAME
