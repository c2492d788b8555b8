#pragma once

namespace GAME
{

// The C library's rand() as the engine's behaviour expects it: values 0 to 32767 from the
// classic linear congruential step, one process-wide state seeded 1 at load and shared by
// every caller. Each draw is one atomic step, so concurrent callers never race.
int CRand();
void CSRand(unsigned int seed);

constexpr int kCRandMax = 32767;

} // namespace GAME
