#pragma once
// The tile cache's helpers: the scratch allocator every rebuild draws from, and the compressor
// that keeps layers as they are.
#include <recastnavigation/DetourTileCacheBuilder.h>

#include <cstdint>

namespace GAME
{

// One fixed block handed out front to back on 16-byte boundaries; freeing does nothing and reset
// drops everything at once, so a rebuild that outgrows the block fails with out of memory
// instead of growing.
class NavLinearAllocator : public dtTileCacheAlloc
{
public:
    static constexpr uint32_t kCapacity = 0x20000;

    NavLinearAllocator();
    ~NavLinearAllocator() override;
    NavLinearAllocator(const NavLinearAllocator&) = delete;
    NavLinearAllocator& operator=(const NavLinearAllocator&) = delete;

    void reset() override;
    void* alloc(size_t size) override;
    void free(void*) override {}

    uint32_t GetCapacity() const { return mCapacity; }
    uint32_t GetTop() const { return mTop; }
    uint32_t GetHighWater() const { return mHighWater; }

private:
    uint8_t* mBuffer = nullptr;
    uint32_t mCapacity = 0;
    uint32_t mTop = 0;
    uint32_t mHighWater = 0;
};

// Layers are stored uncompressed: both directions copy, never past the output's room.
class NavPassThroughCompressor : public dtTileCacheCompressor
{
public:
    int maxCompressedSize(int bufferSize) override { return bufferSize; }
    dtStatus compress(const unsigned char* buffer, int bufferSize, unsigned char* compressed,
                      int maxCompressedSize, int* compressedSize) override;
    dtStatus decompress(const unsigned char* compressed, int compressedSize, unsigned char* buffer,
                        int maxBufferSize, int* bufferSize) override;
};

// A rebuilt navigation-mesh tile on its way to the mesh. Without data it only removes the tile
// at its place. The data comes from the navigation libraries' allocator; whoever drops a change
// without applying it frees it with dtFree.
struct NavTileChange
{
    unsigned char* data = nullptr;
    uint32_t dataSize = 0;
    int32_t tileX = 0;
    int32_t tileY = 0;
    int32_t layer = 0;
};

} // namespace GAME
