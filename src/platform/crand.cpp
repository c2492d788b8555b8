/*
 * Steps one shared atomic state by compare-and-swap and returns bits 16 to 30 of the new state.
 */
#include "platform/crand.h"

#include <atomic>

namespace GAME
{

namespace
{

std::atomic<unsigned int> gCRandState{1};

unsigned int Step(unsigned int s)
{
    return s * 214013u + 2531011u;
}

} // namespace

int CRand()
{
    unsigned int current = gCRandState.load(std::memory_order_relaxed);
    unsigned int next = Step(current);
    // A failed exchange reloads `current` with the present state, so the step is worked out again
    // from that.
    while (!gCRandState.compare_exchange_weak(current, next, std::memory_order_relaxed))
    {
        next = Step(current);
    }
    // From state 1 the step gives 2745024, and shifting that right by 16 gives 41.
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void CSRand(unsigned int seed)
{
    gCRandState.store(seed, std::memory_order_relaxed);
}

} // namespace GAME
