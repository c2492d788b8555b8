#include "world/sectorlayers.h"

#include "engine/core/log.h"
#include "engine/uncategorisedlog.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <algorithm>
#include <new>

namespace GAME
{

namespace
{

// Sizes come from level files; a region is at most a few thousand units across.
constexpr int64_t kMaxCells = int64_t(1) << 26;
constexpr uint32_t kBlockVersion = 1;
// A value byte and four id words.
constexpr uint32_t kEntrySize = 17;

} // namespace

SectorLayers::SectorLayers() : mValueTables(kNumLayers) {}

SectorLayers::~SectorLayers()
{
    Destroy();
}

void SectorLayers::Initialize(int width, int height)
{
    Destroy();
    const int64_t cells = int64_t(width) * int64_t(height);
    if (width < 0 || height < 0 || cells > kMaxCells)
    {
        LogUncategorised(kLogError, "SectorLayers: refusing a grid of %d x %d cells", width, height);
        return;
    }
    for (auto& grid : mGrids)
    {
        grid.reset(new (std::nothrow) uint8_t[size_t(cells)]());
        if (grid == nullptr)
        {
            Destroy();
            return;
        }
    }
    mWidth = unsigned(width);
    mHeight = unsigned(height);
}

void SectorLayers::Destroy()
{
    for (auto& grid : mGrids)
    {
        grid.reset();
    }
    mWidth = 0;
    mHeight = 0;
}

bool SectorLayers::IsInitialized() const
{
    for (const auto& grid : mGrids)
    {
        if (grid == nullptr)
        {
            return false;
        }
    }
    return true;
}

void SectorLayers::SetHeightCallbacks(TerrainBase* terrain, GridBase* grid)
{
    mTerrain = terrain;
    mGrid = grid;
}

const uint8_t* SectorLayers::GetLayerCells(int layer) const
{
    if (layer < 0 || layer >= kNumLayers)
    {
        return nullptr;
    }
    return mGrids[layer].get();
}

bool SectorLayers::Load(BinaryReader& reader)
{
    if (reader.GetRemaining() < 8 || reader.ReadUInt32() != kBlockVersion)
    {
        return false;
    }
    const int32_t layers = reader.ReadInt32();
    if (layers < 0)
    {
        LogRelease(kLogError, "SectorLayers: a block of %d layers", layers);
        return false;
    }
    // Everything is read aside first, so that a block cut short changes nothing.
    std::vector<std::vector<ValueEntry>> tables(size_t(std::min(layers, kNumLayers)));
    for (int32_t layer = 0; layer < layers; ++layer)
    {
        if (reader.GetRemaining() < 4)
        {
            return false;
        }
        const uint32_t entries = reader.ReadUInt32();
        if (uint64_t(entries) * kEntrySize > reader.GetRemaining())
        {
            LogRelease(kLogError, "SectorLayers: %u entries run past the block", entries);
            return false;
        }
        if (layer >= kNumLayers)
        {
            reader.Skip(entries * kEntrySize);
            continue;
        }
        std::vector<ValueEntry>& table = tables[size_t(layer)];
        table.resize(entries);
        for (ValueEntry& entry : table)
        {
            entry.value = reader.ReadUInt8();
            entry.id.Read(reader);
        }
    }
    if (reader.GetRemaining() < 8)
    {
        return false;
    }
    const uint32_t width = reader.ReadUInt32();
    const uint32_t height = reader.ReadUInt32();
    const uint64_t cells = uint64_t(width) * height;
    if (cells > uint64_t(kMaxCells) || cells * uint64_t(layers) > reader.GetRemaining())
    {
        LogRelease(kLogError, "SectorLayers: %u x %u cells of %d layers run past the block", width, height,
                   layers);
        return false;
    }
    for (size_t layer = 0; layer < tables.size(); ++layer)
    {
        mValueTables[layer] = std::move(tables[layer]);
    }
    if (!IsInitialized() || width != mWidth || height != mHeight)
    {
        Initialize(int(width), int(height));
        if (!IsInitialized())
        {
            return false;
        }
    }
    const int kept = std::min(layers, kNumLayers);
    const uint8_t* cursor = reader.GetCursor();
    for (uint32_t x = 0; x < width; ++x)
    {
        for (uint32_t z = 0; z < height; ++z)
        {
            const size_t cell = size_t(x) + size_t(z) * width;
            for (int layer = 0; layer < kept; ++layer)
            {
                mGrids[layer][cell] = cursor[layer];
            }
            cursor += layers;
        }
    }
    reader.Skip(uint32_t(cells * uint64_t(layers)));
    return true;
}

void SectorLayers::Save(BinaryWriter& writer) const
{
    writer.WriteUInt32(kBlockVersion);
    writer.WriteInt32(int32_t(mValueTables.size()));
    for (const std::vector<ValueEntry>& table : mValueTables)
    {
        writer.WriteUInt32(uint32_t(table.size()));
        for (const ValueEntry& entry : table)
        {
            writer.WriteBytes(&entry.value, 1);
            entry.id.Write(writer);
        }
    }
    writer.WriteUInt32(mWidth);
    writer.WriteUInt32(mHeight);
    if (!IsInitialized())
    {
        return;
    }
    std::vector<uint8_t> column(size_t(mHeight) * kNumLayers);
    for (uint32_t x = 0; x < mWidth; ++x)
    {
        for (uint32_t z = 0; z < mHeight; ++z)
        {
            const size_t cell = size_t(x) + size_t(z) * mWidth;
            for (int layer = 0; layer < kNumLayers; ++layer)
            {
                column[size_t(z) * kNumLayers + size_t(layer)] = mGrids[layer][cell];
            }
        }
        writer.WriteBytes(column.data(), int(column.size()));
    }
}

} // namespace GAME
