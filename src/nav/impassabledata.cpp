#include "nav/impassabledata.h"

#include "engine/core/log.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <algorithm>

namespace GAME
{

// The impassable chunk, little-endian 32-bit numbers: version (116), width, height, depth,
// n (the impassable grid's byte count: width x depth, or 0 without a grid), n bytes (cell
// x + z * width), two reserved words (0 and 7, skipped), then the token buffer, three path
// buffers and three collision buffers, each as an i32 length and its bytes.

namespace
{

// Larger than any level's ground or any buffer a level carries.
constexpr int64_t kMaxCells = 1 << 26;

bool ReadBuffer(BinaryReader& reader, std::vector<uint8_t>& out)
{
    const int32_t length = reader.ReadInt32();
    if (reader.HasFailed() || length < 0 || uint32_t(length) > reader.GetRemaining())
    {
        return false;
    }
    out.resize(size_t(length));
    return length == 0 || reader.ReadBytes(out.data(), uint32_t(length));
}

} // namespace

void ImpassableData::Clear()
{
    mHeights.clear();
    mImpassable.clear();
    mInvisible.clear();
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
    const int64_t cells = int64_t(width) * int64_t(depth);
    // A grid must be exactly the size its cells promise, else cell lookups would run past it.
    if (reader.HasFailed() || width < 0 || height < 0 || depth < 0 || cells > kMaxCells ||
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
        mInvisible.assign(size_t(count), 0);
        mHeights.assign(size_t(count), kNoHeight);
    }
    reader.Skip(8);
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
    writer.WriteInt32(int32_t(mImpassable.size()));
    writer.WriteBytes(mImpassable.data(), int(mImpassable.size()));
    writer.WriteUInt32(0);
    writer.WriteUInt32(7);
    writer.WriteInt32(int32_t(mTokBuffer.size()));
    writer.WriteBytes(mTokBuffer.data(), int(mTokBuffer.size()));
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
    const size_t index = size_t(x) + size_t(z) * size_t(mWidth);
    return !InGrid(x, z) || index >= mImpassable.size() || mImpassable[index] != 0;
}

void ImpassableData::SetImpassable(int x, int z, bool impassable)
{
    CriticalSectionLock lock(mLock);
    const size_t index = size_t(x) + size_t(z) * size_t(mWidth);
    if (InGrid(x, z) && index < mImpassable.size())
    {
        Invalidate();
        mImpassable[index] = impassable ? 1 : 0;
    }
}

bool ImpassableData::GetInvisible(int x, int z) const
{
    CriticalSectionLock lock(mLock);
    const size_t index = size_t(x) + size_t(z) * size_t(mWidth);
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

template <typename From> void ImpassableData::Remap(int newWidth, From from)
{
    const size_t cells = size_t(mWidth) * size_t(mDepth);
    const int newDepth = newWidth == mWidth ? mDepth : mWidth;
    auto remap = [&](auto& grid)
    {
        if (grid.size() != cells)
        {
            return;
        }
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
    std::swap(mWidth, mDepth);
}

void ImpassableData::Invalidate()
{
    if (mInvalidationEnabled)
    {
        mValid = false;
    }
}

} // namespace GAME
