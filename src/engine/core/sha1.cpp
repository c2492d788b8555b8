#include "engine/core/sha1.h"

#include "engine/core/digestblocks.h"

#include <cstring>

namespace GAME
{

void SHA1::Init(SHA1Context& context)
{
    context.state[0] = 0x67452301;
    context.state[1] = 0xEFCDAB89;
    context.state[2] = 0x98BADCFE;
    context.state[3] = 0x10325476;
    context.state[4] = 0xC3D2E1F0;
    ResetDigestBlocks(context);
}

void SHA1::Transform(SHA1Context& context, const uint8_t* block)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
    {
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
               (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
    }
    for (int i = 16; i < 80; ++i)
    {
        w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    uint32_t a = context.state[0];
    uint32_t b = context.state[1];
    uint32_t c = context.state[2];
    uint32_t d = context.state[3];
    uint32_t e = context.state[4];
    for (int i = 0; i < 80; ++i)
    {
        uint32_t f;
        uint32_t k;
        if (i < 20)
        {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        }
        else if (i < 40)
        {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        }
        else if (i < 60)
        {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        }
        else
        {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t temp = RotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    context.state[0] += a;
    context.state[1] += b;
    context.state[2] += c;
    context.state[3] += d;
    context.state[4] += e;
}

void SHA1::Update(SHA1Context& context, const void* data, uint32_t length)
{
    UpdateDigestBlocks(context, static_cast<const uint8_t*>(data), length,
                       [&context](const uint8_t* block) { Transform(context, block); });
}

void SHA1::Final(SHA1Context& context, uint8_t digest[kDigestSize])
{
    uint8_t count[8];
    for (int i = 0; i < 4; ++i)
    {
        count[i] = uint8_t(context.bitCountHigh >> (24 - 8 * i));
        count[4 + i] = uint8_t(context.bitCountLow >> (24 - 8 * i));
    }
    static const uint8_t padding[64] = {0x80};
    const uint32_t n = (context.bitCountLow >> 3) & 63;
    Update(context, padding, n < 56 ? 56 - n : 120 - n);
    Update(context, count, 8);
    for (int i = 0; i < 5; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            digest[4 * i + j] = uint8_t(context.state[i] >> (24 - 8 * j));
        }
    }
    Init(context);
}

} // namespace GAME
