/*
 * Keeps a level's sector painting: for each layer a grid of byte cells and a table that turns a
 * byte into a sector record id. Initialize makes the grids, PrimeForEdit picks the layer and byte
 * that Edit and Fill then write, and GetTargetId goes from a cell through the table back to an id.
 * ValidateMapping drops ids the sector data manager does not accept, and Render draws the
 * manager's current layer over the terrain. Load and Save must agree on one stream layout: the
 * tables first, then the sizes, then the cells.
 */
#include "world/sectorlayers.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "render/graphicsengine.h"
#include "terrain/terrainbase.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/gridregion.h"
#include "world/region.h"
#include "world/sectordatamanager.h"

#include <algorithm>
#include <new>

namespace GAME
{

namespace
{

// Sizes come from level files; a region is at most a few thousand units across.
constexpr int64_t kMaxSectorCells = int64_t(1) << 26;
constexpr uint32_t kSectorBlockVersion = 1;
// A value byte and four id words.
constexpr uint32_t kEntrySize = 17;
// The overlay hands its batch to the drawer about this often.
constexpr int kOverlayFlushVertices = 900;
// Above the ground, so that the overlay is not hidden in it; borders slightly above the cells.
constexpr float kOverlayLift = 0.75f;
constexpr float kBorderLift = 0.755f;
// The checkerboard's squares, in world units.
constexpr int kCheckerSize = 5;

// Lookups that find nothing return references to these two, so they have to outlive every call.
const UniqueId kNullId;
const std::vector<SectorLayers::ValueEntry> kNoEntries;

// A grid the layers can hold: no side longer than the most cells a grid may have, so that even a
// grid of no cells cannot send a walk along one side for billions of steps.
bool IsGridSize(int64_t width, int64_t height)
{
    // The sides are tested before they are multiplied, so the product stays within 2^52 and cannot
    // overflow. 8192 x 8192 is exactly 2^26 cells and passes; 8193 x 8192 is refused.
    return width >= 0 && height >= 0 && width <= kMaxSectorCells && height <= kMaxSectorCells &&
           width * height <= kMaxSectorCells;
}

} // namespace

// Every layer has a table from the start, so a layer number that passes IsLayer can index
// mValueTables without a size check.
SectorLayers::SectorLayers() : mValueTables(kNumLayers) {}

SectorLayers::~SectorLayers()
{
    Destroy();
}

// Drops the old grids even when the new size is then refused. The value tables are left alone, so
// ids already mapped keep their bytes.
void SectorLayers::Initialize(int width, int height)
{
    Destroy();
    if (!IsGridSize(width, height))
    {
        LogUncategorised(kLogError, "SectorLayers: refusing a grid of %d x %d cells", width, height);
        return;
    }
    const size_t cells = size_t(width) * size_t(height);
    for (auto& grid : mGrids)
    {
        // The trailing parentheses zero the cells, and 0 is what Edit writes to clear one. A grid
        // of no cells still gets a non-null pointer and so counts as initialized.
        grid.reset(new (std::nothrow) uint8_t[cells]());
        if (grid == nullptr)
        {
            // Gives back the layers already allocated: either every layer has a grid or none has,
            // with both sizes 0.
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

// Render takes the region from the terrain and asks the grid only when the terrain yields none.
// Heights come from the terrain alone; without one the overlay lies flat at height 0.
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

const std::vector<SectorLayers::ValueEntry>& SectorLayers::GetValueTable(int layer) const
{
    return IsLayer(layer) ? mValueTables[size_t(layer)] : kNoEntries;
}

// Must come before Edit or Fill, which write the layer and value chosen here. A known id reuses
// its value; a new one gets the lowest free value from 1 up and a table entry at once, even if no
// cell is painted afterwards. With 1, 2 and 4 taken, a new id gets 3. A bad layer leaves the
// previous choice in force.
void SectorLayers::PrimeForEdit(int layer, const UniqueId& id)
{
    if (!IsLayer(layer))
    {
        return;
    }
    mEditLayer = layer;
    std::vector<ValueEntry>& table = mValueTables[size_t(layer)];
    for (const ValueEntry& entry : table)
    {
        if (entry.id == id)
        {
            mEditValue = entry.value;
            return;
        }
    }
    bool taken[256] = {};
    for (const ValueEntry& entry : table)
    {
        taken[entry.value] = true;
    }
    // A table holding every value 1-255 gives a new id 0, as the 8-bit candidate wraps.
    uint8_t candidate = 1;
    while (candidate != 0 && taken[candidate])
    {
        ++candidate;
    }
    mEditValue = candidate;
    table.push_back({candidate, id});
}

void SectorLayers::Edit(int x, int z, bool set)
{
    if (!IsInitialized() || x < 0 || z < 0 || unsigned(x) >= mWidth || unsigned(z) >= mHeight)
    {
        return;
    }
    // Cells lie in memory row by row along x: in a grid 10 wide, cell (3, 2) is at 3 + 2 * 10 =
    // 23. The layer needs no check here because PrimeForEdit stores only valid ones.
    mGrids[mEditLayer][size_t(x) + size_t(z) * mWidth] = set ? uint8_t(mEditValue) : 0;
}

void SectorLayers::Fill()
{
    if (IsInitialized())
    {
        std::fill_n(mGrids[mEditLayer].get(), size_t(mWidth) * mHeight, uint8_t(mEditValue));
    }
}

UniqueId SectorLayers::GetTargetId(int layer, int x, int z) const
{
    // Empty grids must leave here, since the clamps below would otherwise get an upper bound of
    // -1, under their lower bound of 0.
    if (!IsLayer(layer) || mWidth == 0 || mHeight == 0 || mGrids[layer] == nullptr)
    {
        return UniqueId();
    }
    // A position outside the grid reads the nearest edge cell instead of failing, unlike Edit,
    // which ignores it.
    x = std::clamp(x, 0, int(mWidth) - 1);
    z = std::clamp(z, 0, int(mHeight) - 1);
    return GetUniqueIdForValue(unsigned(layer), mGrids[layer][size_t(x) + size_t(z) * mWidth]);
}

// The first entry with the value wins. The reference points into the table, so it must not be kept
// across PrimeForEdit, ValidateMapping or Load, which can move or replace the entries.
const UniqueId& SectorLayers::GetUniqueIdForValue(unsigned layer, unsigned char value) const
{
    if (layer >= unsigned(kNumLayers))
    {
        return kNullId;
    }
    for (const ValueEntry& entry : mValueTables[layer])
    {
        if (entry.value == value)
        {
            return entry.id;
        }
    }
    return kNullId;
}

void SectorLayers::ValidateMapping()
{
    if (gEngine == nullptr)
    {
        return;
    }
    const SectorDataManager& sectors = gEngine->GetSectorDataManager();
    for (int layer = 0; layer < kNumLayers; ++layer)
    {
        std::vector<ValueEntry>& table = mValueTables[size_t(layer)];
        // The index moves on only when an entry stays; after an erase the next entry has slid into
        // the same slot.
        for (size_t i = 0; i < table.size();)
        {
            if (sectors.IsValidSectorValue(unsigned(layer), table[i].id))
            {
                ++i;
                continue;
            }
            if (mGrids[layer] != nullptr)
            {
                uint8_t* cells = mGrids[layer].get();
                // The cells are cleared before the entry goes, while its value can still be read.
                // Cells left with the old value would silently take on the next id to which
                // PrimeForEdit gives that value.
                std::replace(cells, cells + size_t(mWidth) * mHeight, table[i].value, uint8_t(0));
            }
            table.erase(table.begin() + std::ptrdiff_t(i));
        }
    }
}

// Takes corners, not cells: Render asks for x up to mWidth and z up to mHeight, one past the last
// cell each way.
float SectorLayers::GetCornerHeight(unsigned x, unsigned z) const
{
    return mTerrain != nullptr ? mTerrain->GetHeight(x, z) : 0.0f;
}

// Draws in two passes: filled cells, with one walk of the whole grid per table entry, then white
// lines between cells of different value. A cell whose value has no entry gets no fill.
void SectorLayers::Render(GraphicsPrimitiveDrawer& drawer) const
{
    if (gEngine == nullptr || !IsInitialized())
    {
        return;
    }
    const SectorDataManager& sectors = gEngine->GetSectorDataManager();
    const int layer = sectors.GetCurrentLayer();
    if (!IsLayer(layer))
    {
        return;
    }
    Region* region = mTerrain != nullptr ? mTerrain->GetRegion() : nullptr;
    if (region == nullptr && mGrid != nullptr)
    {
        region = mGrid->GetRegion();
    }
    drawer.SetRegion(region);
    const IntVec3 offset = region != nullptr ? region->GetOffsetFromWorld() : IntVec3();
    if (const GraphicsEngine* graphics = gEngine->GetGraphicsEngine())
    {
        drawer.SetShader(graphics->GetOverlayShader());
    }
    const auto corner = [this](unsigned x, unsigned z, float lift)
    { return Vec3(float(x), GetCornerHeight(x, z) + lift, float(z)); };

    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    const uint8_t* cells = mGrids[layer].get();
    // A row of no cells has nothing to walk along its other side.
    const bool hasCells = mWidth != 0 && mHeight != 0;
    int vertices = 0;
    for (const ValueEntry& entry : mValueTables[size_t(layer)])
    {
        const Color alpha = sectors.GetRenderColorAlpha(unsigned(layer), entry.id);
        const Color omega = sectors.GetRenderColorOmega(unsigned(layer), entry.id);
        for (unsigned x = 0; hasCells && x < mWidth; ++x)
        {
            for (unsigned z = 0; z < mHeight; ++z)
            {
                if (cells[x + size_t(z) * mWidth] != entry.value)
                {
                    continue;
                }
                // World-aligned squares: C++ division truncates toward zero, as the editor's
                // checkerboard always has.
                const bool evenX = ((offset.x + int(x)) / kCheckerSize) % 2 == 0;
                // Truncation makes the square around world 0 nine units wide, as -4 to 4 all
                // divide to 0. Comparing with 0 also suits negative odd squares, whose remainder
                // is -1.
                const bool evenZ = ((offset.z + int(z)) / kCheckerSize) % 2 == 0;
                // At offset 0, cell (7, 3) is in squares 1 and 0, one odd and one even, so it gets
                // omega; cell (7, 8) is in squares 1 and 1 and gets alpha.
                drawer.SetColor(evenX == evenZ ? alpha : omega);
                // Two triangles that share the diagonal from (x, z + 1) to (x + 1, z).
                for (const auto& [cx, cz] :
                     {std::pair{x, z + 1}, std::pair{x + 1, z + 1}, std::pair{x + 1, z}, std::pair{x, z + 1},
                      std::pair{x + 1, z}, std::pair{x, z}})
                {
                    drawer.SetVertex(corner(cx, cz, kOverlayLift));
                }
                vertices += 6;
                // Tested only after a whole cell, so no triangle is split: 150 cells make 900
                // vertices and stay, the 151st makes 906 and flushes.
                if (vertices > kOverlayFlushVertices)
                {
                    drawer.Flush();
                    vertices = 0;
                }
            }
        }
        drawer.Flush();
    }

    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    drawer.SetColor(Color(1, 1, 1, 1));
    int lineVertices = 0;
    const auto line = [&](unsigned x0, unsigned z0, unsigned x1, unsigned z1)
    {
        drawer.SetVertex(corner(x0, z0, kBorderLift));
        drawer.SetVertex(corner(x1, z1, kBorderLift));
        lineVertices += 2;
        if (lineVertices > kOverlayFlushVertices)
        {
            drawer.Flush();
            drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
            lineVertices = 0;
        }
    };
    for (unsigned j = 1; hasCells && j < mWidth; ++j)
    {
        for (unsigned k = 1; k < mHeight; ++k)
        {
            // Each cell is compared with its next neighbour in x and in z, and the line runs along
            // their shared edge. For j = 3 and k = 6, cells (2, 5) and (3, 5) differing gives the
            // line from (3, 5) to (3, 6).
            const uint8_t here = cells[(j - 1) + size_t(k - 1) * mWidth];
            if (here != cells[j + size_t(k - 1) * mWidth])
            {
                line(j, k - 1, j, k);
            }
            if (here != cells[(j - 1) + size_t(k) * mWidth])
            {
                line(j - 1, k, j, k);
            }
        }
    }
    drawer.Flush();
}

// Tables and sizes are checked before any member changes, so a refused block leaves the old
// painting. The one later failure is Initialize running out of memory, which leaves no grids.
bool SectorLayers::Load(BinaryReader& reader)
{
    if (reader.GetRemaining() < 8 || reader.ReadUInt32() != kSectorBlockVersion)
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
        // Multiplied in 64 bits, because 252645136 entries of 17 bytes would wrap to 16 in 32 bits
        // and pass. The test also keeps resize from allocating more entries than the block can
        // hold.
        if (uint64_t(entries) * kEntrySize > reader.GetRemaining())
        {
            LogRelease(kLogError, "SectorLayers: %u entries run past the block", entries);
            return false;
        }
        if (layer >= kNumLayers)
        {
            // Entries of layers beyond kNumLayers are not kept but must still be stepped over, or
            // the next count would be read from the middle of them.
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
    // The sizes Initialize takes, checked before anything changes.
    if (!IsGridSize(width, height))
    {
        LogRelease(kLogError, "SectorLayers: refusing a block of %u x %u cells", width, height);
        return false;
    }
    // Counts the bytes of every layer in the block, kept or not, since the copy below moves its
    // cursor past all of them without further checks.
    if (cells * uint64_t(layers) > reader.GetRemaining())
    {
        LogRelease(kLogError, "SectorLayers: %u x %u cells of %d layers run past the block", width, height,
                   layers);
        return false;
    }
    if (!IsInitialized() || width != mWidth || height != mHeight)
    {
        Initialize(int(width), int(height));
        if (!IsInitialized())
        {
            return false;
        }
    }
    for (size_t layer = 0; layer < tables.size(); ++layer)
    {
        mValueTables[layer] = std::move(tables[layer]);
    }
    const int kept = std::min(layers, kNumLayers);
    mLayersReadOver = layers - kept;
    // The stream runs through z within x and holds one byte per layer for each cell, while the
    // grids run through x within z. At height 3, cell (2, 1) is the stream's cell 2 * 3 + 1 = 7,
    // so its bytes start at 7 * layers.
    const uint8_t* cursor = reader.GetCursor();
    // A row of no cells has nothing to walk along its other side.
    for (uint32_t x = 0; cells != 0 && x < width; ++x)
    {
        for (uint32_t z = 0; z < height; ++z)
        {
            const size_t cell = size_t(x) + size_t(z) * width;
            for (int layer = 0; layer < kept; ++layer)
            {
                mGrids[layer][cell] = cursor[layer];
            }
            // Steps by the block's own layer count, not by kept, which passes over the bytes of
            // layers not held.
            cursor += layers;
        }
    }
    // The copy read through the cursor without moving the reader, so the reader is moved past the
    // cells here for whatever follows.
    reader.Skip(uint32_t(cells * uint64_t(layers)));
    return true;
}

void SectorLayers::Save(BinaryWriter& writer) const
{
    writer.WriteUInt32(kSectorBlockVersion);
    // Equals kNumLayers, which is also the number of bytes written per cell below; Load relies on
    // the two agreeing.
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
    // A grid of no cells writes none, however wide its one side.
    if (!IsInitialized() || mWidth == 0 || mHeight == 0)
    {
        return;
    }
    // Holds one x column at a time, ordered by z and then by layer as Load expects, so each column
    // goes out in a single write.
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
