#include "terrain/terrain.h"

#include "engine/core/log.h"
#include "engine/math/intvec3.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filenamehash.h"
#include "nav/impassabledata.h"
#include "objects/objectmanager.h"
#include "terrain/terrainblock.h"
#include "terrain/terraingeometry.h"
#include "terrain/terrainrenderinterface.h"
#include "terrain/terrainrt.h"
#include "terrain/terraintype.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

// The editor form, little-endian: u32 W and H (samples a row, rows), u32 L, then L layers (u32
// name length, the name, and for every layer but the first one opacity byte a cell), W x H
// samples (f32 height, u32 invisible), W x H offsets (three f32) and one u32 impassable flag a
// cell. Cells are (W - 1) x (H - 1), row by row. Heights, bases and blend targets are held to the
// world's coordinate bound of 0 when read, and what is not a number (or a weight not finite) to
// the heights around it.

namespace
{

// The editor form's sizes are the run-time form's: a ground of any other size saves a level
// that cannot be read back.
bool IsStoredGrid(int64_t width, int64_t height)
{
    if (TerrainRT::IsGridSide(width) && TerrainRT::IsGridSide(height))
    {
        return true;
    }
    LogRelease(kLogError,
               "Editable ground: %lld x %lld samples is not a grid of 1 or 2^n + 1 up to %u a side",
               static_cast<long long>(width), static_cast<long long>(height), TerrainRT::kMaxSamplesPerSide);
    return false;
}

constexpr uint8_t kOpaque = 255;

} // namespace

Terrain::Terrain(Region* region) : TerrainBase(kTerrainEditable, region)
{
    OpenRenderSide();
}

Terrain::~Terrain()
{
    CloseRenderSide();
    DestroyLayers();
    DestroyMapGeometry();
}

unsigned Terrain::NumCells() const
{
    return GetNumXSamples() > 0 && GetNumYSamples() > 0 ? (GetNumXSamples() - 1) * (GetNumYSamples() - 1) : 0;
}

void Terrain::AllocateGrids(unsigned width, unsigned height)
{
    SetNumSamples(width, height);
    const size_t samples = size_t(width) * height;
    mHeights.assign(samples, 0.0f);
    mInvisible.assign(samples, 0);
    mOffsets.assign(samples, Offset{});
    mCells.assign(NumCells(), 0);
}

void Terrain::New(unsigned cellsX, unsigned cellsZ)
{
    Unload();
    AllocateGrids(cellsX + 1, cellsZ + 1);
    // Offsets, visibility and passability join with the editor's terrain editing.
    CreateRenderData();
    ConstructBlocks();
}

void Terrain::SetHeight(unsigned x, unsigned z, float height)
{
    if (x < GetNumXSamples() && z < GetNumYSamples())
    {
        SetOffset(x, z, Offset{height, 0.0f, 0.0f});
        mHeightDirty.AddRect(DirtyRect(int32_t(x), int32_t(z), 1, 1));
    }
}

void Terrain::SetLayerOpacity(unsigned layer, unsigned x, unsigned z, uint8_t opacity)
{
    const unsigned cellsX = GetNumXSamples() - 1;
    // The base layer is opaque everywhere and neither form stores its paint.
    if (layer > 0 && layer < mLayers.size() && GetNumXSamples() != 0 && x < cellsX &&
        z + 1 < GetNumYSamples())
    {
        mLayers[layer].opacity[size_t(z) * cellsX + x] = opacity;
        // A cell's coverage reads its eight neighbours' opacities too.
        mOpacityDirty.AddRect(DirtyRect(int32_t(x) - 1, int32_t(z) - 1, 3, 3));
    }
}

bool Terrain::IsImpassable(unsigned x, unsigned z) const
{
    const unsigned cellsX = GetNumXSamples() - 1;
    return GetNumXSamples() == 0 || x >= cellsX || z >= GetNumYSamples() - 1 || mCells[z * cellsX + x] != 0;
}

void Terrain::SetPassable(unsigned x, unsigned z, unsigned char mode)
{
    const unsigned cellsX = GetNumXSamples() - 1;
    if (mode != 0 && GetNumXSamples() != 0 && x < cellsX && z < GetNumYSamples() - 1)
    {
        mCells[z * cellsX + x] = mode == 1 ? 0 : 1;
    }
}

void Terrain::SetImpassableData(const ImpassableData& data)
{
    if (!data.HasBeenLoadedOrPrimed() || GetNumXSamples() == 0 || GetNumYSamples() == 0)
    {
        return;
    }
    const unsigned cellsX = GetNumXSamples() - 1;
    for (unsigned z = 0; z + 1 < GetNumYSamples(); ++z)
    {
        for (unsigned x = 0; x < cellsX; ++x)
        {
            mCells[z * cellsX + x] = data.GetImpassable(int(x), int(z)) ? 1 : 0;
        }
    }
}

void Terrain::ProcessDirtyRects()
{
    ProcessDirtyOpacityRects();
    if (mHeightDirty.GetNumRects() == 0)
    {
        return;
    }
    for (int i = 0; i < mHeightDirty.GetNumRects(); ++i)
    {
        UpdateHeightMap(mHeightDirty.GetRect(i));
    }
    UpdateVertexBuffer(mHeightDirty);
    // Each rectangle on its own: two distant edits leave the ground between them alone. The
    // margin reaches the objects whose normals or grass read the edited samples.
    mem::vector<TerrainObject*> touched;
    GetObjectsInDirtySet(touched, mHeightDirty, kHeightEditMargin);
    mHeightDirty.Clear();
    for (TerrainObject* object : touched)
    {
        object->OnHeightsChanged();
    }
    // The object space prunes its ray and frustum walks by node boxes: a block whose heights
    // moved is placed again, or raised ground is missed.
    for (TerrainObject* object : touched)
    {
        if (auto* block = DynamicCast<TerrainBlock>(object))
        {
            block->Unload();
            block->ComputeBounds(this);
            UpdateObjectInSpace(block);
        }
    }
}

void Terrain::ProcessDirtyOpacityRects()
{
    if (mOpacityDirty.GetNumRects() == 0)
    {
        return;
    }
    for (int i = 0; i < mOpacityDirty.GetNumRects(); ++i)
    {
        const DirtyRect& r = mOpacityDirty.GetRect(i);
        UpdateVisibilityMap(r.x, r.y, r.width, r.height);
    }
    NotifyLayersChanged(mOpacityDirty);
    mOpacityDirty.Clear();
}

void Terrain::GetObjectsInDirtySet(mem::vector<TerrainObject*>& out, const DirtyRectSet& set,
                                   int margin) const
{
    // The space's whole height, so only x and z choose.
    const ABBox root = GetBoundingBox();
    for (int i = 0; i < set.GetNumRects(); ++i)
    {
        const DirtyRect& r = set.GetRect(i);
        const Vec3 half(float(r.width) * 0.5f + float(margin), root.halfExtents.y,
                        float(r.height) * 0.5f + float(margin));
        GetObjectsInBox(out, ABBox(Vec3(float(r.x) + float(r.width) * 0.5f, root.center.y,
                                        float(r.y) + float(r.height) * 0.5f),
                                   half));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void Terrain::GetBlocksInDirtySet(const DirtyRectSet& set, mem::vector<int>& out) const
{
    // Blocks advance by nine samples and share their edges, so a rectangle starting on a
    // block's first row or column reaches the block before it too.
    const int64_t blocksX = NumXBlocks();
    const int64_t blocksZ = NumYBlocks();
    for (int i = 0; i < set.GetNumRects(); ++i)
    {
        const DirtyRect& r = set.GetRect(i);
        const int64_t z0 = r.y > 0 ? (int64_t(r.y) - 1) / 9 : 0;
        const int64_t z1 = std::min((int64_t(r.height) + r.y + 8) / 9, blocksZ - 1);
        const int64_t x0 = r.x > 0 ? (int64_t(r.x) - 1) / 9 : 0;
        const int64_t x1 = std::min((int64_t(r.width) + r.x + 8) / 9, blocksX - 1);
        for (int64_t bz = z0; bz <= z1; ++bz)
        {
            for (int64_t bx = x0; bx <= x1; ++bx)
            {
                const int index = int(bx + bz * blocksX);
                if (std::find(out.begin(), out.end(), index) == out.end())
                {
                    out.push_back(index);
                }
            }
        }
    }
}

void Terrain::SetNumXSamples(int count)
{
    Resize(count, GetNumYSamples() > 0 ? int(GetNumYSamples()) : 1);
}

void Terrain::SetNumYSamples(int count)
{
    Resize(GetNumXSamples() > 0 ? int(GetNumXSamples()) : 1, count);
}

namespace
{

// The grid cut to the new size, row by row: what both sizes share kept, the rest filled.
template <class T, class Fill>
void Recut(std::vector<T>& grid, unsigned oldWidth, unsigned oldHeight, unsigned width, unsigned height,
           const Fill& fill)
{
    std::vector<T> cut(size_t(width) * height, fill);
    for (unsigned z = 0; z < std::min(oldHeight, height); ++z)
    {
        for (unsigned x = 0; x < std::min(oldWidth, width); ++x)
        {
            cut[size_t(z) * width + x] = grid[size_t(z) * oldWidth + x];
        }
    }
    grid.swap(cut);
}

} // namespace

void Terrain::Resize(int width, int height)
{
    if (!IsStoredGrid(width, height))
    {
        return;
    }
    const unsigned oldWidth = GetNumXSamples();
    const unsigned oldHeight = GetNumYSamples();
    if (unsigned(width) == oldWidth && unsigned(height) == oldHeight)
    {
        return;
    }
    const unsigned w = unsigned(width);
    const unsigned h = unsigned(height);
    Recut(mHeights, oldWidth, oldHeight, w, h, 0.0f);
    Recut(mInvisible, oldWidth, oldHeight, w, h, uint8_t(0));
    Recut(mOffsets, oldWidth, oldHeight, w, h, Offset{});
    const unsigned oldCellsX = oldWidth > 0 ? oldWidth - 1 : 0;
    const unsigned oldCellsZ = oldHeight > 0 ? oldHeight - 1 : 0;
    Recut(mCells, oldCellsX, oldCellsZ, w - 1, h - 1, uint8_t(0));
    for (size_t i = 0; i < mLayers.size(); ++i)
    {
        TerrainLayer& layer = mLayers[i];
        Recut(layer.opacity, oldCellsX, oldCellsZ, w - 1, h - 1, i == 0 ? kOpaque : uint8_t(0));
        layer.coverage.assign(size_t(w - 1) * (h - 1), kCoverageHidden);
        // The opacity texture has the old size.
        DestroyLayerDeviceData(layer);
    }
    SetNumSamples(w, h);
    for (unsigned i = 0; i < mLayers.size(); ++i)
    {
        CreateLayerDeviceData(i);
    }
    UpdateWholeVisibilityMap();
    mHeightDirty.Clear();
    mOpacityDirty.Clear();
    CreateMapGeometry();
    ConstructBlocks();
}

void Terrain::GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out, int& cellX,
                              int& cellZ) const
{
    IntersectCells(ray, x0, z0, x1, z1, out, cellX, cellZ);
}

void Terrain::Unload()
{
    TerrainBase::Unload();
    DestroyLayers();
    DestroyRenderData();
    mHeightDirty.Clear();
    mOpacityDirty.Clear();
    mHeights.clear();
    mInvisible.clear();
    mOffsets.clear();
    mCells.clear();
}

void Terrain::DestroyLayers()
{
    for (TerrainLayer& layer : mLayers)
    {
        DestroyLayerDeviceData(layer);
        if (layer.type != nullptr)
        {
            ObjectManager::Get()->DestroyObject(layer.type);
        }
    }
    mLayers.clear();
}

bool Terrain::Load(BinaryReader& reader, int)
{
    Unload();
    mLayersLeftOut = 0;
    if (reader.GetRemaining() < 12)
    {
        LogRelease(kLogError, "Editable ground: %u bytes cannot hold its sizes", reader.GetRemaining());
        return false;
    }
    const uint32_t width = reader.ReadUInt32();
    const uint32_t height = reader.ReadUInt32();
    if (!IsStoredGrid(width, height))
    {
        return false;
    }
    const uint64_t samples = uint64_t(width) * height;
    const uint64_t cells = uint64_t(width - 1) * (height - 1);
    const uint32_t layerCount = reader.ReadUInt32();
    // Every layer takes at least its name's length word; the grids close the form.
    const uint64_t gridBytes = samples * (8 + 12) + cells * 4;
    if (uint64_t(layerCount) * 4 + gridBytes > reader.GetRemaining())
    {
        LogRelease(kLogError,
                   "Editable ground: %u x %u samples of %u layers need more than the %u bytes left", width,
                   height, layerCount, reader.GetRemaining());
        return false;
    }
    AllocateGrids(width, height);
    std::vector<uint8_t> opacity(static_cast<size_t>(cells));
    for (uint32_t i = 0; i < layerCount; ++i)
    {
        std::string name;
        if (!reader.ReadString(name))
        {
            // Reading on would take the name's bytes for opacities.
            LogRelease(kLogError, "Editable ground: the name of layer %u of %u cannot be read", i,
                       layerCount);
            Unload();
            return false;
        }
        if (!name.empty() && name[0] == '\\')
        {
            name.erase(0, 1);
        }
        if (i > 0 && cells + gridBytes > reader.GetRemaining())
        {
            LogRelease(kLogError, "Editable ground: layer %u needs %llu opacity bytes, but %u are left", i,
                       static_cast<unsigned long long>(cells), reader.GetRemaining());
            Unload();
            return false;
        }
        if (i > 0)
        {
            reader.ReadBytes(opacity.data(), uint32_t(cells));
        }
        // A refused layer (a type already present) is skipped with its opacities.
        if (!InternalAddLayer(name, i > 0 ? opacity.data() : nullptr, true))
        {
            ++mLayersLeftOut;
        }
    }
    UpdateWholeVisibilityMap();
    if (gridBytes > reader.GetRemaining())
    {
        LogRelease(kLogError, "Editable ground: its samples need %llu bytes, but %u are left",
                   static_cast<unsigned long long>(gridBytes), reader.GetRemaining());
        Unload();
        return false;
    }
    for (size_t sample = 0; sample < samples; ++sample)
    {
        mHeights[sample] = reader.ReadFloat();
        mInvisible[sample] = reader.ReadUInt32() != 0 ? 1 : 0;
    }
    for (Offset& offset : mOffsets)
    {
        offset.base = reader.ReadFloat();
        offset.second = reader.ReadFloat();
        offset.weight = reader.ReadFloat();
    }
    for (uint8_t& cell : mCells)
    {
        cell = reader.ReadUInt32() != 0 ? 1 : 0;
    }
    // Heights past the bound are held to it, as the height setters hold them. A height that is not
    // a number takes its neighbours' height; a base or blend target that is not one takes the
    // sample's height, and a weight that is not finite none of the blend, so the sample blends to
    // where it stands: one bad sample costs only itself.
    HeldHeights held;
    for (size_t sample = 0; sample < samples; ++sample)
    {
        Offset& offset = mOffsets[sample];
        if (std::isnan(mHeights[sample]) || std::isnan(offset.base) || std::isnan(offset.second) ||
            !std::isfinite(offset.weight))
        {
            held.CountUnknown(sample);
        }
        held.Hold(mHeights[sample], sample);
        held.Hold(offset.base, sample);
        held.Hold(offset.second, sample);
    }
    HeldHeights::HoldUnknown(mHeights, width);
    for (size_t sample = 0; sample < samples; ++sample)
    {
        Offset& offset = mOffsets[sample];
        if (std::isnan(offset.base) || std::isnan(offset.second) || !std::isfinite(offset.weight))
        {
            offset.base = std::isnan(offset.base) ? mHeights[sample] : offset.base;
            offset.second = std::isnan(offset.second) ? mHeights[sample] : offset.second;
            offset.weight = std::isfinite(offset.weight) ? offset.weight : 0.0f;
        }
    }
    held.Log("Editable ground", width);
    CreateRenderData();
    ConstructBlocks();
    return true;
}

void Terrain::Save(BinaryWriter& writer) const
{
    writer.WriteUInt32(GetNumXSamples());
    writer.WriteUInt32(GetNumYSamples());
    writer.WriteUInt32(uint32_t(mLayers.size()));
    for (size_t i = 0; i < mLayers.size(); ++i)
    {
        // The reader drops one leading backslash, so a name that starts with one gets another.
        const std::string name = GetLayerName(i);
        writer.WriteString(!name.empty() && name[0] == '\\' ? "\\" + name : name);
        if (i > 0)
        {
            writer.WriteBytes(mLayers[i].opacity.data(), int(mLayers[i].opacity.size()));
        }
    }
    for (size_t sample = 0; sample < mHeights.size(); ++sample)
    {
        writer.WriteFloat(mHeights[sample]);
        writer.WriteUInt32(mInvisible[sample] != 0 ? 1 : 0);
    }
    for (const Offset& offset : mOffsets)
    {
        writer.WriteFloat(offset.base);
        writer.WriteFloat(offset.second);
        writer.WriteFloat(offset.weight);
    }
    for (uint8_t cell : mCells)
    {
        writer.WriteUInt32(cell != 0 ? 1 : 0);
    }
}

void Terrain::SaveRunTimeFormat(BinaryWriter& writer) const
{
    const unsigned width = GetNumXSamples();
    const unsigned height = GetNumYSamples();
    const uint32_t layers = uint32_t(mLayers.size());
    TerrainRT::WriteHeaderAndHeights(writer, layers, width, height, mHeights);
    // A ground one sample wide or deep has no cells whose coverage a mask could read.
    const bool hasCells = width > 1 && height > 1;
    std::vector<uint8_t> mask(layers / 8 + 1);
    for (unsigned z = 0; z < height; ++z)
    {
        for (unsigned x = 0; x < width; ++x)
        {
            std::fill(mask.begin(), mask.end(), 0);
            const size_t cell =
                hasCells ? size_t(std::min(z, height - 2)) * (width - 1) + std::min(x, width - 2) : 0;
            for (uint32_t k = 0; hasCells && k < layers; ++k)
            {
                const int32_t state = mLayers[k].coverage[cell];
                const uint32_t bit = k + 1;
                if (state == kCoverageOpaque)
                {
                    // Everything below an opaque layer is hidden by it.
                    std::fill(mask.begin(), mask.begin() + bit / 8, 0);
                    mask[bit / 8] &= uint8_t(~((1u << (bit % 8)) - 1));
                }
                if (state == kCoveragePartial || state == kCoverageOpaque)
                {
                    mask[bit / 8] |= uint8_t(1u << (bit % 8));
                }
            }
            if (mInvisible[size_t(z) * width + x] == 0)
            {
                mask[0] |= 1;
            }
            writer.WriteBytes(mask.data(), int(mask.size()));
        }
    }
    for (uint32_t k = 0; k < layers; ++k)
    {
        writer.WriteString(GetLayerName(k));
        if (k > 0)
        {
            writer.WriteBytes(mLayers[k].opacity.data(), int(mLayers[k].opacity.size()));
        }
    }
    // The run-time form stores no terrain objects.
    writer.WriteUInt32(0);
}

bool Terrain::InternalAddLayer(const std::string& typeFile, const uint8_t* opacity, bool keepUnmade)
{
    TerrainType* type =
        typeFile.empty() ? nullptr : ObjectManager::Get()->CreateObjectFromFile<TerrainType>(typeFile);
    if (type == nullptr && !keepUnmade)
    {
        return false;
    }
    const std::string name = type != nullptr ? std::string(type->GetObjectName()) : typeFile;
    if (RefuseLayerType(name, mLayers.size()))
    {
        if (type != nullptr)
        {
            ObjectManager::Get()->DestroyObject(type);
        }
        return false;
    }
    TerrainLayer layer;
    layer.type = type;
    layer.name = typeFile;
    const size_t cells = NumCells();
    if (opacity != nullptr)
    {
        layer.opacity.assign(opacity, opacity + cells);
    }
    else
    {
        layer.opacity.assign(cells, mLayers.empty() ? kOpaque : 0);
    }
    layer.coverage.assign(cells, mLayers.empty() ? -1 : kCoverageHidden);
    mLayers.push_back(std::move(layer));
    if (type != nullptr)
    {
        type->LoadTextures();
    }
    CreateLayerDeviceData(unsigned(mLayers.size() - 1));
    return true;
}

bool Terrain::AddLayer(const std::string& typeFile)
{
    if (!InternalAddLayer(typeFile, nullptr, false))
    {
        return false;
    }
    UpdateWholeVisibilityMap();
    if (mLayers.size() == 1)
    {
        NotifyLayersChanged();
    }
    return true;
}

bool Terrain::SetLayerTerrainType(unsigned layer, const char* typeFile)
{
    if (layer >= mLayers.size() || typeFile == nullptr || *typeFile == '\0' ||
        RefuseLayerType(typeFile, layer))
    {
        return false;
    }
    TerrainType* type = ObjectManager::Get()->CreateObjectFromFile<TerrainType>(typeFile);
    if (type == nullptr)
    {
        return false;
    }
    TerrainLayer& target = mLayers[layer];
    if (target.type != nullptr)
    {
        ObjectManager::Get()->DestroyObject(target.type);
    }
    target.type = type;
    target.name = typeFile;
    type->LoadTextures();
    // The old type's clutter mesh would otherwise keep drawing under the new type's grass.
    CreateClutterIndexBuffer(layer);
    NotifyLayersChanged();
    return true;
}

std::string Terrain::GetLayerName(size_t layer) const
{
    const TerrainLayer& held = mLayers[layer];
    return held.type != nullptr ? std::string(held.type->GetObjectName()) : held.name;
}

bool Terrain::RefuseLayerType(const std::string& name, size_t layer) const
{
    if (name.empty())
    {
        return false;
    }
    // Both forms store a layer by its record name alone, and the reader keeps the first of two
    // that name one record: a second would be lost with its paint.
    for (size_t other = 0; other < mLayers.size(); ++other)
    {
        if (other != layer && FileNameEqual()(GetLayerName(other), name))
        {
            LogRelease(kLogError,
                       "Editable ground: layer %zu already has the type '%s'; a second layer of it would not "
                       "load back",
                       other, name.c_str());
            return true;
        }
    }
    return false;
}

void Terrain::MoveUpLayer(unsigned layer)
{
    if (layer > 0 && layer < mLayers.size())
    {
        std::swap(mLayers[layer], mLayers[layer - 1]);
        UpdateWholeVisibilityMap();
        NotifyLayersChanged();
    }
}

void Terrain::MoveDownLayer(unsigned layer)
{
    if (layer + 1 < mLayers.size())
    {
        MoveUpLayer(layer + 1);
    }
}

void Terrain::DeleteLayer(unsigned layer)
{
    if (layer >= mLayers.size())
    {
        return;
    }
    DestroyLayerDeviceData(mLayers[layer]);
    if (mLayers[layer].type != nullptr)
    {
        ObjectManager::Get()->DestroyObject(mLayers[layer].type);
    }
    mLayers.erase(mLayers.begin() + layer);
    if (layer == 0 && !mLayers.empty())
    {
        std::fill(mLayers[0].opacity.begin(), mLayers[0].opacity.end(), kOpaque);
        UpdateLayerOpacity(0);
    }
    UpdateWholeVisibilityMap();
    NotifyLayersChanged();
}

TerrainType* Terrain::GetLayerTerrainType(unsigned layer)
{
    return layer < mLayers.size() ? mLayers[layer].type : nullptr;
}

const TerrainType* Terrain::GetLayerTerrainType(unsigned layer) const
{
    return layer < mLayers.size() ? mLayers[layer].type : nullptr;
}

uint8_t Terrain::GetLayerOpacity(unsigned layer, unsigned x, unsigned z) const
{
    const unsigned cellsX = GetNumXSamples() - 1;
    if (layer >= mLayers.size() || GetNumXSamples() == 0 || x >= cellsX || z + 1 >= GetNumYSamples())
    {
        return 0;
    }
    return mLayers[layer].opacity[size_t(z) * cellsX + x];
}

void Terrain::UpdateWholeVisibilityMap()
{
    if (NumCells() > 0)
    {
        UpdateVisibilityMap(0, 0, int(GetNumXSamples() - 1), int(GetNumYSamples() - 1));
    }
}

void Terrain::UpdateVisibilityMap(int x0, int z0, int width, int height)
{
    const int cellsX = int(GetNumXSamples()) - 1;
    const int cellsZ = int(GetNumYSamples()) - 1;
    const int x1 = std::min(x0 + width, cellsX);
    const int z1 = std::min(z0 + height, cellsZ);
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    const int top = int(mLayers.size()) - 1;
    for (int k = top; k >= 0; --k)
    {
        TerrainLayer& layer = mLayers[size_t(k)];
        for (int z = z0; z < z1; ++z)
        {
            for (int x = x0; x < x1; ++x)
            {
                const size_t cell = size_t(z) * size_t(cellsX) + size_t(x);
                const int32_t above = k < top ? mLayers[size_t(k) + 1].coverage[cell] : -1;
                const bool coveredAbove = above == kCoverageHidden || above == kCoverageOpaque;
                if (k == 0)
                {
                    layer.coverage[cell] = coveredAbove ? kCoverageHidden : kCoverageOpaque;
                    continue;
                }
                if (coveredAbove)
                {
                    layer.coverage[cell] = kCoverageHidden;
                    continue;
                }
                int low = 255;
                int high = 0;
                for (int nz = std::max(z - 1, 0); nz <= std::min(z + 1, cellsZ - 1); ++nz)
                {
                    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, cellsX - 1); ++nx)
                    {
                        const int value = layer.opacity[size_t(nz) * size_t(cellsX) + size_t(nx)];
                        low = std::min(low, value);
                        high = std::max(high, value);
                    }
                }
                layer.coverage[cell] = low >= 250 ? kCoverageOpaque
                                       : high > 5 ? kCoveragePartial
                                                  : kCoverageClear;
            }
        }
    }
}

bool Terrain::IsInvisible(int x, int z) const
{
    const int width = int(GetNumXSamples());
    return x >= 0 && z >= 0 && x < width && z < int(GetNumYSamples()) &&
           mInvisible[size_t(z) * size_t(width) + size_t(x)] != 0;
}

void Terrain::SetInvisible(unsigned x, unsigned z, bool invisible)
{
    if (x < GetNumXSamples() && z < GetNumYSamples())
    {
        mInvisible[size_t(z) * GetNumXSamples() + x] = invisible ? 1 : 0;
        // The sample decides only whether its own cell is drawn.
        if (TerrainBlock* block = GetBlock(x / 9, z / 9))
        {
            block->OnVisibilityChanged();
        }
    }
}

void Terrain::GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces,
                              const IntVec3& offset) const
{
    TerrainGeometryFaces(*this, box, faces, offset);
}

void Terrain::GeometryBusStop(const ABBox& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                              mem::vector<GeometryBusAdvanced::Face>& faces, const IntVec3& offset,
                              float) const
{
    TerrainGeometryMesh(*this, box, vertices, faces, offset);
}

} // namespace GAME
