#pragma once
// A level's pathing facts over its ground: an impassable flag, an invisible flag and a height
// per cell (x by z), and the opaque token, path and collision buffers the game side keeps with
// them. Read from and written to a level's impassable chunk; an editable terrain takes its
// impassable flags from it.
#include "engine/core/criticalsection.h"

#include <cstdint>
#include <vector>

namespace GAME
{

class BinaryReader;
class BinaryWriter;

class ImpassableData
{
public:
    static constexpr uint32_t kVersion = 116;
    // The height of a cell that has none.
    static constexpr int kNoHeight = -9999999;

    ImpassableData() = default;
    ~ImpassableData() = default;
    ImpassableData(const ImpassableData&) = delete;
    ImpassableData& operator=(const ImpassableData&) = delete;

    // Frees the grids and the buffers; the sizes and the loaded mark stay.
    void Clear();
    // Reads the impassable chunk; false (with a log line) for another version or bytes that do
    // not hold what the sizes and lengths promise.
    bool Load(BinaryReader& reader);
    // Writes the chunk; the path and collision buffers are written empty.
    void Save(BinaryWriter& writer) const;
    // Sizes the cell grids for a terrain of width by depth cells, making the missing ones:
    // passable, visible, without height.
    void PrimeForTerrain(int width, int depth);
    bool HasBeenLoadedOrPrimed() const { return mLoadedOrPrimed; }

    // Cells outside the grid, or without one, are impassable and visible.
    bool GetImpassable(int x, int z) const;
    void SetImpassable(int x, int z, bool impassable);
    bool GetInvisible(int x, int z) const;
    // Does not invalidate: visibility has no part in the derived path faces.
    void SetInvisible(int x, int z, bool invisible);
    // The clamped cell's height; kNoHeight without a heights grid.
    int GetHeight(int x, int z) const;
    // Stores at the clamped cell, as GetHeight reads it.
    void SetHeight(int x, int z, int height);

    // Flip the grids that exist across x, across z, or transpose them across the x = z
    // diagonal; the transpose also swaps width and depth so non-square grids stay whole.
    void MirrorX();
    void MirrorZ();
    void MirrorXZ();

    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    int GetDepth() const { return mDepth; }
    bool GetIsValid() const { return mValid; }
    void Invalidate();
    void Validate() { mValid = true; }
    // Bulk edits switch invalidation off so that validity survives them.
    void EnableInvalidate() { mInvalidationEnabled = true; }
    void DisableInvalidate() { mInvalidationEnabled = false; }
    const std::vector<uint8_t>& GetTokBuffer() const { return mTokBuffer; }
    const std::vector<uint8_t>& GetPathBuffer(int i) const { return mPathBuffers[i]; }
    const std::vector<uint8_t>& GetCollisionBuffer(int i) const { return mCollisionBuffers[i]; }
    void Lock() const { mLock.Enter(); }
    void Unlock() const { mLock.Exit(); }

private:
    bool InGrid(int x, int z) const { return x >= 0 && z >= 0 && x < mWidth && z < mDepth; }
    // The index of the clamped cell; the grids must not be empty.
    size_t ClampedIndex(int x, int z) const;
    // Rewrites every existing grid, taking the value of cell `from(x, z)` into cell (x, z).
    template <typename From> void Remap(int newWidth, From from);

    mutable CriticalSection mLock;
    bool mInvalidationEnabled = true;
    int mWidth = 0;
    int mHeight = 0;
    int mDepth = 0;
    bool mValid = true;
    std::vector<int32_t> mHeights;
    std::vector<uint8_t> mImpassable;
    std::vector<uint8_t> mInvisible;
    std::vector<uint8_t> mTokBuffer;
    std::vector<uint8_t> mPathBuffers[3];
    std::vector<uint8_t> mCollisionBuffers[3];
    bool mLoadedOrPrimed = false;
};

} // namespace GAME
