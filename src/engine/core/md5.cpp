/*
 * Computes MD5 digests, either in one call or piecewise through Init, any number of Update calls
 * and then Final. Update leaves the buffering to the shared block code, which calls Transform for
 * each full 64 bytes. Final sends its padding and length through the same path, so the last block
 * needs no separate handling.
 */
#include "engine/core/md5.h"

#include "engine/core/digestblocks.h"

#include <cstdio>
#include <cstring>

namespace GAME
{

namespace
{

// Assembling the word from bytes gives the little-endian value on any host and needs no alignment.
uint32_t ReadLE32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

// Per-step shift amounts and the sine-derived constants of the four rounds.
constexpr unsigned kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

} // namespace

std::string MD5Digest::ToString() const
{
    // The extra byte takes the terminating zero that snprintf writes after each pair; the next
    // pair overwrites it.
    char text[33];
    for (int i = 0; i < 16; ++i)
    {
        snprintf(text + 2 * i, 3, "%02X", bytes[i]);
    }
    return std::string(text, 32);
}

bool MD5Digest::operator==(const MD5Digest& other) const
{
    return memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

void MD5::Init(MD5Context& context)
{
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
    ResetDigestBlocks(context);
}

void MD5::Transform(MD5Context& context, const uint8_t* block)
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
    {
        words[i] = ReadLE32(block + 4 * i);
    }
    uint32_t a = context.state[0];
    uint32_t b = context.state[1];
    uint32_t c = context.state[2];
    uint32_t d = context.state[3];
    // Each round of 16 steps has its own mixing function f and visits all sixteen words once in
    // its own order. Step 17, for example, reads word (5 * 17 + 1) % 16 = 6.
    for (unsigned i = 0; i < 64; ++i)
    {
        uint32_t f;
        unsigned g;
        if (i < 16)
        {
            f = (b & c) | (~b & d);
            g = i;
        }
        else if (i < 32)
        {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        }
        else if (i < 48)
        {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        }
        else
        {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The sums wrap modulo 2^32, as the algorithm requires. The shifts run from 4 to 23, so
        // RotateLeft never shifts by 0 or 32.
        const uint32_t rotated = RotateLeft(a + f + kSines[i] + words[g], kShifts[i]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    // The block's result is added to the previous state, not stored over it, which chains each
    // block to those before it.
    context.state[0] += a;
    context.state[1] += b;
    context.state[2] += c;
    context.state[3] += d;
}

void MD5::Update(MD5Context& context, const void* data, uint32_t length)
{
    UpdateDigestBlocks(context, static_cast<const uint8_t*>(data), length,
                       [&context](const uint8_t* block) { Transform(context, block); });
}

void MD5::Final(MD5Context& context, MD5Digest& digest)
{
    // The bit count must be saved before padding, because Update counts the padding bytes too.
    uint8_t count[8];
    for (int i = 0; i < 4; ++i)
    {
        count[i] = uint8_t(context.bitCountLow >> (8 * i));
        count[4 + i] = uint8_t(context.bitCountHigh >> (8 * i));
    }
    static const uint8_t padding[64] = {0x80};
    const uint32_t n = context.buffered;
    // Pads to 56 bytes past a block boundary, leaving room for the 8 count bytes. With 3 bytes
    // buffered it adds 53; with 60 it adds 60, reaching 120 and spilling into a second block. At
    // least one byte is added, and at most 64, the size of the array.
    Update(context, padding, n < 56 ? 56 - n : 120 - n);
    Update(context, count, 8);
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            digest.bytes[4 * i + j] = uint8_t(context.state[i] >> (8 * j));
        }
    }
}

MD5Digest MD5::Compute(const void* data, uint32_t length)
{
    MD5Context context;
    Init(context);
    Update(context, data, length);
    MD5Digest digest;
    Final(context, digest);
    return digest;
}

} // namespace GAME
