#pragma once
#include "engine/core/containers.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace GAME
{

// A scope of the main thread's hierarchical profiler: placed at the top of a block, it measures
// the block into a call tree (scopes nested in scopes) and into a flat per-scope table. Scopes
// record only while profiling is active and only on the main thread; elsewhere they cost one
// flag test, or one thread-id comparison.
class Profile
{
public:
    struct TimeInfo
    {
        const char* name = nullptr;
        float milliseconds = 0.0f;
        int32_t calls = 0;
    };

    // The name is kept as a pointer, not copied: it must outlive the profiler's records. With
    // profiling off, a scope costs the one inline test of the active flag.
    explicit Profile(const char* name) : mName(name)
    {
        if (sActive.load(std::memory_order_relaxed))
        {
            Open(0);
        }
    }
    // A scope that took longer than its budget is reported in the log.
    Profile(const char* name, unsigned int budgetMilliseconds) : mName(name)
    {
        if (sActive.load(std::memory_order_relaxed))
        {
            Open(budgetMilliseconds);
        }
    }
    // The value is stored only; the flag is not used.
    Profile(const char* name, int value, bool) : mName(name), mValue(value)
    {
        if (sActive.load(std::memory_order_relaxed))
        {
            Open(0);
        }
    }
    ~Profile()
    {
        if (mRecorded != Recorded::kNothing)
        {
            Close();
        }
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    // Brackets one frame. Switching profiling on zeroes the call tree's counters (its structure
    // stays) at the next BeginFrame; switching it off stops recording at the next EndFrame.
    static void BeginFrame();
    static void EndFrame();
    // Takes effect at the next frame boundary.
    static void Enable(bool enable);
    static bool IsEnabled();
    static bool IsActive();
    // The thread whose scopes are recorded; the engine's constructor makes it its own thread.
    static void SetMainThreadId(uint32_t threadId);
    static uint32_t GetMainThreadId();
    // Appends one entry per scope name pointer seen since the previous call, then forgets them.
    static void GetTimeInfo(mem::vector<TimeInfo>& out);
    // Writes the call tree as XML. Nothing is written (and false returned) before anything was
    // recorded or when the file cannot be opened.
    static bool DumpToFile(const std::string& path);
    // Counter arithmetic for callers that time by hand: t = now, then t = now - t.
    static void StartCycleCount(unsigned long long& t);
    static void EndCycleCount(unsigned long long& t);

    // A node of the call tree keeps at most this many distinct child scopes.
    static constexpr int kMaxChildren = 32;

private:
    // Recording starts only on the main thread.
    void Open(uint32_t budget);
    void Close();

    // Recording in the current frame; follows Enable at the frame boundaries.
    static inline std::atomic<bool> sActive{false};

    enum class Recorded : uint8_t
    {
        kNothing,
        kTreeAndTable,
        kTableOnly,
    };

    const char* mName;
    uint64_t mStart = 0;
    uint32_t mBudget = 0;
    int32_t mValue = 0;
    Recorded mRecorded = Recorded::kNothing;
};

} // namespace GAME
