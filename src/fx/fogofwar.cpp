/*
 * Keeps a grid of fog bytes over an area, 255 for full fog and 0 for clear, and mirrors it to a
 * texture. Initialize or Read sets up the grid; visibility calls then lower the cells around a
 * point and mark the grid dirty, and UpdateTexture uploads it when marked. The bytes are held
 * twice: mCells, used for lookups and records, has its rows in reverse z order, while mTexels has
 * them in rising order for the texture. Each change must reach both. Write packs the cells into a
 * record that Read restores.
 */
#include "fx/fogofwar.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "fx/fowmanager.h"
#include "io/binarywriter.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME
{

// A grid record, little-endian u32s: width, depth, n = width x depth, then when n > 0 a form
// (0 raw cells follow, 1 every cell 255, 2 every cell 0) and, raw, the n cells in array order.

namespace
{

enum RecordForm : uint32_t
{
    kRaw = 0,
    kAllFog = 1,
    kAllClear = 2,
};

constexpr float kRangeInCells = FogOfWar::kVisibleRange * FogOfWar::kScale; // 3.75
constexpr float kRangeSquared = FogOfWar::kVisibleRange * FogOfWar::kVisibleRange;
// Dynamic and lockable: the grid rewrites it as the player explores.
constexpr unsigned kTextureUsage = 9;
// No region's ground comes near this many cells.
constexpr int64_t kMaxFogCells = int64_t(1) << 26;

// Truncates toward zero as a cast to int does, but a point far away (or not a number) lands
// outside every grid instead of overflowing the conversion.
int TruncCells(float cells)
{
    // The limit of 1e9 still fits an int. Not-a-number fails each comparison and comes out as the
    // negative limit.
    constexpr float kFar = 1.0e9f;
    return cells > -kFar && cells < kFar ? int(cells) : cells > 0.0f ? int(kFar) : -int(kFar);
}

// Put together byte by byte, so the record needs no alignment and reads the same on any host byte
// order.
uint32_t ReadFogU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

FogOfWar::~FogOfWar()
{
    Destroy();
}

// The old grid is dropped first, so a refused area leaves the object empty, not with its former
// contents.
bool FogOfWar::Initialize(int width, int depth)
{
    Destroy();
    // The area comes from a level's box: a grid is made only within what a stored one may hold.
    const int64_t columns = 2 - int64_t(float(width) * -kScale);
    // Subtracting the truncated negative adds two cells to the whole ones: 100 units at 8 per cell
    // give 2 + 12 = 14. The counts are 64-bit so that their product cannot overflow before it is
    // tested.
    const int64_t rows = 2 - int64_t(float(depth) * -kScale);
    if (width < 0 || depth < 0 || columns * rows > kMaxFogCells)
    {
        LogRelease(kLogError, "FogOfWar: an area of %d x %d units would take %lld cells; refused", width,
                   depth, static_cast<long long>(columns * rows));
        return false;
    }
    mWidth = int(columns);
    mDepth = int(rows);
    mCells.assign(size_t(mWidth) * size_t(mDepth), 255);
    // A plain copy is enough here, since all rows are equal and mirroring would change nothing.
    mTexels = mCells;
    CreateTexture();
    // False can also mean that only the texture is missing. The cells are kept in that case and
    // answer lookups as usual.
    return mTexture != nullptr;
}

bool FogOfWar::IsInFog(const Vec3& p) const
{
    // In doubles, so that far-away points neither overflow nor wrap into the grid.
    const double c = std::trunc(double(p.x) * kScale + 1.0);
    const double r = std::trunc(double(p.z) * kScale + 1.0);
    // The conditions are written as negated ranges so that not-a-number fails them too. A point
    // outside the grid, or any point when there is no grid, counts as not in fog.
    if (mCells.empty() || !(c >= 0.0 && c < double(mWidth)) || !(r >= 0.0 && r < double(mDepth)))
    {
        return false;
    }
    // Row r of the world is stored at mDepth - 1 - r. At 8 units per cell, x = 12 gives 1.5 + 1 =
    // 2.5 and so column 2.
    return mCells[size_t(mDepth - int(r) - 1) * size_t(mWidth) + size_t(c)] > kFogThreshold;
}

void FogOfWar::AddVisibility(const Vec3& p, int)
{
    if (mCells.empty())
    {
        return;
    }
    const auto range = [](float at, int size, int& first, int& end)
    {
        // Gives a half-open span, slightly too wide, which the distance test below trims. At
        // position 100 it runs from 7 up to but not including 17. Clamping both ends to the grid
        // makes the span empty for points far outside.
        first = std::min(std::max(0, -TruncCells(kRangeInCells - at * kScale) - 1), size);
        end = std::min(size, std::max(0, TruncCells(at * kScale + kRangeInCells) + 1));
    };
    int c0, c1, r0, r1;
    range(p.x, mWidth, c0, c1);
    range(p.z, mDepth, r0, r1);
    for (int r = r0; r < r1; ++r)
    {
        const float dz = kInvScale * float(r) - p.z;
        if (dz * dz >= kRangeSquared)
        {
            continue;
        }
        for (int c = c0; c < c1; ++c)
        {
            const float dx = kInvScale * float(c) - p.x;
            const float squared = dx * dx + dz * dz;
            if (squared >= kRangeSquared)
            {
                continue;
            }
            const int v = int(std::sqrt(squared) * 8.5f);
            // Clear up to about 15 units, then rising to nearly full fog at 30. A distance of 20
            // gives v = 170 and a value of 86. Cells at 30 or more were skipped above, so v is at
            // most 254 and the value fits a byte.
            const int value = v < 127 ? 0 : 2 * v - 254;
            uint8_t& cell = mCells[size_t(mDepth - 1 - r) * size_t(mWidth) + size_t(c)];
            // Cells are only ever lowered, so explored ground does not fog over again. The grid is
            // marked dirty only when something really changed, which spares needless uploads.
            if (value < cell)
            {
                cell = uint8_t(value);
                mTexels[size_t(r) * size_t(mWidth) + size_t(c)] = uint8_t(value);
                mDirty = true;
            }
        }
    }
}

void FogOfWar::AddVisibilityPair(FogOfWar* other, const Vec3& p, int amount)
{
    if (other == nullptr || mCells.empty() || other->mCells.empty())
    {
        return;
    }
    // Grids of different size cannot share indices, so each one is updated on its own.
    if (other->mWidth != mWidth || other->mDepth != mDepth)
    {
        AddVisibility(p, amount);
        other->AddVisibility(p, amount);
        return;
    }
    // Measured from the cell's lower corner, ramping on the squared distance from 15 to 30.
    const float e = p.x + kInvScale;
    const float f = p.z + kInvScale;
    const auto range = [](float at, int last, int& first, int& end)
    {
        // Unlike the span in AddVisibility, this one includes its last cell, hence the size minus
        // one passed in and the closed loops below.
        first = std::clamp(-TruncCells(kRangeInCells - at * kScale) - 1, 0, last);
        end = std::clamp(TruncCells(at * kScale + kRangeInCells) + 1, 0, last);
    };
    int c0, c1, r0, r1;
    range(e, mWidth - 1, c0, c1);
    range(f, mDepth - 1, r0, r1);
    for (int r = r0; r <= r1; ++r)
    {
        const float dz = kInvScale * float(r) - f;
        if (dz * dz >= kRangeSquared)
        {
            continue;
        }
        for (int c = c0; c <= c1; ++c)
        {
            const float dx = kInvScale * float(c) - e;
            const float squared = dx * dx + dz * dz;
            const size_t index = size_t(mDepth - 1 - r) * size_t(mWidth) + size_t(c);
            const size_t texel = size_t(r) * size_t(mWidth) + size_t(c);
            // A cell already clear in both grids cannot get any lower.
            if (squared >= kRangeSquared || (mCells[index] == 0 && other->mCells[index] == 0))
            {
                continue;
            }
            // The factor is 1 / 675, with 675 = 900 - 225, so the ramp runs from 0 towards 255. A
            // squared distance of 400 gives 175 / 675 of 255, which truncates to 66.
            const int v = squared < 225.0f ? 0 : int((squared - 225.0f) * 0.0014814815f * 255.0f);
            for (FogOfWar* grid : {this, other})
            {
                // The grids may have been explored differently, so each cell is compared with its
                // own grid's value.
                if (v < grid->mCells[index])
                {
                    grid->mCells[index] = uint8_t(v);
                    grid->mTexels[texel] = uint8_t(v);
                    grid->mDirty = true;
                }
            }
        }
    }
}

void FogOfWar::UpdateTexture()
{
    if (mCells.empty() || mTexture == nullptr || !mDirty)
    {
        return;
    }
    const RenderTextureFormat format = mTexture->GetFormat();
    const bool wide = format == kRenderFormatColor32 || format == kRenderFormatVideoFrame;
    // Zero stands for a format the fog cannot be written in, and leads to the error below.
    const size_t bytesPerTexel = format == kRenderFormatAlpha8 ? 1 : wide ? 4 : 0;
    // Never more rows or columns than the cells hold, whatever size the device made.
    const size_t width = size_t(std::clamp(mTexture->GetWidth(), 0, mWidth));
    const size_t height = size_t(std::clamp(mTexture->GetHeight(), 0, mDepth));
    unsigned pitch = 0;
    auto* texels = static_cast<uint8_t*>(mTexture->Lock(&pitch, 0));
    if (texels != nullptr && bytesPerTexel != 0 && pitch >= width * bytesPerTexel)
    {
        // A texture shorter than the grid shows its rows of largest r.
        const uint8_t* rows = mTexels.data() + (size_t(mDepth) - height) * size_t(mWidth);
        // Only when rows are unpadded and as wide as the grid can they be copied in one block.
        // Otherwise each row starts at a multiple of the pitch.
        if (bytesPerTexel == 1 && width == size_t(mWidth) && pitch == width)
        {
            std::memcpy(texels, rows, width * height);
        }
        else
        {
            for (size_t y = 0; y < height; ++y)
            {
                const uint8_t* row = rows + y * size_t(mWidth);
                uint8_t* out = texels + y * pitch;
                if (bytesPerTexel == 1)
                {
                    std::memcpy(out, row, width);
                    continue;
                }
                for (size_t x = 0; x < width; ++x)
                {
                    // The fog goes into the top byte, with the other three at full: a cell of 0x80
                    // becomes 0x80FFFFFF.
                    const uint32_t texel = uint32_t(row[x]) << 24 | 0x00FFFFFFu;
                    std::memcpy(out + x * 4, &texel, 4);
                }
            }
        }
    }
    else if (texels != nullptr)
    {
        LogRelease(kLogError, "FogOfWar: a texture of format %u cannot hold the fog", unsigned(format));
    }
    mTexture->Unlock();
    // Cleared even if nothing could be written, so an unusable format is logged once per change
    // and not on every call.
    mDirty = false;
}

void FogOfWar::Write(const std::string& name) const
{
    World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    if (world != nullptr)
    {
        Write(name, world->GetFOWManager());
    }
}

void FogOfWar::Write(const std::string& name, FOWManager& store) const
{
    BinaryWriter writer(1024);
    const uint32_t n = uint32_t(mCells.size());
    writer.WriteUInt32(uint32_t(mWidth));
    writer.WriteUInt32(uint32_t(mDepth));
    writer.WriteUInt32(n);
    // An empty grid ends after its three header values, and Read accepts such a record of 12
    // bytes.
    if (n > 0)
    {
        // A uniform grid is stored as its form alone, 16 bytes in all, instead of 16 plus one per
        // cell.
        const auto all = [this](uint8_t value) {
            return std::all_of(mCells.begin(), mCells.end(), [value](uint8_t cell) { return cell == value; });
        };
        if (all(255))
        {
            writer.WriteUInt32(kAllFog);
        }
        else if (all(0))
        {
            writer.WriteUInt32(kAllClear);
        }
        else
        {
            writer.WriteUInt32(kRaw);
            writer.WriteBytes(mCells.data(), int(n));
        }
    }
    // Checked before storing, so that a partly written record never reaches the store.
    if (writer.HasFailed())
    {
        LogRelease(kLogError, "FogOfWar: the %dx%d grid of %s could not be recorded; not stored", mWidth,
                   mDepth, name.c_str());
        return;
    }
    store.Store(name, writer.GetBuffer(), writer.GetLength());
}

// The current grid is dropped before the record is checked, so a refused record leaves an empty
// grid.
bool FogOfWar::Read(const uint8_t* data, unsigned size)
{
    Destroy();
    if (data == nullptr || size < 12)
    {
        LogRelease(kLogError, "FogOfWar: a grid record of %u bytes is shorter than its header", size);
        return false;
    }
    const uint32_t width = ReadFogU32(data);
    const uint32_t depth = ReadFogU32(data + 4);
    const uint32_t n = ReadFogU32(data + 8);
    // The cell count must be the grid's, else lookups would run past the cells.
    if (width > uint32_t(kMaxFogCells) || depth > uint32_t(kMaxFogCells) ||
        int64_t(width) * depth != int64_t(n) || int64_t(n) > kMaxFogCells || (n > 0 && size < 16))
    {
        LogRelease(kLogError, "FogOfWar: a grid record of %u bytes claims %ux%u with %u cells; refused", size,
                   width, depth, n);
        return false;
    }
    mWidth = int(width);
    mDepth = int(depth);
    if (n == 0)
    {
        return true;
    }
    const uint32_t form = ReadFogU32(data + 12);
    // Raw cells are taken only if the size fits exactly: a grid of 14 by 14 has 196 cells and
    // needs 212 bytes.
    if (form == kRaw && uint64_t(size) == uint64_t(n) + 16)
    {
        mCells.assign(data + 16, data + 16 + n);
    }
    else
    {
        // Anything that is neither usable raw data nor marked all clear becomes full fog,
        // including raw records of the wrong size and unknown forms.
        mCells.assign(n, form == kAllClear ? 0 : 255);
    }
    // Must come before CreateTexture, which fills the new texture from mTexels.
    MirrorRows();
    CreateTexture();
    return true;
}

void FogOfWar::Destroy()
{
    mCells.clear();
    mCells.shrink_to_fit();
    mTexels.clear();
    mTexels.shrink_to_fit();
    DestroyTexture();
    mWidth = 0;
    mDepth = 0;
}

void FogOfWar::CreateTexture()
{
    DestroyTexture();
    // One alpha texel per cell, in the order an update writes them; without a device the grid
    // still works and is marked for upload once there is one.
    RenderDevice* device = GetEngineRenderDevice();
    if (device != nullptr && !mCells.empty())
    {
        mTexture = device->CreateTexture(unsigned(mWidth), unsigned(mDepth), kRenderFormatAlpha8,
                                         mTexels.data(), kTextureUsage);
    }
    mDirty = true;
}

void FogOfWar::MirrorRows()
{
    const size_t width = size_t(mWidth);
    mTexels.resize(mCells.size());
    for (size_t r = 0; r < size_t(mDepth); ++r)
    {
        // With a depth of 4, texel row 0 comes from cell row 3 and texel row 3 from cell row 0.
        std::memcpy(mTexels.data() + r * width, mCells.data() + (size_t(mDepth) - 1 - r) * width, width);
    }
}

void FogOfWar::DestroyTexture()
{
    RenderDevice* device = GetEngineRenderDevice();
    if (mTexture != nullptr && device != nullptr)
    {
        device->DestroyTexture(&mTexture);
    }
    // Cleared even when there is no device to destroy it with, so no stale pointer is left behind.
    mTexture = nullptr;
}

// The cells and texels live in ordinary memory, so the texture can be made anew from them without
// losing what was explored.
void FogOfWar::PostDeviceReset()
{
    if (!mCells.empty())
    {
        CreateTexture();
    }
}

} // namespace GAME
