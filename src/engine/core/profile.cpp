/*
 * Times named scopes on the main thread and keeps the results in two forms: a tree by call path
 * and a flat table by name. Open finds or makes the scope's node below gCurrent and descends into
 * it; Close adds the elapsed ticks and climbs back, so scopes must close innermost first.
 * BeginFrame and EndFrame apply the enable switch at frame boundaries. DumpToFile writes the tree,
 * while GetTimeInfo reports the table and empties it.
 */
#include "engine/core/profile.h"

#include "engine/core/log.h"
#include "engine/core/timer.h"
#include "platform/ittnotify.h"
#include "platform/thread.h"

#include <atomic>
#include <cstring>
#include <fstream>

namespace GAME
{

namespace
{

// One scope at one place in the call tree; the same name under two parents has two nodes. Times
// are in performance counter ticks. The name is a borrowed pointer, so its text must live as long
// as the tree.
struct Node
{
    const char* name = nullptr;
    uint64_t total = 0;
    uint32_t calls = 0;
    uint64_t childrenTotal = 0;
    uint32_t childrenCalls = 0;
    Node* parent = nullptr;
    Node* children[Profile::kMaxChildren] = {};
    int32_t childCount = 0;
    // A scope found no room among the children, and the log said so.
    bool overflowReported = false;
};

// Totals for one name pointer, whatever scope it was nested in. The table hashes and compares the
// address, not the text, so equal names at two addresses get two entries, while the tree matches
// them with strcmp.
struct FlatEntry
{
    uint64_t total = 0;
    uint32_t calls = 0;
};

using FlatTable = mem::hash_map<const char*, FlatEntry>;

std::atomic<bool> gProfileEnabled{false};

// The thread that loads the library is the main thread until the engine says otherwise.
std::atomic<uint32_t> gMainThreadId{static_cast<uint32_t>(Platform::CurrentThreadId())};

// Nodes other than the root are made once and kept for the rest of the run.
Node gRoot;
// The innermost open scope that has a node; null while no such scope is open.
Node* gCurrent = nullptr;

FlatTable& Flat()
{
    static FlatTable table(8);
    return table;
}

// Asking the system for the thread id is a call into the kernel; a scope asks on every entry.
uint32_t CallingThreadId()
{
    thread_local const uint32_t id = static_cast<uint32_t>(Platform::CurrentThreadId());
    return id;
}

// Clears the counts but keeps the nodes, so the tree's shape and any parent pointers stay valid.
void ZeroCounters(Node& node)
{
    node.total = 0;
    node.calls = 0;
    node.childrenTotal = 0;
    node.childrenCalls = 0;
    for (int i = 0; i < node.childCount; ++i)
    {
        ZeroCounters(*node.children[i]);
    }
}

void WriteNode(std::ostream& out, const Node& node, float perCount)
{
    // Self time is the total less the time of direct children: 10 ms with 4 ms in children leaves
    // 6 ms.
    out << "<call name=\"" << node.name << "\" selftime=\""
        << static_cast<float>(node.total - node.childrenTotal) * perCount << "\" childrentime=\""
        << static_cast<float>(node.childrenTotal) * perCount << "\" totaltime=\""
        << static_cast<float>(node.total) * perCount << "\" calls=\"" << node.calls << "\">\n";
    for (int i = 0; i < node.childCount; ++i)
    {
        WriteNode(out, *node.children[i], perCount);
    }
    out << "</call>\n";
}

// External profilers find the library's work under this domain.
[[maybe_unused]] const Platform::IttDomain* const gEngineDomain = Platform::CreateIttDomain("Engine");

} // namespace

void Profile::Open(uint32_t budget)
{
    if (CallingThreadId() != gMainThreadId.load(std::memory_order_relaxed))
    {
        return;
    }
    const char* name = mName;
    mRecorded = Recorded::kTreeAndTable;
    Node* node = nullptr;
    // Every outermost scope shares the root node, so the root carries the name of the latest one
    // and the sum of them all.
    if (gCurrent == nullptr)
    {
        node = &gRoot;
        node->parent = nullptr;
    }
    else
    {
        for (int i = 0; i < gCurrent->childCount; ++i)
        {
            if (std::strcmp(gCurrent->children[i]->name, name) == 0)
            {
                node = gCurrent->children[i];
                break;
            }
        }
        if (node == nullptr && gCurrent->childCount < kMaxChildren)
        {
            node = new Node;
            gCurrent->children[gCurrent->childCount++] = node;
        }
        if (node == nullptr)
        {
            // The node is full: the scope is still timed for the flat table, and scopes nested
            // in it join its parent.
            mRecorded = Recorded::kTableOnly;
            if (!gCurrent->overflowReported)
            {
                gCurrent->overflowReported = true;
                LogRelease(kLogWarning,
                           "Profile: scope %s is left out of the call tree: %s already has %d child scopes",
                           name, gCurrent->name, kMaxChildren);
            }
        }
        else
        {
            node->parent = gCurrent;
        }
    }
    if (node != nullptr)
    {
        node->name = name;
        gCurrent = node;
    }
    // The clock is read last, so the node search and any log line above are not charged to this
    // scope, though they do count in its parent's time.
    mBudget = budget;
    mStart = static_cast<uint64_t>(GetPerformanceCounter());
}

void Profile::Close()
{
    // Read first, to keep the bookkeeping below out of the measurement. From here mStart holds the
    // duration instead of the start.
    const uint64_t elapsed = static_cast<uint64_t>(GetPerformanceCounter()) - mStart;
    mStart = elapsed;
    // A scope kept only in the table never moved gCurrent, so it must not climb here, or its
    // parent would be closed early.
    if (mRecorded == Recorded::kTreeAndTable && gCurrent != nullptr)
    {
        Node* node = gCurrent;
        if (node->parent != nullptr)
        {
            node->parent->childrenCalls += 1;
            node->parent->childrenTotal += elapsed;
        }
        node->calls += 1;
        node->total += elapsed;
        gCurrent = node->parent;
    }
    FlatEntry& entry = Flat()[mName];
    entry.total += elapsed;
    entry.calls += 1;
    if (mBudget != 0)
    {
        // At 1,000,000 ticks per second this is 1000, so a 16 ms budget is exceeded above 16,000
        // ticks. A budget of 0 means no limit.
        const uint64_t perMillisecond = static_cast<uint64_t>(GetMeasuredClockTicksPerSecond() / 1000);
        if (elapsed > mBudget * perMillisecond)
        {
            LogRelease(kLogWarning, "Profile: %s took %llu ms, over its budget of %u ms", mName,
                       static_cast<unsigned long long>(elapsed / (perMillisecond != 0 ? perMillisecond : 1)),
                       mBudget);
        }
    }
}

void Profile::BeginFrame()
{
    const bool enabled = gProfileEnabled.load();
    // Counters are cleared only when recording goes from inactive to active; over consecutive
    // active frames the tree keeps adding up. The flat table is not touched.
    if (enabled && !sActive.load())
    {
        ZeroCounters(gRoot);
    }
    sActive = enabled;
}

void Profile::EndFrame()
{
    // Can only turn recording off. Enabling in mid-frame waits for the next BeginFrame, so
    // recording does not start partway through a frame.
    sActive = sActive.load() && gProfileEnabled.load();
}

void Profile::Enable(bool enable)
{
    gProfileEnabled = enable;
}

bool Profile::IsEnabled()
{
    return gProfileEnabled;
}

bool Profile::IsActive()
{
    return sActive;
}

void Profile::SetMainThreadId(uint32_t threadId)
{
    gMainThreadId = threadId;
}

uint32_t Profile::GetMainThreadId()
{
    return gMainThreadId;
}

void Profile::GetTimeInfo(mem::vector<TimeInfo>& out)
{
    const double perSecond = static_cast<double>(GetMeasuredClockTicksPerSecond());
    FlatTable& table = Flat();
    // Entries are appended to what the caller's vector already holds, in no particular order.
    for (const auto& [name, entry] : table)
    {
        TimeInfo info;
        info.name = name;
        info.milliseconds = static_cast<float>(static_cast<double>(entry.total) * 1000.0 / perSecond);
        info.calls = static_cast<int32_t>(entry.calls);
        out.push_back(info);
    }
    // Starting over with a small table makes the next call report only scopes closed since this
    // one.
    table = FlatTable(8);
    table.max_load_factor(1.0f);
}

bool Profile::DumpToFile(const std::string& path)
{
    // The root has no name until a first scope has been recorded.
    if (gRoot.name == nullptr)
    {
        return false;
    }
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out)
    {
        return false;
    }
    const float perCount = 1.0f / static_cast<float>(GetMeasuredClockTicksPerSecond());
    out << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<profile>\n";
    WriteNode(out, gRoot, perCount);
    out << "</profile>\n";
    // Closing flushes the buffer, so a write that fails only at that point still makes the result
    // false.
    out.close();
    return !out.fail();
}

void Profile::StartCycleCount(unsigned long long& t)
{
    t = static_cast<unsigned long long>(GetPerformanceCounter());
}

// Replaces the start value in t with the elapsed ticks, so each call needs its own StartCycleCount
// before it.
void Profile::EndCycleCount(unsigned long long& t)
{
    t = static_cast<unsigned long long>(GetPerformanceCounter()) - t;
}

} // namespace GAME
