#pragma once
#include <cstdint>

// The engine's 15-bit generator, the one every use of a C-library-style rand() goes through:
// state = state * 214013 + 2531011, result = bits 16-30 of the state. One state for the whole
// process, seeded 1 at load; concurrent callers each get a distinct step.
namespace GAME
{

// The largest value Rand returns.
constexpr int kRandMax = 0x7FFF;

// The next value, 0 .. kRandMax.
int Rand();
// Restarts the sequence from the seed.
void SRand(unsigned seed);

// The same generator with a state of its own, for a caller that seeds it as it likes without
// moving the process-wide sequence. Not shared between threads.
class RandSequence
{
public:
    explicit RandSequence(unsigned seed) : mState(seed) {}
    // The next value, 0 .. kRandMax.
    int Next();

private:
    uint32_t mState;
};

} // namespace GAME
