#pragma once
#include <cstdint>

namespace GAME
{

class BinaryReader;

// Handles one chunk kind of the world map file; the world asks the engine's callback map when
// it meets a chunk of that id.
class MapChunkCallback
{
public:
    explicit MapChunkCallback(uint32_t chunkId) : mChunkId(chunkId) {}
    virtual ~MapChunkCallback() = default;
    // A copy handles the same chunk id.
    MapChunkCallback(const MapChunkCallback&) = default;
    MapChunkCallback& operator=(const MapChunkCallback&) = default;

    uint32_t GetChunkId() const { return mChunkId; }

    // Reads the chunk's payload; the reader starts at its first byte. The map reader goes on
    // at the chunk's end, wherever the handler leaves the reader.
    virtual void HandleChunk(BinaryReader& reader) = 0;

private:
    uint32_t mChunkId;
};

} // namespace GAME
