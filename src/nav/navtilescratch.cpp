#include "nav/navtilescratch.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace GAME
{

NavLinearAllocator::NavLinearAllocator()
    : mBuffer(new (std::nothrow) uint8_t[kCapacity]), mCapacity(mBuffer != nullptr ? kCapacity : 0)
{
}

NavLinearAllocator::~NavLinearAllocator()
{
    delete[] mBuffer;
}

void NavLinearAllocator::reset()
{
    mHighWater = std::max(mHighWater, mTop);
    mTop = 0;
}

void* NavLinearAllocator::alloc(size_t size)
{
    if (mBuffer == nullptr || size > size_t(mCapacity - mTop))
    {
        return nullptr;
    }
    void* block = mBuffer + mTop;
    mTop += uint32_t(size);
    return block;
}

namespace
{

dtStatus Copy(const unsigned char* from, int size, unsigned char* to, int room, int* written)
{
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
