#pragma once
// HMAC-SHA1 (RFC 2104 over FIPS 180-1 SHA-1): the keyed digest that signs every packet of a link.
#include "engine/core/sha1.h"

#include <cstdint>

namespace GAME
{

// A key made ready for HMAC-SHA1: the SHA-1 states after the inner and outer padded key
// blocks. A connection keeps one per key so signing a packet hashes only the packet.
class HmacSha1Key
{
public:
    static constexpr unsigned kBlockSize = 64;

    HmacSha1Key() { Set(nullptr, 0); }
    HmacSha1Key(const void* key, uint32_t keyLength) { Set(key, keyLength); }

    // A key longer than one block is replaced by its SHA-1 digest; a shorter one is padded with zeros.
    void Set(const void* key, uint32_t keyLength);
    // The 20-byte HMAC of the data under this key.
    void Compute(const void* data, uint32_t dataLength, uint8_t digest[SHA1::kDigestSize]) const;

private:
    SHA1Context mInner;
    SHA1Context mOuter;
};

// The 20-byte HMAC-SHA1 of the data under the key, digest bytes in SHA-1's big-endian order.
void HmacSha1(const void* key, uint32_t keyLength, const void* data, uint32_t dataLength,
              uint8_t digest[SHA1::kDigestSize]);

} // namespace GAME
