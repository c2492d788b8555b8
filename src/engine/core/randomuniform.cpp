/*
 * Draws integers and floats from one multiplicative generator state; seeding and drawing go
 * through Step under the lock, so concurrent draws get successive states.
 */
#include "engine/core/randomuniform.h"

#include <cstdint>
#include <utility>

namespace GAME
{

unsigned RandomUniformLocked::Step(unsigned state)
{
    // Schrage's method: no product leaves 32 bits.
    const uint32_t quotient = state / 44488u;
    const uint32_t remainder = state % 44488u;
    // 44488 and 3399 are the quotient and remainder of 2^31 - 1 divided by 48271, so this
    // difference is congruent to 48271 * state. State 44488 gives -3399, which the branch below
    // lifts to 2147480248.
    int32_t next = static_cast<int32_t>(48271u * remainder) - static_cast<int32_t>(3399u * quotient);
    if (next < 0)
    {
        next += 2147483647;
    }
    return static_cast<unsigned>(next);
}

unsigned RandomUniformLocked::Draw()
{
    CriticalSectionLock lock("RandomUniformLocked", mLock);
    mState = Step(mState);
    return mState;
}

void RandomUniformLocked::Seed(unsigned seed)
{
    CriticalSectionLock lock("RandomUniformLocked", mLock);
    mState = Step(seed);
}

unsigned RandomUniformLocked::GenerateSeed()
{
    return Draw();
}

float RandomUniformLocked::FGenerate(float low, float high)
{
    const unsigned state = Draw();
    return static_cast<float>(state) * 0x1p-31f * (high - low) + low;
}

int RandomUniformLocked::IGenerate(int low, int high)
{
    if (high < low)
    {
        std::swap(low, high);
    }
    const unsigned state = Draw();
    // Unsigned: the full integer range makes the span 0, and then every state is in range.
    const uint32_t span = static_cast<uint32_t>(high) - static_cast<uint32_t>(low) + 1u;
    // For 1 to 6 the span is 6, and a state of 48271 gives offset 1, so the result is 2.
    const uint32_t offset = span == 0 ? state : state % span;
    return static_cast<int>(static_cast<uint32_t>(low) + offset);
}

} // namespace GAME
