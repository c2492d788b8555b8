#pragma once
#include "engine/core/containers.h"

#include <cstdint>
#include <string>

namespace GAME
{

// A scope of the main thread's hierarchical profiler: placed at the top of a block, it measures
// the block. Scopes record only while profiling is active and only on the main thread.
class Profile
{
public:
    struct TimeInfo
    {
        const char* name = nullptr;
        float milliseconds = 0.0f;
        int32_t calls = 0;
    };

    explicit Profile(const char* name);
    Profile(const char* name, unsigned int budgetMilliseconds);
    Profile(const char* name, int value, bool flag);
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    static void BeginFrame();
    static void EndFrame();
    // Takes effect at the next BeginFrame.
    static void Enable(bool enable);
    static bool IsEnabled();
    static bool IsActive();
    // The thread whose scopes are recorded; the engine's constructor makes it its own thread.
    static void SetMainThreadId(uint32_t threadId);
    static uint32_t GetMainThreadId();
    static void GetTimeInfo(mem::vector<TimeInfo>& out);
    // Writes the call tree as XML; false when the file cannot be written.
    static bool DumpToFile(const std::string& path);

private:
    const char* mName;
    uint64_t mStart = 0;
    uint32_t mBudget = 0;
    int32_t mValue = 0;
};

} // namespace GAME
