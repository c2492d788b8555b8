#pragma once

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

} // namespace GAME
