/*
 * Checks the MD5 and SHA-1 code against known digests and against itself: whole messages, messages
 * fed in parts, lengths around the padding limit, and the two SHA-1 compression paths. Both
 * digests take Init, then Update calls for the parts in order, then Final for the result. The
 * helpers turn results into text; MD5 digests print in capitals while SHA-1 bytes are written in
 * lower case here, so the expected strings differ in case.
 */
#include "engine/core/md5.h"
#include "engine/core/sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace GAME;

namespace
{

std::string Md5Hex(const std::string& message)
{
    return MD5::Compute(message.data(), uint32_t(message.size())).ToString();
}

// Adds the message to whatever the context has taken in already and then finishes it. A caller can
// feed the earlier parts itself and pass only the last one here.
std::string Sha1Hex(SHA1Context& context, const std::string& message)
{
    SHA1::Update(context, message.data(), uint32_t(message.size()));
    uint8_t digest[SHA1::kDigestSize];
    SHA1::Final(context, digest);
    std::string text;
    char pair[3];
    for (uint8_t byte : digest)
    {
        snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::string Sha1Hex(const std::string& message)
{
    SHA1Context context;
    SHA1::Init(context);
    return Sha1Hex(context, message);
}

// 56 bytes long, the shortest message whose padding spills into a second block.
const std::string kAlphabetPairs = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

} // namespace

TEST(Digest, Md5MatchesTheRfcTestSuite)
{
    struct Case
    {
        std::string message;
        const char* digest;
    };
    // The two longest messages are 62 and 80 bytes: the first fills most of one 64-byte block and
    // pads into a second, the other has data in two blocks.
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Md5Hex(c.message), c.digest) << '"' << c.message << '"';
    }
}

TEST(Digest, Sha1MatchesThePublishedVectors)
{
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Hex(kAlphabetPairs), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // One million 'a' (FIPS 180-1 appendix C).
    SHA1Context context;
    SHA1::Init(context);
    const std::string thousand(1000, 'a');
    // 999 parts here and one more through the helper make 1000 x 1000 bytes. Since 1000 is 15 x 64
    // + 40, parts end inside a block and the context has to carry the remainder over.
    for (int i = 0; i < 999; ++i)
    {
        SHA1::Update(context, thousand.data(), uint32_t(thousand.size()));
    }
    EXPECT_EQ(Sha1Hex(context, thousand), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Digest, SplittingTheMessageAnywhereGivesTheSameDigest)
{
    std::string message;
    for (int i = 0; i < 200; ++i)
    {
        // The pattern repeats every 53 bytes, which does not line up with 64-byte blocks. The
        // blocks of the message therefore differ, and one that is lost, repeated or swapped
        // changes the digest.
        message += char('A' + i % 53);
    }
    const std::string md5Whole = Md5Hex(message);
    const std::string sha1Whole = Sha1Hex(message);
    // Splits on both sides of the padding limit at 56 and the block size at 64, an exact two
    // blocks, and the ends, where a part has no bytes or just one.
    for (size_t split : {size_t(0), size_t(1), size_t(55), size_t(56), size_t(63), size_t(64), size_t(65),
                         size_t(128), size_t(199)})
    {
        MD5Context md5;
        MD5::Init(md5);
        MD5::Update(md5, message.data(), uint32_t(split));
        MD5::Update(md5, message.data() + split, uint32_t(message.size() - split));
        MD5Digest digest;
        MD5::Final(md5, digest);
        EXPECT_EQ(digest.ToString(), md5Whole) << split;

        SHA1Context sha1;
        SHA1::Init(sha1);
        SHA1::Update(sha1, message.data(), uint32_t(split));
        EXPECT_EQ(Sha1Hex(sha1, message.substr(split)), sha1Whole) << split;
    }
    // Byte by byte.
    MD5Context md5;
    MD5::Init(md5);
    SHA1Context sha1;
    SHA1::Init(sha1);
    for (char byte : message)
    {
        MD5::Update(md5, &byte, 1);
        SHA1::Update(sha1, &byte, 1);
    }
    MD5Digest digest;
    MD5::Final(md5, digest);
    EXPECT_EQ(digest.ToString(), md5Whole);
    EXPECT_EQ(Sha1Hex(sha1, ""), sha1Whole);
}

// Padding adds one marker byte and an eight-byte length: 55 + 9 = 64 just fills a block, 56 + 9 =
// 65 does not fit.
TEST(Digest, PaddingAtTheBlockBoundary)
{
    // 55 bytes pad within one block, 56 need a second; both must still match known values.
    EXPECT_EQ(Md5Hex(std::string(55, 'a')), "EF1772B6DFF9A122358552954AD0DF65");
    EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3B0C8AC703F828B04C6C197006D17218");
    EXPECT_EQ(Sha1Hex(std::string(55, 'a')), "c1c8bbdc22796e28c0e15163d20899b65621d65a");
    EXPECT_EQ(Sha1Hex(std::string(56, 'a')), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
}

TEST(Digest, Sha1FinalLeavesTheContextReadyForTheNextMessage)
{
    SHA1Context context;
    SHA1::Init(context);
    EXPECT_EQ(Sha1Hex(context, kAlphabetPairs), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // No Init in between: Final, called within the helper, must have put the context back to its
    // starting state.
    EXPECT_EQ(Sha1Hex(context, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digest, Md5DigestBytesAreTheStandardOrder)
{
    const MD5Digest digest = MD5::Compute("abc", 3);
    // First and last byte of the digest listed for "abc" above, 9001...7F72, so the bytes are
    // stored in the order in which they print.
    EXPECT_EQ(digest.bytes[0], 0x90);
    EXPECT_EQ(digest.bytes[15], 0x72);
    EXPECT_EQ(MD5Digest().ToString(), std::string(32, '0'));
}

// The processor's SHA instructions, where this machine has them, and the plain compression
// must agree on any state and block, also on processors where Transform takes the plain path.
TEST(Digest, Sha1CompressionPathsAgree)
{
    // A fixed seed gives the same 200 rounds on every run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed]()
    {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int round = 0; round < 200; ++round)
    {
        SHA1Context fast;
        SHA1::Init(fast);
        for (uint32_t& word : fast.state)
        {
            word = next();
        }
        // Copied after the state is filled and before either path runs, so both start from the
        // same words.
        SHA1Context plain = fast;
        uint8_t block[64];
        for (uint8_t& byte : block)
        {
            // Takes the top byte, because the low bits of a generator of this kind repeat after
            // short periods.
            byte = uint8_t(next() >> 24);
        }
        SHA1::Transform(fast, block);
        SHA1::TransformPortable(plain, block);
        for (int i = 0; i < 5; ++i)
        {
            ASSERT_EQ(fast.state[i], plain.state[i]) << "round " << round << ", word " << i;
        }
    }
}

// A part of no bytes may come as a null pointer (an empty vector's data) and changes nothing.
TEST(Digest, EmptyPartsWithoutBytesChangeNothing)
{
    SHA1Context sha1;
    SHA1::Init(sha1);
    // Empty parts come both before any data and after it, when the context already holds three
    // bytes of an unfinished block.
    SHA1::Update(sha1, nullptr, 0);
    SHA1::Update(sha1, "abc", 3);
    SHA1::Update(sha1, nullptr, 0);
    EXPECT_EQ(Sha1Hex(sha1, ""), "a9993e364706816aba3e25717850c26c9cd0d89d");
    MD5Context md5;
    MD5::Init(md5);
    MD5::Update(md5, nullptr, 0);
    MD5Digest digest;
    MD5::Final(md5, digest);
    EXPECT_EQ(digest.ToString(), "D41D8CD98F00B204E9800998ECF8427E");
}
