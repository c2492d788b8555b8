#pragma once
// MD5 (RFC 1321): identifies content (conversation data, loaded scripts, connection checks).
#include <cstdint>
#include <string>

namespace GAME
{

struct MD5Context
{
    uint32_t state[4];
    uint32_t bitCountLow;
    uint32_t bitCountHigh;
    uint32_t buffered;
    uint8_t block[64];
};

// The 16 digest bytes: the four chaining words after finishing, each little-endian, A first.
struct MD5Digest
{
    uint8_t bytes[16] = {};

    // 32 upper-case hexadecimal digits, the digest bytes in order.
    std::string ToString() const;
    bool operator==(const MD5Digest& other) const;
    bool operator!=(const MD5Digest& other) const { return !(*this == other); }
};

class MD5
{
public:
    static void Init(MD5Context& context);
    // Appends bytes to the message.
    static void Update(MD5Context& context, const void* data, uint32_t length);
    // The compression of one 64-byte block into the state.
    static void Transform(MD5Context& context, const uint8_t* block);
    // Pads the message with its bit length and reads the digest; the context must be
    // initialised again before it digests another message.
    static void Final(MD5Context& context, MD5Digest& digest);

    // The digest of one whole message.
    static MD5Digest Compute(const void* data, uint32_t length);
};

} // namespace GAME
