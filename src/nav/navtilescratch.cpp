/*
 * Gives the tile cache its scratch memory and its copying compressor. Blocks are cut from one
 * buffer between two resets, and both compressor directions end in the same bounded copy.
 */
#include "nav/navtilescratch.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace GAME
{

NavLinearAllocator::NavLinearAllocator()
    : mBuffer(static_cast<uint8_t*>(::operator new(kCapacity, std::align_val_t(16), std::nothrow))),
      mCapacity(mBuffer != nullptr ? kCapacity : 0)
{
}

NavLinearAllocator::~NavLinearAllocator()
{
    ::operator delete(mBuffer, std::align_val_t(16));
}

void NavLinearAllocator::reset()
{
    // The high-water mark only moves here, so it leaves out what was drawn since the last reset.
    mHighWater = std::max(mHighWater, mTop);
    mTop = 0;
}

void* NavLinearAllocator::alloc(size_t size)
{
    // Blocks start on 16-byte boundaries: the library keeps structures with pointers in them.
    const size_t start = (size_t(mTop) + 15) & ~size_t(15);
    // Subtracting avoids an overflow in start + size: with the top at 20, the start is 32 and up
    // to 131072 - 32 = 131040 bytes fit.
    if (mBuffer == nullptr || start > mCapacity || size > mCapacity - start)
    {
        return nullptr;
    }
    mTop = uint32_t(start + size);
    return mBuffer + start;
}

namespace
{

dtStatus Copy(const unsigned char* from, int size, unsigned char* to, int room, int* written)
{
    // A negative size has to fail before the cast to size_t turns it huge.
    if (from == nullptr || to == nullptr || size < 0 || size > room)
    {
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    std::memcpy(to, from, size_t(size));
    *written = size;
    return DT_SUCCESS;
}

} // namespace

dtStatus NavPassThroughCompressor::compress(const unsigned char* buffer, int bufferSize,
                                            unsigned char* compressed, int maxCompressedSize,
                                            int* compressedSize)
{
    return Copy(buffer, bufferSize, compressed, maxCompressedSize, compressedSize);
}

dtStatus NavPassThroughCompressor::decompress(const unsigned char* compressed, int compressedSize,
                                              unsigned char* buffer, int maxBufferSize, int* bufferSize)
{
    return Copy(compressed, compressedSize, buffer, maxBufferSize, bufferSize);
}

} // namespace GAME
