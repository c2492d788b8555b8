#pragma once
// The weather's own minimal-standard generator: s' = 16807 * s mod (2^31 - 1), stepped in Schrage's
// form so no product leaves 32 bits. Distinct from the engine's 15-bit Rand and from the locked
// generator of the engine core; every weather draw comes from the manager's one instance.
#include <cstdint>

namespace GAME
{

class RandomUniform
{
public:
    static constexpr int32_t kModulus = 2147483647;

    // Seeded with one step applied to the seed; 0 (a fixed point of the step) becomes 1.
    explicit RandomUniform(uint32_t seed = 1) { Seed(seed); }

    void Seed(uint32_t seed)
    {
        SetState(seed);
        Next();
    }
    uint32_t GetState() const { return uint32_t(mState); }
    // Sets the state as it stands, for tests that replay a known sequence.
    void SetState(uint32_t state)
    {
        mState = int32_t(state % uint32_t(kModulus));
        if (mState == 0)
        {
            mState = 1;
        }
    }

    // Steps and returns the new state, 1 to 2^31 - 2.
    uint32_t Next()
    {
        const int32_t hi = mState / 127773;
        const int32_t lo = mState % 127773;
        mState = 16807 * lo - 2836 * hi;
        if (mState < 0)
        {
            mState += kModulus;
        }
        return uint32_t(mState);
    }
    // A value in [0, 1).
    float RandFloat() { return float(double(Next()) * (1.0 / 2147483648.0)); }
    // An integer in [lo, lo + count); count 0 gives lo.
    int RandInt(int lo, unsigned count) { return count == 0 ? lo : lo + int(Next() % count); }

private:
    int32_t mState = 1;
};

} // namespace GAME
