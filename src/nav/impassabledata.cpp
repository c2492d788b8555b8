/*
 * Keeps a level's walkability data: flat x/z grids of impassable, invisible and height values, a
 * 3D grid of collision faces with one transform per cell, boxes and path faces filed by id, and
 * raw byte buffers. Load fills the flat grids and buffers from a chunk, while PrimeForTerrain and
 * PrimeForGrid create grids without one. Both kinds of grid share mWidth and mDepth but can be
 * sized at different times, so lookups test the array size as well as the coordinates. Edits to
 * impassable cells, cell faces, cell transforms and boxes call Invalidate to drop derived faces.
 */
#include "nav/impassabledata.h"

#include "engine/core/log.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/entity.h"
#include "world/level.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

// The impassable chunk, little-endian 32-bit numbers: version (116), width, height, depth,
// n (the impassable grid's byte count: width x depth, or 0 without a grid), n bytes (cell
// x + z * width), two reserved words (0 and 7, skipped), then the token buffer, three path
// buffers and three collision buffers, each as an i32 length and its bytes.

namespace
{

// Larger than any level's ground or any buffer a level carries.
constexpr int64_t kMaxImpassableCells = 1 << 26;

// The length is checked against the bytes left before resizing, so a corrupt length cannot cause a
// huge allocation. On a bad length, out is left as it was.
bool ReadBuffer(BinaryReader& reader, std::vector<uint8_t>& out)
{
    const int32_t length = reader.ReadInt32();
    if (reader.HasFailed() || length < 0 || uint32_t(length) > reader.GetRemaining())
    {
        return false;
    }
    out.resize(size_t(length));
    // An empty buffer succeeds without a read, as data() of an empty vector may be null.
    return length == 0 || reader.ReadBytes(out.data(), uint32_t(length));
}

} // namespace

// Boxes and path faces are not touched here; CleanForLoad drops those. The stored sizes also keep
// their values.
void ImpassableData::Clear()
{
    mHeights.clear();
    mImpassable.clear();
    mInvisible.clear();
    mCellFaces.clear();
    mCellTransforms.clear();
    CriticalSectionLock lock(mLock);
    mTokBuffer.clear();
    for (int i = 0; i < 3; ++i)
    {
        mPathBuffers[i].clear();
        mCollisionBuffers[i].clear();
    }
}

bool ImpassableData::Load(BinaryReader& reader)
{
    // Old contents go before the header is checked, so a rejected chunk does not bring them back.
    Clear();
    CriticalSectionLock lock(mLock);
    const uint32_t version = reader.ReadUInt32();
    if (reader.HasFailed() || version != kVersion)
    {
        LogRelease(kLogError, "ImpassableData: version %u is not %u", version, kVersion);
        return false;
    }
    const int32_t width = reader.ReadInt32();
    const int32_t height = reader.ReadInt32();
    const int32_t depth = reader.ReadInt32();
    const int32_t count = reader.ReadInt32();
    // Widened before multiplying, since 65536 x 65536 would overflow 32 bits. The limit admits
    // 8192 x 8192 exactly. Once the sizes are known not to be negative, a negative count matches
    // neither 0 nor cells and is refused too.
    const int64_t cells = int64_t(width) * int64_t(depth);
    // A grid must be exactly the size its cells promise, else cell lookups would run past it.
    if (reader.HasFailed() || width < 0 || height < 0 || depth < 0 || cells > kMaxImpassableCells ||
        (count != 0 && count != cells) || uint32_t(count) > reader.GetRemaining())
    {
        LogRelease(kLogError, "ImpassableData: bad sizes %d x %d x %d with %d cells", width, height, depth,
                   count);
        return false;
    }
    mWidth = width;
    mHeight = height;
    mDepth = depth;
    if (count > 0)
    {
        mImpassable.resize(size_t(count));
        reader.ReadBytes(mImpassable.data(), uint32_t(count));
        // The chunk carries only the impassable bytes, so the other two grids are created at the
        // same size with their defaults.
        mInvisible.assign(size_t(count), 0);
        mHeights.assign(size_t(count), kNoHeight);
    }
    reader.Skip(8);
    // The first failure stops all further reads, because each length is found only by having read
    // the buffer before it.
    bool ok = !reader.HasFailed() && ReadBuffer(reader, mTokBuffer);
    for (int i = 0; ok && i < 3; ++i)
    {
        ok = ReadBuffer(reader, mPathBuffers[i]);
    }
    for (int i = 0; ok && i < 3; ++i)
    {
        ok = ReadBuffer(reader, mCollisionBuffers[i]);
    }
    if (!ok)
    {
        LogRelease(kLogError, "ImpassableData: a buffer runs past the end of the chunk");
        return false;
    }
    mLoadedOrPrimed = true;
    return true;
}

void ImpassableData::Save(BinaryWriter& writer) const
{
    writer.WriteUInt32(kVersion);
    writer.WriteInt32(mWidth);
    writer.WriteInt32(mHeight);
    writer.WriteInt32(mDepth);
    // A grid that no longer matches the sizes (a later PrimeForGrid resized them) is left out,
    // so the chunk always reads back.
    const bool whole = !mImpassable.empty() && mImpassable.size() == size_t(mWidth) * size_t(mDepth);
    // A count of 0 is the chunk's way of saying that it has no grid, and Load accepts it with any
    // sizes.
    const int32_t count = whole ? int32_t(mImpassable.size()) : 0;
    writer.WriteInt32(count);
    writer.WriteBytes(mImpassable.data(), count);
    writer.WriteUInt32(0);
    writer.WriteUInt32(7);
    writer.WriteInt32(int32_t(mTokBuffer.size()));
    writer.WriteBytes(mTokBuffer.data(), int(mTokBuffer.size()));
    // Six zero lengths stand for the three path and three collision buffers, so Load reads them
    // back as empty.
    for (int i = 0; i < 6; ++i)
    {
        writer.WriteInt32(0);
    }
}

void ImpassableData::PrimeForTerrain(int width, int depth)
{
    mWidth = std::max(width, 0);
    mDepth = std::max(depth, 0);
    const size_t cells = size_t(mWidth) * size_t(mDepth);
    // Only an empty grid is filled, so cells from an earlier Load survive. A grid kept this way
    // may not match the new sizes, which is why the accessors also compare the index with the
    // grid's size.
    if (mImpassable.empty())
    {
        mImpassable.assign(cells, 0);
    }
    if (mInvisible.empty())
    {
        mInvisible.assign(cells, 0);
    }
    if (mHeights.empty())
    {
        mHeights.assign(cells, kNoHeight);
    }
    mLoadedOrPrimed = true;
}

bool ImpassableData::GetImpassable(int x, int z) const
{
    CriticalSectionLock lock(mLock);
    // Rows run along x: with a width of 10, cell (3, 2) is index 23. A negative coordinate wraps
    // to a meaningless index here, but InGrid is tested before the index is used.
    const size_t index = size_t(x) + size_t(z) * size_t(mWidth);
    // Anything outside the grid, or without a stored cell, counts as impassable.
    return !InGrid(x, z) || index >= mImpassable.size() || mImpassable[index] != 0;
}

void ImpassableData::SetImpassable(int x, int z, bool impassable)
{
    CriticalSectionLock lock(mLock);
    const size_t index = size_t(x) + size_t(z) * size_t(mWidth);
    if (InGrid(x, z) && index < mImpassable.size())
    {
        // Changing an impassable cell drops the derived faces; changing an invisible flag or a
        // height does not.
        Invalidate();
        mImpassable[index] = impassable ? 1 : 0;
    }
}

bool ImpassableData::GetInvisible(int x, int z) const
{
    CriticalSectionLock lock(mLock);
    const size_t index = size_t(x) + size_t(z) * size_t(mWidth);
    // The default is the reverse of GetImpassable: a cell that is not stored counts as visible.
    return InGrid(x, z) && index < mInvisible.size() && mInvisible[index] != 0;
}

void ImpassableData::SetInvisible(int x, int z, bool invisible)
{
    CriticalSectionLock lock(mLock);
    const size_t index = size_t(x) + size_t(z) * size_t(mWidth);
    if (InGrid(x, z) && index < mInvisible.size())
    {
        mInvisible[index] = invisible ? 1 : 0;
    }
}

// Heights outside the grid use the nearest edge cell, for writes as well as reads. In a 10 x 5
// grid, (-3, 7) becomes (0, 4), index 40. The inner max keeps the upper bound from falling below 0
// when a size is 0, which std::clamp does not allow; callers must still compare the result with
// the grid's size.
size_t ImpassableData::ClampedIndex(int x, int z) const
{
    x = std::clamp(x, 0, std::max(mWidth - 1, 0));
    z = std::clamp(z, 0, std::max(mDepth - 1, 0));
    return size_t(x) + size_t(z) * size_t(mWidth);
}

int ImpassableData::GetHeight(int x, int z) const
{
    CriticalSectionLock lock(mLock);
    const size_t index = ClampedIndex(x, z);
    return index < mHeights.size() ? mHeights[index] : kNoHeight;
}

void ImpassableData::SetHeight(int x, int z, int height)
{
    CriticalSectionLock lock(mLock);
    const size_t index = ClampedIndex(x, z);
    if (index < mHeights.size())
    {
        mHeights[index] = height;
    }
}

// Rebuilds each flat grid so that its cell (x, z) takes the old cell at index from(x, z). Grids
// whose size does not match mWidth x mDepth are left alone.
template <typename From> void ImpassableData::Remap(int newWidth, From from)
{
    const size_t cells = size_t(mWidth) * size_t(mDepth);
    // newWidth must be either mWidth, for a mirror, or mDepth, for a transpose. For a square grid
    // both branches give the same depth.
    const int newDepth = newWidth == mWidth ? mDepth : mWidth;
    auto remap = [&](auto& grid)
    {
        // An empty grid has nothing to move, and its other side may be huge.
        if (grid.empty() || grid.size() != cells)
        {
            return;
        }
        // Reads come from a copy because writing in place would overwrite cells that are still to
        // be read.
        const auto copy = grid;
        for (int z = 0; z < newDepth; ++z)
        {
            for (int x = 0; x < newWidth; ++x)
            {
                grid[size_t(x) + size_t(z) * size_t(newWidth)] = copy[from(x, z)];
            }
        }
    };
    remap(mImpassable);
    remap(mInvisible);
    remap(mHeights);
}

void ImpassableData::MirrorX()
{
    // With a width of 4, the new cell 0 of a row takes old cell 3, and cell 1 takes cell 2.
    Remap(mWidth, [this](int x, int z) { return size_t(mWidth - 1 - x) + size_t(z) * size_t(mWidth); });
}

void ImpassableData::MirrorZ()
{
    Remap(mWidth, [this](int x, int z) { return size_t(x) + size_t(mDepth - 1 - z) * size_t(mWidth); });
}

void ImpassableData::MirrorXZ()
{
    // Cell (x, z) of the result is cell (z, x) of the source, whose rows are mWidth long.
    Remap(mDepth, [this](int x, int z) { return size_t(z) + size_t(x) * size_t(mWidth); });
    // Must follow Remap, which reads mWidth and mDepth as the source's sizes. From a 3 x 2 grid,
    // result cell (1, 2) reads index 2 + 1 * 3 = 5, the old cell (2, 1).
    std::swap(mWidth, mDepth);
}

// While mInvalidationEnabled is off, edits leave both the derived faces and mValid as they are.
void ImpassableData::Invalidate()
{
    if (mInvalidationEnabled)
    {
        mDerivedFaces.clear();
        mValid = false;
    }
}

void ImpassableData::CleanForLoad()
{
    mBoxes.clear();
    mPathFaces.clear();
}

void ImpassableData::PrimeForGrid(int width, int height, int depth)
{
    // Once cells exist, further calls change nothing, not even the sizes, until Clear empties
    // them. A call that yields no cells leaves the way open for a later one.
    if (!mCellFaces.empty())
    {
        return;
    }
    mWidth = std::max(width, 0);
    mHeight = std::max(height, 0);
    mDepth = std::max(depth, 0);
    const size_t cells = size_t(mWidth) * size_t(mHeight) * size_t(mDepth);
    mCellFaces.assign(cells, {});
    mCellTransforms.assign(cells, Coords());
    mLoadedOrPrimed = true;
}

int64_t ImpassableData::CellIndex(int x, int y, int z) const
{
    if (x < 0 || y < 0 || z < 0 || x >= mWidth || y >= mHeight || z >= mDepth)
    {
        return -1;
    }
    // x varies fastest, then y, then z. In a 4 x 3 x 2 grid, cell (1, 2, 1) is 1 + (2 + 1 * 3) * 4
    // = 21.
    const int64_t index = int64_t(x) + (int64_t(y) + int64_t(z) * mHeight) * mWidth;
    // The sizes may have been changed by PrimeForTerrain since the cells were made.
    return index < int64_t(mCellFaces.size()) ? index : -1;
}

void ImpassableData::SetPhysicsOffsetToWorldCoords(int x, int y, int z, const Coords& coords)
{
    CriticalSectionLock lock(mLock);
    const int64_t cell = CellIndex(x, y, z);
    if (cell >= 0)
    {
        Invalidate();
        // The faces stay in the cell's own space and are transformed when read, so a new transform
        // moves the faces already stored.
        mCellTransforms[size_t(cell)] = coords;
    }
}

void ImpassableData::ClearCell(int x, int y, int z)
{
    CriticalSectionLock lock(mLock);
    const int64_t cell = CellIndex(x, y, z);
    if (cell >= 0)
    {
        Invalidate();
        mCellFaces[size_t(cell)].clear();
    }
}

void ImpassableData::SetPhysicsFaceData(int x, int y, int z, const std::vector<PassableFace>& faces)
{
    CriticalSectionLock lock(mLock);
    const int64_t cell = CellIndex(x, y, z);
    if (cell >= 0)
    {
        Invalidate();
        mCellFaces[size_t(cell)] = faces;
    }
}

// The caller must hold mLock and pass an index below mCellFaces.size(); PrimeForGrid gives
// mCellTransforms the same length. Faces are added after whatever out already holds.
void ImpassableData::AppendWorldFaces(size_t cell, std::vector<PassableFace>& out) const
{
    const Coords& coords = mCellTransforms[cell];
    for (const PassableFace& face : mCellFaces[cell])
    {
        out.push_back(
            PassableFace{{coords.TransformPoint(face.points[0]), coords.TransformPoint(face.points[1]),
                          coords.TransformPoint(face.points[2])}});
    }
}

void ImpassableData::GetPhysicsFaceData(int x, int y, int z, std::vector<PassableFace>& out) const
{
    CriticalSectionLock lock(mLock);
    const int64_t cell = CellIndex(x, y, z);
    if (cell >= 0)
    {
        AppendWorldFaces(size_t(cell), out);
    }
}

void ImpassableData::GetCellMeshesInBox(const ABBox& box, std::vector<PassableFace>& out) const
{
    CriticalSectionLock lock(mLock);
    // Only a cell's origin is tested, not its faces, so the box is widened by kCellMargin to reach
    // cells whose faces extend from an origin outside it. An accepted cell contributes all its
    // faces, including those beyond the box.
    const Vec3 reach = box.halfExtents + Vec3(kCellMargin, kCellMargin, kCellMargin);
    for (size_t cell = 0; cell < mCellFaces.size(); ++cell)
    {
        const Vec3& origin = mCellTransforms[cell].origin;
        if (std::fabs(box.center.x - origin.x) <= reach.x && std::fabs(box.center.y - origin.y) <= reach.y &&
            std::fabs(box.center.z - origin.z) <= reach.z)
        {
            AppendWorldFaces(cell, out);
        }
    }
}

void ImpassableData::AddBox(int id, const OBBox& box, bool)
{
    CriticalSectionLock lock(mLock);
    mBoxes.emplace(id, box);
    Invalidate();
}

void ImpassableData::AddPathFace(int id, const PathFace& face)
{
    CriticalSectionLock lock(mLock);
    mPathFaces.emplace(id, face);
}

void ImpassableData::RemoveEntity(const Entity* entity)
{
    if (entity == nullptr)
    {
        return;
    }
    // RemoveIDBoxes takes mLock again on the same thread, so the lock has to be re-entrant.
    CriticalSectionLock lock(mLock);
    // Boxes and path faces are found only if they were added under this same object id.
    const int id = int(entity->GetObjectId());
    RemoveIDBoxes(id);
    RemoveIDFaces(id);
}

void ImpassableData::RemoveIDBoxes(int id)
{
    CriticalSectionLock lock(mLock);
    // Derived faces are dropped only when a box was really removed.
    if (mBoxes.erase(id) > 0)
    {
        Invalidate();
    }
}

void ImpassableData::RemoveIDFaces(int id)
{
    mPathFaces.erase(id);
}

void ImpassableData::GetOverlappingBoxes(std::vector<OBBox>& out, const ABBox& box) const
{
    CriticalSectionLock lock(mLock);
    ABBox query = box;
    // Half extents grow the box both upwards and downwards, and only the local copy changes.
    query.halfExtents.y += kBoxVerticalMargin;
    for (const auto& [id, stored] : mBoxes)
    {
        if (query.IntersectsOBBox(stored))
        {
            out.push_back(stored);
        }
    }
}

// The box plays no part: every stored path face is appended.
void ImpassableData::GetOverlappingPathFaces(std::vector<PathFace>& out, const ABBox&) const
{
    CriticalSectionLock lock(mLock);
    for (const auto& [id, face] : mPathFaces)
    {
        out.push_back(face);
    }
}

// The polygon is flat, its y being the world's z, so height is ignored. Points on the border count
// as inside, and so does a polygon without points.
bool ImpassableData::PolygonIsInsideBox(const SimplePolygon& polygon, const ABBox& box)
{
    return std::all_of(polygon.points.begin(), polygon.points.end(),
                       [&box](const Vec2& p)
                       {
                           return std::fabs(p.x - box.center.x) <= box.halfExtents.x &&
                                  std::fabs(p.y - box.center.z) <= box.halfExtents.z;
                       });
}

void ImpassableData::ShiftBoxes(const Vec3& d)
{
    CriticalSectionLock lock(mLock);
    // Only a shift with a positive component moves anything; the level's callers rely on it.
    if (d.x > 0.0f || d.y > 0.0f || d.z > 0.0f)
    {
        for (auto& [id, box] : mBoxes)
        {
            // The whole vector is applied once any component is positive: (5, 0, -3) also moves
            // boxes by -3 along z, while (-5, 0, 0) moves nothing.
            box.center = box.center + d;
        }
        Invalidate();
    }
}

// Null means either a bad index or an empty buffer. The lock covers only the lookup, and the
// pointer leads into the vector's own storage, so it must not be used after that buffer is set,
// loaded or cleared.
const char* ImpassableData::GetBuffer(const Buffer* set, int count, int i) const
{
    CriticalSectionLock lock(mLock);
    return i >= 0 && i < count && !set[i].empty() ? reinterpret_cast<const char*>(set[i].data()) : nullptr;
}

int ImpassableData::GetBufferLength(const Buffer* set, int count, int i) const
{
    CriticalSectionLock lock(mLock);
    return i >= 0 && i < count ? int(set[i].size()) : 0;
}

void ImpassableData::SetBuffer(Buffer* set, int count, int i, const char* data, int length)
{
    CriticalSectionLock lock(mLock);
    if (i < 0 || i >= count)
    {
        return;
    }
    // Null data or a length of 0 or less empties the buffer rather than leaving it as it was.
    if (data == nullptr || length <= 0)
    {
        set[i].clear();
        return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    // data must not point into this same buffer, as it would after a GetBuffer call, because
    // assign may not read from the vector it is replacing.
    set[i].assign(bytes, bytes + length);
}

// The region receives the bounding box of its whole level; without a region or a level nothing
// happens.
void ImpassableData::RecalculateRegionBox()
{
    if (mRegion != nullptr && mRegion->GetLevelPtr() != nullptr)
    {
        mRegion->SetBoundingBox(mRegion->GetLevelPtr()->GetBoundingBox());
    }
}

} // namespace GAME
