/*
 * Set hashes the two padded key blocks once, and Compute finishes copies of those states for each
 * message, so one Set serves any number of Compute calls.
 */
#include "net/hmacsha1.h"

#include <cstring>

namespace GAME
{

void HmacSha1Key::Set(const void* key, uint32_t keyLength)
{
    // The zeros are the key's padding: a 20-byte digest or short key leaves the rest of the block
    // untouched.
    uint8_t block[kBlockSize] = {};
    if (keyLength > kBlockSize)
    {
        SHA1Context context;
        SHA1::Init(context);
        SHA1::Update(context, key, keyLength);
        SHA1::Final(context, block);
    }
    else if (keyLength > 0)
    {
        // Skipped for length 0, since the default constructor passes a null key.
        std::memcpy(block, key, keyLength);
    }

    uint8_t pad[kBlockSize];
    for (unsigned i = 0; i < kBlockSize; ++i)
    {
        pad[i] = uint8_t(block[i] ^ 0x36);
    }
    SHA1::Init(mInner);
    SHA1::Update(mInner, pad, kBlockSize);
    for (unsigned i = 0; i < kBlockSize; ++i)
    {
        pad[i] = uint8_t(block[i] ^ 0x5C);
    }
    SHA1::Init(mOuter);
    SHA1::Update(mOuter, pad, kBlockSize);
}

void HmacSha1Key::Compute(const void* data, uint32_t dataLength, uint8_t digest[SHA1::kDigestSize]) const
{
    // Working on a copy leaves mInner ready for the next message.
    SHA1Context context = mInner;
    SHA1::Update(context, data, dataLength);
    uint8_t inner[SHA1::kDigestSize];
    SHA1::Final(context, inner);
    context = mOuter;
    SHA1::Update(context, inner, SHA1::kDigestSize);
    SHA1::Final(context, digest);
}

void HmacSha1(const void* key, uint32_t keyLength, const void* data, uint32_t dataLength,
              uint8_t digest[SHA1::kDigestSize])
{
    HmacSha1Key(key, keyLength).Compute(data, dataLength, digest);
}

} // namespace GAME
