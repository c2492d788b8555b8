#pragma once
#include "engine/core/criticalsection.h"

namespace GAME
{

// A uniform generator any number of threads may share: the Park-Miller minimal standard
// (multiplier 48271, modulus 2^31 - 1). Seed it with a non-zero value first: an unseeded
// generator draws 0 forever.
class RandomUniformLocked
{
public:
    RandomUniformLocked() = default;

    // State = one step from the seed (0 and 2^31 - 1 both give the stuck state 0).
    void Seed(unsigned seed);
    // One step; the new state.
    unsigned GenerateSeed();
    // One step scaled into [low, high]; float rounding can give high itself.
    float FGenerate(float low, float high);
    // One step into low .. high inclusive (reversed bounds are swapped), with a plain modulo's bias.
    int IGenerate(int low, int high);

    // The generator's step on its own.
    static unsigned Step(unsigned state);

private:
    unsigned Draw();

    CriticalSection mLock;
    unsigned mState = 0;
};

} // namespace GAME
