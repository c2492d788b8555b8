#pragma once
// The message buffering both 64-byte-block digests (MD5, SHA-1) share.
#include <cstdint>
#include <cstring>

namespace GAME
{

inline uint32_t RotateLeft(uint32_t value, unsigned bits)
{
    return (value << bits) | (value >> (32 - bits));
}

// Empties the context's block and bit count, for a new message.
template <class Context> void ResetDigestBlocks(Context& context)
{
    context.bitCountLow = 0;
    context.bitCountHigh = 0;
    context.buffered = 0;
    std::memset(context.block, 0, sizeof context.block);
}

// Adds `length` bytes to the context's bit count (two 32-bit words), gathers them into the
// context's 64-byte block and calls transform(block) for every block completed; whole blocks
// are taken straight from the input.
template <class Context, class Transform>
void UpdateDigestBlocks(Context& context, const uint8_t* input, uint32_t length, Transform transform)
{
    // An empty message part may come without bytes (a null pointer), which memcpy must not see.
    if (length == 0)
    {
        return;
    }
    const uint32_t previousLow = context.bitCountLow;
    context.bitCountLow += length << 3;
    if (context.bitCountLow < previousLow)
    {
        ++context.bitCountHigh;
    }
    context.bitCountHigh += length >> 29;

    uint32_t offset = 0;
    const uint32_t room = 64 - context.buffered;
    if (length >= room)
    {
        std::memcpy(context.block + context.buffered, input, room);
        transform(context.block);
        offset = room;
        for (; uint64_t(offset) + 64 <= length; offset += 64)
        {
            transform(input + offset);
        }
        context.buffered = 0;
    }
    std::memcpy(context.block + context.buffered, input + offset, length - offset);
    context.buffered += length - offset;
}

} // namespace GAME
