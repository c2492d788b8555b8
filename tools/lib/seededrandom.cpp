/*
 * Answers random requests from one shared, seeded generator through a replaceable hook; instances
 * must end in reverse order of creation, since each puts back the hook it found.
 */
#include "lib/seededrandom.h"

#include <random>

namespace GAME
{

namespace
{

std::mt19937_64& Stream()
{
    static std::mt19937_64 stream;
    return stream;
}

bool FromStream(void* bytes, size_t size)
{
    auto* out = static_cast<uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i)
    {
        out[i] = uint8_t(Stream()());
    }
    return true;
}

} // namespace

SeededSecureRandom::SeededSecureRandom(uint64_t seed)
{
    Stream().seed(seed);
    mPrevious = SetSecureRandomHook(FromStream);
}

SeededSecureRandom::~SeededSecureRandom()
{
    SetSecureRandomHook(mPrevious);
}

} // namespace GAME
