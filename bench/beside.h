#pragma once
// Pairs an engine case with the raw peer it is measured beside, for the table that
// scripts/bench.sh prints.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

// Names the peer case (a benchmark of the same program); `within`, when given, is the ratio of
// the engine's time to the peer's that the engine case should not exceed.
inline void Beside(benchmark::State& state, const char* peer, double within = 0)
{
    if (state.thread_index() != 0)
    {
        return;
    }
    std::string label = std::string("beside ") + peer;
    if (within > 0)
    {
        char goal[32];
        std::snprintf(goal, sizeof goal, " within %g", within);
        label += goal;
    }
    state.SetLabel(label);
}

// For a case no raw library or plain loop could do the same work beside: the table shows its time
// per item (what the case counts with SetItemsProcessed, else one iteration) against `seconds`,
// the most one `item` may take.
inline void Budget(benchmark::State& state, double seconds, const char* item)
{
    if (state.thread_index() != 0)
    {
        return;
    }
    char label[96];
    std::snprintf(label, sizeof label, "budget %g per %s", seconds, item);
    state.SetLabel(label);
}
