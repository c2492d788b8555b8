#pragma once
// The system's random source replaced by a seeded stream while one lives: the handshake tags,
// key pairs and random choices the engine draws from it are the same in every run of a seed.
// Runs that must repeat (the flood table, the tests of floods) hold one.
#include "platform/securerandom.h"

#include <cstdint>

namespace GAME
{

class SeededSecureRandom
{
public:
    explicit SeededSecureRandom(uint64_t seed);
    // The source that was in place before.
    ~SeededSecureRandom();
    SeededSecureRandom(const SeededSecureRandom&) = delete;
    SeededSecureRandom& operator=(const SeededSecureRandom&) = delete;

private:
    SecureRandomHook mPrevious = nullptr;
};

} // namespace GAME
