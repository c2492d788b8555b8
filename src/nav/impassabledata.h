#pragma once
// A level's pathing and collision facts: over its ground an impassable flag, an invisible flag
// and a height per cell (x by z); over a grid level's volume the passable faces of each cell
// (x by y by z) with the transform that carries them into world space; boxes and path faces
// filed under entity ids; and the opaque token, path and collision buffers the game side keeps
// with them. Read from and written to a level's impassable chunk; an editable terrain takes its
// impassable flags from it.
#include "engine/core/criticalsection.h"
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "engine/math/simplepolygon.h"
#include "nav/pathface.h"

#include <cstdint>
#include <map>
#include <vector>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class Entity;
class Region;

class ImpassableData
{
public:
    static constexpr uint32_t kVersion = 116;
    // The height of a cell that has none.
    static constexpr int kNoHeight = -9999999;
    // How far above and below a query box stored boxes are still found, so that tall
    // obstacles standing on the ground below a flat query are not missed.
    static constexpr float kBoxVerticalMargin = 500.0f;
    // How far a cell's origin may lie outside a query box for its faces to count.
    static constexpr float kCellMargin = 72.0f;

    // A passable collision triangle of a cell, in the cell's own space.
    struct PassableFace
    {
        Vec3 points[3];
    };

    ImpassableData() = default;
    ~ImpassableData() { Clear(); }
    ImpassableData(const ImpassableData&) = delete;
    ImpassableData& operator=(const ImpassableData&) = delete;

    // Frees the grids, the per-cell data and the buffers; the sizes, the boxes, the path faces
    // and the loaded mark stay.
    void Clear();
    // Empties the boxes and the path faces.
    void CleanForLoad();
    // Reads the impassable chunk; false (with a log line) for another version or bytes that do
    // not hold what the sizes and lengths promise.
    bool Load(BinaryReader& reader);
    // Writes the chunk; the path and collision buffers are written empty.
    void Save(BinaryWriter& writer) const;
    // Sizes the cell grids for a terrain of width by depth cells, making the missing ones:
    // passable, visible, without height.
    void PrimeForTerrain(int width, int depth);
    // Makes width by height by depth empty face lists and identity transforms for a grid level;
    // nothing once they exist.
    void PrimeForGrid(int width, int height, int depth);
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

    // Per-cell data. Cells outside the grid, or before PrimeForGrid, are ignored; every change
    // invalidates.
    void SetPhysicsOffsetToWorldCoords(int x, int y, int z, const Coords& coords);
    void ClearCell(int x, int y, int z);
    void SetPhysicsFaceData(int x, int y, int z, const std::vector<PassableFace>& faces);
    // Appends the cell's faces carried into world space by its transform; out is not emptied.
    void GetPhysicsFaceData(int x, int y, int z, std::vector<PassableFace>& out) const;
    // Appends, in x, then y, then z order, the world-space faces of every cell whose origin lies
    // within kCellMargin of the box on every axis.
    void GetCellMeshesInBox(const ABBox& box, std::vector<PassableFace>& out) const;

    // Entities file their boxes themselves; kept for callers that hand the whole entity.
    void AddEntity(Entity*, bool) {}
    // Files a box under the id and invalidates. The flag is accepted for callers and unused.
    void AddBox(int id, const OBBox& box, bool unused);
    // Files a path face under the id; no invalidation, as path faces are derived data.
    void AddPathFace(int id, const PathFace& face);
    // Drops the boxes and path faces filed under the entity's object id.
    void RemoveEntity(const Entity* entity);
    // Appends, in id order, the stored boxes overlapping the box grown by kBoxVerticalMargin
    // up and down.
    void GetOverlappingBoxes(std::vector<OBBox>& out, const ABBox& box) const;
    // Appends every stored path face in id order; the box is not consulted.
    void GetOverlappingPathFaces(std::vector<PathFace>& out, const ABBox& box) const;
    // Whether every point of the polygon lies over the box, seen from above: a point's second
    // coordinate is measured along the box's z. True for a polygon without points.
    static bool PolygonIsInsideBox(const SimplePolygon& polygon, const ABBox& box);
    // Moves every box by d and invalidates, but only when some component of d is positive: a
    // shift with none leaves the boxes where they are.
    void ShiftBoxes(const Vec3& d);

    // Flip the grids that exist across x, across z, or transpose them across the x = z
    // diagonal; the transpose also swaps width and depth so non-square grids stay whole.
    void MirrorX();
    void MirrorZ();
    void MirrorXZ();

    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    int GetDepth() const { return mDepth; }
    bool GetIsValid() const { return mValid; }
    // Drops the derived path faces and marks the data invalid, while invalidation is enabled.
    void Invalidate();
    void Validate() { mValid = true; }
    // Bulk edits switch invalidation off so that validity survives them.
    void EnableInvalidate() { mInvalidationEnabled = true; }
    void DisableInvalidate() { mInvalidationEnabled = false; }

    // The opaque buffers. A returned pointer stays valid until the next set or Clear; an absent
    // or empty buffer gives null and 0, as does an index other than 0, 1 or 2. A set stores a
    // copy; a null pointer or a length below 1 empties the buffer.
    const char* GetTokBuffer() const { return GetBuffer(&mTokBuffer, 1, 0); }
    int GetTokBufferLength() const { return GetBufferLength(&mTokBuffer, 1, 0); }
    void SetTokBuffer(const char* data, int length) { SetBuffer(&mTokBuffer, 1, 0, data, length); }
    const char* GetPathBuffer(int i) const { return GetBuffer(mPathBuffers, 3, i); }
    int GetPathBufferLength(int i) const { return GetBufferLength(mPathBuffers, 3, i); }
    void SetPathBuffer(int i, const char* data, int length) { SetBuffer(mPathBuffers, 3, i, data, length); }
    const char* GetCollisionBuffer(int i) const { return GetBuffer(mCollisionBuffers, 3, i); }
    int GetCollisionBufferLength(int i) const { return GetBufferLength(mCollisionBuffers, 3, i); }
    void SetCollisionBuffer(int i, const char* data, int length)
    {
        SetBuffer(mCollisionBuffers, 3, i, data, length);
    }
    // The impassable grid, one byte a cell at x + z * width, or null; callers walking it hold
    // Lock and Unlock around the walk.
    const uint8_t* GetImpassableBuffer() const { return mImpassable.empty() ? nullptr : mImpassable.data(); }

    // Kept for the data's users.
    void SetRegion(Region* region) { mRegion = region; }
    Region* GetRegion() const { return mRegion; }
    void SetRegionHint(int hint) { mRegionHint = hint; }
    int GetRegionHint() const { return mRegionHint; }
    void SetOffset(const IntVec3& offset) { mOffset = offset; }
    const IntVec3& GetOffset() const { return mOffset; }
    void SetBoundingBox(const ABBox& box) { mBoundingBox = box; }
    const ABBox& GetBoundingBox() const { return mBoundingBox; }
    // Gives the region the bounding box of its level, when both exist.
    void RecalculateRegionBox();

    void Lock() const { mLock.Enter(); }
    void Unlock() const { mLock.Exit(); }

private:
    bool InGrid(int x, int z) const { return x >= 0 && z >= 0 && x < mWidth && z < mDepth; }
    // The index of the clamped cell; the grids must not be empty.
    size_t ClampedIndex(int x, int z) const;
    // Rewrites every existing grid, taking the value of cell `from(x, z)` into cell (x, z).
    template <typename From> void Remap(int newWidth, From from);
    // The cell's index into the per-cell data, or -1 outside the grid or before PrimeForGrid.
    int64_t CellIndex(int x, int y, int z) const;
    void AppendWorldFaces(size_t cell, std::vector<PassableFace>& out) const;
    void RemoveIDBoxes(int id);
    void RemoveIDFaces(int id);
    using Buffer = std::vector<uint8_t>;
    // Buffer i of a set of count buffers, under the lock; other indices give null and 0 and
    // are not stored.
    const char* GetBuffer(const Buffer* set, int count, int i) const;
    int GetBufferLength(const Buffer* set, int count, int i) const;
    void SetBuffer(Buffer* set, int count, int i, const char* data, int length);

    mutable CriticalSection mLock;
    bool mInvalidationEnabled = true;
    Region* mRegion = nullptr;
    int mRegionHint = -1;
    int mWidth = 0;
    int mHeight = 0;
    int mDepth = 0;
    bool mValid = true;
    std::vector<PathFace> mDerivedFaces;
    // Cell (x, y, z) at x + (y + z * height) * width.
    std::vector<std::vector<PassableFace>> mCellFaces;
    std::vector<Coords> mCellTransforms;
    std::multimap<int, OBBox> mBoxes;
    std::multimap<int, PathFace> mPathFaces;
    std::vector<int32_t> mHeights;
    std::vector<uint8_t> mImpassable;
    std::vector<uint8_t> mInvisible;
    std::vector<uint8_t> mTokBuffer;
    std::vector<uint8_t> mPathBuffers[3];
    std::vector<uint8_t> mCollisionBuffers[3];
    IntVec3 mOffset;
    bool mLoadedOrPrimed = false;
    ABBox mBoundingBox{Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f)};
};

} // namespace GAME
