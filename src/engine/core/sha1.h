#pragma once
// SHA-1 (FIPS 180-1): the hash under the network layer's keyed packet signature.
#include <cstdint>

namespace GAME
{

struct SHA1Context
{
    uint32_t state[5];
    uint32_t bitCountLow;
    uint32_t bitCountHigh;
    uint32_t buffered;
    uint8_t block[64];
};

class SHA1
{
public:
    static constexpr unsigned kDigestSize = 20;

    static void Init(SHA1Context& context);
    // Appends bytes to the message.
    static void Update(SHA1Context& context, const void* data, uint32_t length);
    // The 80-step compression of one 64-byte block into the state: through the processor's
    // SHA instructions where it has them, else TransformPortable.
    static void Transform(SHA1Context& context, const uint8_t* block);
    // The same compression in plain C++.
    static void TransformPortable(SHA1Context& context, const uint8_t* block);
    // Writes H0..H4 big-endian and leaves the context ready for the next message.
    static void Final(SHA1Context& context, uint8_t digest[kDigestSize]);
};

} // namespace GAME
