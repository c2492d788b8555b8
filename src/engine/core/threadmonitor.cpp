/*
 * Samples the processor time and priority of the process's threads from /proc and works out what
 * each has used since the kept sample. Update limits its own rate with a timer, lists the task
 * directory, reads a stat line per thread and matches the result against mThreads by thread id.
 * The matching is a binary search, so a sample is sorted by id before it is swapped in as the one
 * to compare with next time.
 */
#include "engine/core/threadmonitor.h"

#include "platform/thread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace GAME
{

namespace
{

constexpr int kMinimumInterval = 10;

// One line of /proc/self/task/<id>/stat: "id (name) state ppid ..."; the name may hold blanks
// and parentheses, so fields are counted from the last closing parenthesis. After it, field 0
// is the state, 11 and 12 the user and kernel clock ticks, 16 the nice value.
bool ReadThread(uint32_t threadId, ThreadMonitor::ThreadInfo& info)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", threadId);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
    {
        return false;
    }
    char line[1024];
    const size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    const char* cursor = std::strrchr(line, ')');
    if (cursor == nullptr)
    {
        return false;
    }
    ++cursor;
    // Seventeen entries reach field 16, the last one needed; that one is parsed apart because a
    // nice value can be negative.
    unsigned long long fields[17] = {};
    long long nice = 0;
    for (int field = 0; field < 17; ++field)
    {
        while (*cursor == ' ')
        {
            ++cursor;
        }
        if (*cursor == '\0')
        {
            return false;
        }
        char* end = nullptr;
        if (field == 16)
        {
            nice = std::strtoll(cursor, &end, 10);
        }
        else
        {
            fields[field] = std::strtoull(cursor, &end, 10);
        }
        // Where no number could be read, as at the state letter, end equals cursor, and the scan
        // moves to the next blank instead of standing still.
        cursor = end != cursor ? end : std::strchr(cursor, ' ');
        if (cursor == nullptr)
        {
            return false;
        }
    }
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    // Times are kept in units of 100 ns, 10000000 to the second. At 100 ticks a second a tick is
    // 100000 units, which is also the fallback when sysconf gives no rate.
    const unsigned long long unitsPerTick = ticksPerSecond > 0 ? 10000000ull / ticksPerSecond : 100000ull;
    info.threadId = threadId;
    info.userTime = fields[11] * unitsPerTick;
    info.kernelTime = fields[12] * unitsPerTick;
    info.priority = Platform::ThreadPriorityFromNice(static_cast<int>(nice));
    return true;
}

// A thread id the system gave to a new thread after the old one ended reads less than the kept
// total: the new thread's whole time is then its delta.
uint64_t Delta(uint64_t now, uint64_t before)
{
    return now >= before ? now - before : now;
}

} // namespace

bool ThreadMonitor::Update()
{
    mTimer.Update(false);
    // Too early a call counts as success and leaves the kept sample as it was; an elapsed value of
    // exactly 10 is still too early.
    if (mTimer.GetElapsedTime() <= kMinimumInterval)
    {
        return true;
    }
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
    {
        return false;
    }
    mem::vector<ThreadInfo> sample;
    while (const dirent* entry = readdir(tasks))
    {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        // Only names that are numbers to the last character are thread ids; this passes over "."
        // and "..".
        if (end == entry->d_name || *end != '\0')
        {
            continue;
        }
        ThreadInfo info;
        // A thread that ended since the listing is skipped.
        if (ReadThread(static_cast<uint32_t>(id), info))
        {
            sample.push_back(info);
        }
    }
    closedir(tasks);
    // readdir promises no order, and the lower_bound below needs this one once the sample has
    // become mThreads.
    std::sort(sample.begin(), sample.end(),
              [](const ThreadInfo& a, const ThreadInfo& b) { return a.threadId < b.threadId; });

    uint64_t used = 0;
    for (ThreadInfo& info : sample)
    {
        const auto kept = std::lower_bound(mThreads.begin(), mThreads.end(), info.threadId,
                                           [](const ThreadInfo& a, uint32_t id) { return a.threadId < id; });
        if (kept != mThreads.end() && kept->threadId == info.threadId)
        {
            // Totals only become useful as differences: 300000 units kept and 500000 now give a
            // delta of 200000.
            info.kernelDelta = Delta(info.kernelTime, kept->kernelTime);
            info.userDelta = Delta(info.userTime, kept->userTime);
        }
        else
        {
            // A thread missing from the kept sample counts with its whole time so far; while
            // mThreads is still empty that is every thread.
            info.kernelDelta = info.kernelTime;
            info.userDelta = info.userTime;
        }
        used += info.kernelDelta + info.userDelta;
    }
    // When no thread used any time, the new sample is dropped: mThreads keeps its earlier totals
    // and deltas, and the next call measures from those totals.
    if (!sample.empty() && used != 0)
    {
        mThreads.swap(sample);
    }
    return true;
}

const char* ThreadMonitor::GetPriorityText(int32_t priority)
{
    switch (priority)
    {
    case Platform::kThreadPriorityIdle:
        return "(Idle priority)";
    case Platform::kThreadPriorityLowest:
        return "(Lowest priority)";
    case Platform::kThreadPriorityBelowNormal:
        return "(Below normal priority)";
    case Platform::kThreadPriorityNormal:
        return "(Normal priority)";
    case Platform::kThreadPriorityAboveNormal:
        return "(Above normal priority)";
    case Platform::kThreadPriorityHighest:
        return "(Highest priority)";
    case Platform::kThreadPriorityTimeCritical:
        return "(Time critical priority)";
    // A priority without a name of its own gives an empty string, not null, so the result can be
    // printed as it is.
    default:
        return "";
    }
}

} // namespace GAME
