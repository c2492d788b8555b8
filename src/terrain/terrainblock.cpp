/*
 * Places one block of a terrain, bounds it, tests rays against it and keeps its layer list and
 * grass. The steps build on each other: Set gives the block its place, ComputeBounds turns that
 * into a box, and OnLayersChanged collects the layers found in that box. A layer change drops the
 * grass and marks the cell lists stale, and PrepareForRender brings both back before a draw. Drawn
 * cells and grass blocks are both found through a layer's position in the layer list, so the three
 * have to stay in step.
 */
#include "terrain/terrainblock.h"

#include "engine/engine.h"
#include "engine/math/ray.h"
#include "render/graphicsengine.h"
#include "terrain/terrainbase.h"
#include "terrain/terraintype.h"

#include <algorithm>
#include <limits>

namespace GAME
{

GAME_RTTI_DEFINE_ROOT(TerrainObject)
GAME_RTTI_DEFINE(TerrainBlock, TerrainObject)

TerrainObject::TerrainObject() : mLastUsedFrame(gEngine != nullptr ? int(gEngine->GetFrameCount()) : 0) {}

TerrainObject::~TerrainObject() = default;

void TerrainObject::GetIntersection(const Ray&, Intersection& out, PhysicsSurface, bool)
{
    out.distance = std::numeric_limits<float>::infinity();
}

TerrainBlock::TerrainBlock() = default;
TerrainBlock::~TerrainBlock()
{
    // The terrain goes along because grass geometry returns to its cache; it is null if Set was
    // never called.
    DestroyGrass(mTerrain);
}

void TerrainBlock::Set(TerrainBase* terrain, unsigned blockX, unsigned blockZ, unsigned samplesX,
                       unsigned samplesZ)
{
    mTerrain = terrain;
    mBlockX = blockX;
    mBlockZ = blockZ;
    mSamplesX = samplesX;
    mSamplesZ = samplesZ;
}

void TerrainBlock::ComputeBounds(const TerrainBase* terrain)
{
    // Starting from an inverted range lets the first sample set both ends. A block with no samples
    // would keep the infinities, hence the reset to 0 below.
    float low = std::numeric_limits<float>::infinity();
    float high = -low;
    for (unsigned z = 0; z < mSamplesZ; ++z)
    {
        for (unsigned x = 0; x < mSamplesX; ++x)
        {
            // A sample on the grid: its height as stored, without the interpolation.
            const float h = terrain->GetHeight(9 * mBlockX + x, 9 * mBlockZ + z);
            low = std::min(low, h);
            high = std::max(high, h);
        }
    }
    if (mSamplesX == 0 || mSamplesZ == 0)
    {
        low = high = 0.0f;
    }
    const Vec3 corner(float(9 * mBlockX), low, float(9 * mBlockZ));
    // Samples count points, not cells: block 1 with 10 samples starts at x = 9 and ends at 9 + 10
    // - 1 = 18, the first sample of block 2.
    mBox = ABBox::FromMinMax(
        corner, Vec3(corner.x + float(mSamplesX) - 1.0f, high, corner.z + float(mSamplesZ) - 1.0f));
}

void TerrainBlock::GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface, bool)
{
    // The terrain reports only hits nearer than the distance already in the result, so it must
    // start at infinity.
    out.distance = std::numeric_limits<float>::infinity();
    out.surface = kNoPhysicsSurface;
    // Fewer than two samples on a side make no cell, and the unsigned "- 2" below would wrap. The
    // box test spares the triangle walk for rays that miss the block.
    if (mTerrain == nullptr || mSamplesX < 2 || mSamplesZ < 2 ||
        mBox.GetIntersection(ray) == std::numeric_limits<float>::infinity())
    {
        return;
    }
    int cellX = 0;
    int cellZ = 0;
    // The cell bounds are inclusive: block 1 with 10 samples covers cells 9 to 9 + 10 - 2 = 17.
    mTerrain->GetIntersection(ray, int(9 * mBlockX), int(9 * mBlockZ), int(9 * mBlockX + mSamplesX - 2),
                              int(9 * mBlockZ + mSamplesZ - 2), out, cellX, cellZ);
    if (out.distance == std::numeric_limits<float>::infinity())
    {
        return;
    }
    out.surface = LayerSurface(cellX, cellZ);
    out.point = ray.origin + ray.direction * out.distance;
}

PhysicsSurface TerrainBlock::LayerSurface(int cellX, int cellZ) const
{
    if (mLayers.empty())
    {
        return kNoPhysicsSurface;
    }
    // Each layer covers what its opacity takes of what the layers above leave; the walk from the
    // top stops once nothing below could outweigh the best.
    unsigned best = mLayers.front();
    float bestWeight = 0.0f;
    float weight = 0.0f;
    // With two layers, an upper opacity of 102 weighs 0.4 and a full layer beneath weighs 0.6 and
    // wins. At 204 the upper one weighs 0.8, more than the 0.2 left, and the walk stops. The
    // strict comparison keeps the upper layer on a tie, and if every weight is 0 the lowest listed
    // layer stands.
    for (size_t i = mLayers.size(); i-- > 0;)
    {
        if (bestWeight > 1.0f - weight)
        {
            break;
        }
        weight = float(mTerrain->GetLayerOpacity(mLayers[i], unsigned(cellX), unsigned(cellZ))) / 255.0f *
                 (1.0f - weight);
        if (weight > bestWeight)
        {
            best = mLayers[i];
            bestWeight = weight;
        }
    }
    const TerrainType* type = mTerrain->GetLayerTerrainType(best);
    return type != nullptr ? type->GetSurface() : kNoPhysicsSurface;
}

void TerrainBlock::PreLoad(bool withRenderData)
{
    TerrainObject::PreLoad(withRenderData);
    if (mTerrain == nullptr)
    {
        return;
    }
    for (unsigned layer : mLayers)
    {
        if (TerrainType* type = mTerrain->GetLayerTerrainType(layer))
        {
            type->PreLoad(withRenderData);
        }
    }
}

void TerrainBlock::OnLayersChanged()
{
    DestroyGrass(mTerrain);
    // The terrain appends to the list, so the old layers must go first. The query uses the stored
    // box, which must already match the block's place.
    mLayers.clear();
    mDrawnCellsStale = true;
    if (mTerrain != nullptr)
    {
        mTerrain->GetLayersInBox(mLayers, GetBoundingBox());
    }
}

void TerrainBlock::ListDrawnCells()
{
    mDrawnCells.clear();
    for (unsigned layer : mLayers)
    {
        mDrawnCells.push_back(
            ListCells([this, layer](unsigned x, unsigned z) { return mTerrain->IsLayerDrawn(layer, x, z); }));
    }
    mDrawnCellsStale = false;
}

size_t TerrainBlock::FindLayer(unsigned layer) const
{
    // The list is in increasing order, so the search ends at the first larger layer: looking for 3
    // in {0, 2, 5} stops at 5 and returns the count, 3.
    for (size_t i = 0; i < mLayers.size() && mLayers[i] <= layer; ++i)
    {
        if (mLayers[i] == layer)
        {
            return i;
        }
    }
    return mLayers.size();
}

const TerrainBlock::CellRows* TerrainBlock::FindDrawnCells(unsigned layer) const
{
    const size_t i = FindLayer(layer);
    // After a listing there is one entry per layer, so the count returned for an unlisted layer
    // fails the bound check. The stale flag keeps old rows from being paired with a changed layer
    // list.
    return !mDrawnCellsStale && i < mDrawnCells.size() ? &mDrawnCells[i] : nullptr;
}

void TerrainBlock::PrepareForRender()
{
    if (mTerrain != nullptr)
    {
        // Being in the loaded set is what lets the terrain unload this block once it has gone
        // unused long enough.
        mTerrain->AddLoadedObject(this);
        if (mDrawnCellsStale)
        {
            ListDrawnCells();
        }
        const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
        if (graphics != nullptr && graphics->IsGrassEnabled())
        {
            CreateGrass(mTerrain, mLayers, int(mBlockX), int(mBlockZ), int(mSamplesX), int(mSamplesZ),
                        nullptr);
        }
    }
}

void TerrainBlock::Unload()
{
    // Layers and drawn cells survive, so the next PrepareForRender has only the grass to grow
    // again.
    DestroyGrass(mTerrain);
}

void TerrainBlock::OnHeightsChanged()
{
    // Only the grass is dropped here; the box changes through ComputeBounds.
    DestroyGrass(mTerrain);
}

void TerrainBlock::PreDeviceReset()
{
    DestroyGrass(mTerrain);
}

void TerrainBlock::Update(TerrainBase* terrain, int ms)
{
    // Grass is first grown in PrepareForRender, so a block that has none is left alone here.
    if (terrain == nullptr || !HasGrass())
    {
        return;
    }
    if (terrain->GetQuality() != GetGrassState())
    {
        DestroyGrass();
        CreateGrass(terrain, mLayers, int(mBlockX), int(mBlockZ), int(mSamplesX), int(mSamplesZ), nullptr);
    }
    // Runs after any regrowth, so the movement applies to the grass that will be drawn.
    UpdateOffsetField(*terrain, mLayers, ms, int(mSamplesX), int(mSamplesZ));
}

void TerrainBlock::AddDisturbance(const Vec3& position, const Vec3& direction, float radius, float strength,
                                  bool fallOff)
{
    // The class qualifier is needed: this class's own overloads hide those of the grass base,
    // which also takes the block's place and size.
    GrassObject::AddDisturbance(int(mBlockX), int(mBlockZ), int(mSamplesX), int(mSamplesZ), position,
                                direction, radius, strength, fallOff);
}

void TerrainBlock::AddDisturbance(float x, float y, float z, float radius, float strength, bool fallOff)
{
    GrassObject::AddDisturbance(int(mBlockX), int(mBlockZ), int(mSamplesX), int(mSamplesZ), Vec3(x, y, z),
                                radius, strength, fallOff);
}

void TerrainBlock::AddWind(const Vec3& position, const Vec3& direction, float radius, float strength,
                           bool fallOff)
{
    GrassObject::AddWind(int(mBlockX), int(mBlockZ), int(mSamplesX), int(mSamplesZ), position, direction,
                         radius, strength, fallOff);
}

const GrassObject::GrassBlock* TerrainBlock::FindGrassGeometry(unsigned layer) const
{
    const size_t i = FindLayer(layer);
    // Grass blocks follow the order of the layer list. The second bound covers a listed layer
    // while no grass is grown.
    return i < mLayers.size() && i < GetNumGrassBlocks() ? &GetGrassBlockByIndex(int(i)) : nullptr;
}

} // namespace GAME
