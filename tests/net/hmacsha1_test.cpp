/*
 * Checks the one-shot HmacSha1 and the reusable HmacSha1Key in three ways: against fixed digests,
 * against the rule that a long key stands for its own SHA-1 digest, and against OpenSSL over a
 * grid of lengths. HmacHex runs the one-shot call for all three tests, and digests are compared as
 * hex text so that a mismatch prints readably. The prepared key is held to OpenSSL's result in the
 * grid test alone.
 */
#include "net/hmacsha1.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes Repeat(uint8_t value, size_t count)
{
    // The parentheses matter: in braces the two arguments would be taken as a list of two bytes.
    return Bytes(count, value);
}

Bytes Ascii(const std::string& text)
{
    // Just the characters are copied, without a terminating zero, which would change the digest.
    return Bytes(text.begin(), text.end());
}

std::string Hex(const uint8_t* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i)
    {
        // High half first, so 0xB6 reads "b6" as in the expected strings.
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// An empty vector may hand over a null pointer with size 0, so HmacSha1 has to accept that for
// both key and data.
std::string HmacHex(const Bytes& key, const Bytes& data)
{
    uint8_t digest[SHA1::kDigestSize];
    HmacSha1(key.data(), uint32_t(key.size()), data.data(), uint32_t(data.size()), digest);
    return Hex(digest, sizeof digest);
}

TEST(HmacSha1, PublishedVectors)
{
    Bytes counting;
    for (uint8_t i = 1; i <= 25; ++i)
    {
        counting.push_back(i);
    }
    struct Case
    {
        Bytes key;
        Bytes data;
        const char* digest;
    };
    const Case cases[] = {
        {Repeat(0x0B, 20), Ascii("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {Ascii("Jefe"), Ascii("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Repeat(0xAA, 20), Repeat(0xDD, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {counting, Repeat(0xCD, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Repeat(0x0C, 20), Ascii("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        // Keys longer than the block are hashed first.
        {Repeat(0xAA, 80), Ascii("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Repeat(0xAA, 80), Ascii("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(HmacHex(c.key, c.data), c.digest) << "key of " << c.key.size() << " bytes";
    }
}

TEST(HmacSha1, LongKeyActsAsItsDigest)
{
    // 65 is the shortest key that no longer fits the 64-byte block.
    for (size_t length : {65u, 100u, 1000u})
    {
        Bytes key(length);
        for (size_t i = 0; i < length; ++i)
        {
            key[i] = uint8_t(i * 7 + 3);
        }
        SHA1Context context;
        SHA1::Init(context);
        SHA1::Update(context, key.data(), uint32_t(key.size()));
        // At 20 bytes the digest fits the block, so as a key it is used without being hashed
        // again.
        Bytes digest(SHA1::kDigestSize);
        SHA1::Final(context, digest.data());
        const Bytes data = Ascii("a packet image");
        EXPECT_EQ(HmacHex(key, data), HmacHex(digest, data)) << length;
    }
    // A key of exactly one block is used as it is, not hashed.
    const Bytes block = Repeat(0x5A, 64);
    SHA1Context context;
    SHA1::Init(context);
    SHA1::Update(context, block.data(), 64);
    Bytes digest(SHA1::kDigestSize);
    SHA1::Final(context, digest.data());
    // If hashing began at 64 bytes instead of above 64, both sides would be equal.
    EXPECT_NE(HmacHex(block, Ascii("x")), HmacHex(digest, Ascii("x")));
}

// Key and data lengths around the block edges of both hashes, against an independent HMAC.
TEST(HmacSha1, AgreesWithOpenSsl)
{
    // A fixed seed gives the same keys and data in every run, so a failing pair of lengths can be
    // reproduced.
    std::mt19937 random(55);
    const size_t keyLengths[] = {0, 1, 16, 20, 55, 63, 64, 65, 128, 200};
    // SHA-1 padding takes at least 9 bytes: 55 + 9 = 64 still fits one block, while 56 spills into
    // the next. The key block hashed ahead of the data adds 64 and leaves these edges in place;
    // 119 and 120 are the same edge one block on.
    const size_t dataLengths[] = {0, 1, 16, 55, 56, 63, 64, 65, 100, 119, 120, 1400, 4097};
    for (size_t keyLength : keyLengths)
    {
        for (size_t dataLength : dataLengths)
        {
            Bytes key(keyLength);
            Bytes data(dataLength);
            for (uint8_t& b : key)
            {
                b = uint8_t(random());
            }
            for (uint8_t& b : data)
            {
                b = uint8_t(random());
            }
            uint8_t expected[EVP_MAX_MD_SIZE];
            unsigned int expectedLength = 0;
            // OpenSSL refuses a null key even of length 0.
            const uint8_t none = 0;
            HMAC(EVP_sha1(), key.empty() ? &none : key.data(), int(key.size()), data.data(), data.size(),
                 expected, &expectedLength);
            // Checked first because the comparisons below use this length to read the buffer,
            // which is larger than a SHA-1 digest.
            ASSERT_EQ(expectedLength, SHA1::kDigestSize);
            EXPECT_EQ(HmacHex(key, data), Hex(expected, expectedLength))
                << "key " << keyLength << ", data " << dataLength;

            // A prepared key gives the same digest each time it is used.
            const HmacSha1Key prepared(key.data(), uint32_t(key.size()));
            uint8_t first[SHA1::kDigestSize];
            uint8_t second[SHA1::kDigestSize];
            prepared.Compute(data.data(), uint32_t(data.size()), first);
            prepared.Compute(data.data(), uint32_t(data.size()), second);
            EXPECT_EQ(Hex(first, sizeof first), Hex(expected, expectedLength));
            EXPECT_EQ(Hex(second, sizeof second), Hex(expected, expectedLength));
        }
    }
}

} // namespace
