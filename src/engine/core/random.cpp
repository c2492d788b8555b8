/*
 * Advances a linear congruential state and returns its upper bits, either on one atomic shared by
 * the process or on a sequence's own member.
 */
#include "engine/core/random.h"

#include <atomic>

namespace GAME
{

namespace
{

std::atomic<uint32_t> gRandState{1};

constexpr uint32_t Step(uint32_t state)
{
    return state * 214013u + 2531011u;
}

constexpr int Output(uint32_t state)
{
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

} // namespace

int Rand()
{
    uint32_t state = gRandState.load(std::memory_order_relaxed);
    uint32_t next;
    do
    {
        // A failed exchange reloads state, so the step is redone from the value another thread
        // left. From state 1 the next is 2745024, and Rand returns 41.
        next = Step(state);
    } while (!gRandState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return Output(next);
}

void SRand(unsigned seed)
{
    gRandState.store(seed, std::memory_order_relaxed);
}

int RandSequence::Next()
{
    mState = Step(mState);
    return Output(mState);
}

} // namespace GAME
