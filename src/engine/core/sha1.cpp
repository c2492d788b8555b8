/*
 * Computes SHA-1 digests piece by piece over a context the caller owns. Init sets the starting
 * state, Update hands bytes to the block buffering, which passes blocks to Transform, and Final
 * pads the message and writes the digest. Transform chooses between two compressions that have to
 * produce the same state, one on the processor's SHA instructions and one in plain C++. Init has
 * to run before a context's first Update.
 */
#include "engine/core/sha1.h"

#include "engine/core/digestblocks.h"
#include "platform/processor.h"

#include <cstring>
#include <utility>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace
{

// Step I of the 80, with the working variables passed in their rotated roles so no step moves
// them; the message schedule lives in a 16-word ring.
template <int I>
inline void Step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t (&w)[16])
{
    uint32_t word = w[I & 15];
    if constexpr (I >= 16)
    {
        // Offsets 13, 8 and 2 are 3, 8 and 14 steps back modulo 16, and the slot itself still
        // holds the word from 16 steps back. Step 16 thus mixes words 13, 8, 2 and 0, then
        // overwrites word 0, which no later step reads.
        word = RotateLeft(w[(I + 13) & 15] ^ w[(I + 8) & 15] ^ w[(I + 2) & 15] ^ word, 1);
        w[I & 15] = word;
    }
    uint32_t f;
    uint32_t k;
    if constexpr (I < 20)
    {
        // Picks the bit of c where b is set and the bit of d where it is clear.
        f = d ^ (b & (c ^ d));
        k = 0x5A827999;
    }
    else if constexpr (I < 40)
    {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
    }
    else if constexpr (I < 60)
    {
        // Majority: a result bit is set when at least two of b, c and d have it set.
        f = (b & c) | (d & (b | c));
        k = 0x8F1BBCDC;
    }
    else
    {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
    }
    e += RotateLeft(a, 5) + f + k + word;
    b = RotateLeft(b, 30);
}

// Each step shifts the argument roles by one, so after five they are back where they began and 16
// identical groups cover the 80 steps. The comma fold runs the groups in ascending order, which
// the schedule ring depends on; group 3 runs steps 15 to 19.
template <size_t... G>
inline void AllSteps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t (&w)[16],
                     std::index_sequence<G...>)
{
    auto five = [&]<int I>(std::integral_constant<int, I>)
    {
        Step<I>(a, b, c, d, e, w);
        Step<I + 1>(e, a, b, c, d, w);
        Step<I + 2>(d, e, a, b, c, w);
        Step<I + 3>(c, d, e, a, b, w);
        Step<I + 4>(b, c, d, e, a, w);
    };
    (five(std::integral_constant<int, int(5 * G)>()), ...);
}

#if defined(__x86_64__)
// The SHA extensions compress four steps per instruction; the message schedule runs four
// words per instruction beside them. Group g (four steps) uses message vector g mod 4.
template <int G>
__attribute__((target("sha,sse4.1,ssse3"))) inline void ShaGroup(__m128i& abcd, __m128i& e0, __m128i& e1,
                                                                 __m128i (&m)[4], const uint8_t* block)
{
    // Reverses all sixteen bytes: the big-endian words become native ones, and the first word
    // lands in the highest lane, where the SHA instructions take it.
    const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i& message = m[G % 4];
    if constexpr (G < 4)
    {
        message =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * G)), byteOrder);
    }
    // The two E registers swap roles every group. The abcd saved before the four steps is what the
    // next group's sha1nexte rotates to get its E, so the save must come before sha1rnds4.
    __m128i& next = G % 2 == 0 ? e0 : e1;
    __m128i& saved = G % 2 == 0 ? e1 : e0;
    if constexpr (G == 0)
    {
        next = _mm_add_epi32(next, message);
    }
    else
    {
        next = _mm_sha1nexte_epu32(next, message);
    }
    saved = abcd;
    if constexpr (G >= 3 && G <= 18)
    {
        // A schedule vector is built over three groups. The one for group 4 lives in m[0]: msg1 in
        // group 1, the XOR in group 2 and msg2 here in group 3. The last, for group 19, takes
        // groups 16, 17 and 18, hence the three upper bounds.
        m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], message);
    }
    // G / 5 selects the function and constant for 20 steps at a time: groups 0 to 4 give 0, groups
    // 15 to 19 give 3.
    abcd = _mm_sha1rnds4_epu32(abcd, next, G / 5);
    if constexpr (G >= 1 && G <= 16)
    {
        m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], message);
    }
    if constexpr (G >= 2 && G <= 17)
    {
        m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], message);
    }
}

template <size_t... G>
__attribute__((target("sha,sse4.1,ssse3"))) void TransformSha(SHA1Context& context, const uint8_t* block,
                                                              std::index_sequence<G...>)
{
    // The instructions want the first state word in the highest lane, so 0x1B reverses the four
    // words here and again on the way out.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(context.state)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(context.state[4]), 0, 0, 0);
    const __m128i abcdBefore = abcd;
    const __m128i eBefore = e0;
    __m128i e1 = _mm_setzero_si128();
    __m128i m[4] = {};
    (ShaGroup<int(G)>(abcd, e0, e1, m, block), ...);
    // Group 19 left the abcd from before its steps in e0; rotating its top word gives the final E,
    // and the same instruction adds the old one.
    e0 = _mm_sha1nexte_epu32(e0, eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(context.state), _mm_shuffle_epi32(abcd, 0x1B));
    context.state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

bool HasShaInstructions()
{
    unsigned basic[4];
    unsigned extended[4];
    // Leaf 0 reports the highest basic leaf. The SHA bit is in leaf 7, so a processor that stops
    // below it is turned down before leaf 7 is asked for.
    Platform::CpuId(0, basic);
    if (basic[0] < 7)
    {
        return false;
    }
    Platform::CpuId(1, basic);
    Platform::CpuId(7, extended);
    const bool ssse3 = (basic[2] & (1u << 9)) != 0;
    const bool sse41 = (basic[2] & (1u << 19)) != 0;
    const bool sha = (extended[1] & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}
#endif

} // namespace

void SHA1::Transform(SHA1Context& context, const uint8_t* block)
{
#if defined(__x86_64__)
    // The processor is queried once, on the first call; initialization of a local static is
    // thread-safe.
    static const bool sha = HasShaInstructions();
    if (sha)
    {
        TransformSha(context, block, std::make_index_sequence<20>());
        return;
    }
#endif
    TransformPortable(context, block);
}

void SHA1::TransformPortable(SHA1Context& context, const uint8_t* block)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
    {
        // Building each word from bytes makes the result independent of the host's byte order and
        // of the block's alignment.
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
               (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
    }
    uint32_t a = context.state[0];
    uint32_t b = context.state[1];
    uint32_t c = context.state[2];
    uint32_t d = context.state[3];
    uint32_t e = context.state[4];
    AllSteps(a, b, c, d, e, w, std::make_index_sequence<16>());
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
    // The length is copied out, high word first, before the padding goes through Update, so it
    // covers the message alone.
    for (int i = 0; i < 4; ++i)
    {
        count[i] = uint8_t(context.bitCountHigh >> (24 - 8 * i));
        count[4 + i] = uint8_t(context.bitCountLow >> (24 - 8 * i));
    }
    static const uint8_t padding[64] = {0x80};
    // n is the number of bytes in the unfinished block. Padding fills up to byte 56, leaving 8 for
    // the length: n = 3 adds 53 bytes, while n = 56 has no room left and adds 64, the most the
    // array has to supply.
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
