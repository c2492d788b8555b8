// The thread monitor's lines go to the engine's statistics display, so this part of it lives
// with the engine object.
#include "engine/core/threadmonitor.h"
#include "engine/engine.h"

#include <cstdio>

namespace GAME
{

void ThreadMonitor::Display() const
{
    if (gEngine == nullptr)
    {
        return;
    }
    uint64_t sum = 0;
    for (const ThreadInfo& info : mThreads)
    {
        sum += info.kernelDelta + info.userDelta;
    }
    for (const ThreadInfo& info : mThreads)
    {
        const float share = static_cast<float>(static_cast<uint32_t>(info.kernelDelta + info.userDelta)) /
                            static_cast<float>(sum);
        char text[128];
        std::snprintf(text, sizeof text, "Thread 0x%04x: %d%% %s", info.threadId,
                      static_cast<int>(share * 100.0f), GetPriorityText(info.priority));
        gEngine->AddStatisticGraph(text, share * 500.0f, Color(1.0f, 0.0f, 0.0f, 1.0f));
    }
}

} // namespace GAME
