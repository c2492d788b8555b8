/*
 * Reads a height-field ground from its binary form and answers height, layer and geometry queries
 * from it. Load checks sizes against the bytes left before filling the arrays and ends by
 * constructing the blocks; a refusal empties the ground again through Unload. LoadRenderData comes
 * afterwards and needs a device, and the flag it sets decides whether PostDeviceReset rebuilds the
 * textures and map geometry. Heights, masks and opacities stay in memory across a reset, so that
 * device data is remade without reading the form again.
 */
#include "terrain/terrainrt.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "mesh/graphicsmesh.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "terrain/terraingeometry.h"
#include "terrain/terrainrenderinterface.h"
#include "terrain/terraintype.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME
{

namespace
{

constexpr uint32_t kHeaderBytes = 32;
// The side of the all-opaque texture a layer without opacity bytes draws with.
constexpr unsigned kOpaqueTextureSide = 8;

// The first and last cell a box's extent covers along one axis, clamped to [0, last].
void CellRange(float centre, float half, int last, int& first, int& end)
{
    const float lo = std::trunc(centre - half);
    // The extra 0.5 makes the far end reach further than the near one: centre 4 and half 1.5 give
    // trunc(2.5) = 2 and trunc(6.0) = 6.
    const float hi = std::trunc(centre + half + 0.5f);
    // The start may reach last + 1 and the end may fall to -1, so a box well off the grid yields
    // an empty range: with last 7, centre 20 and half 2 give 8 to 7. Clamping comes before the
    // cast because converting an out-of-range float to int is undefined.
    first = std::isnan(lo) ? 0 : int(std::clamp(lo, 0.0f, float(std::max(last, 0) + 1)));
    // A NaN passes through clamp unchanged, so it is caught first; 0 and -1 together make the
    // range empty.
    end = std::isnan(hi) ? -1 : int(std::clamp(hi, -1.0f, float(last)));
}

} // namespace

// A power of two shares no bits with the number below it: 5 samples give 4 & 3 = 0 and pass, 6
// give 5 & 4 = 4 and fail. One sample gives 0 cells and passes too. The 64-bit parameter takes any
// unsigned 32-bit size from the form without wrapping.
bool TerrainRT::IsGridSide(int64_t samples)
{
    const int64_t cells = samples - 1;
    return samples >= 1 && samples <= int64_t(kMaxSamplesPerSide) && (cells & (cells - 1)) == 0;
}

TerrainRT::TerrainRT(Region* region) : TerrainBase(kTerrainRunTime, region) {}

TerrainRT::~TerrainRT()
{
    // A virtual call made in a destructor does not reach a more derived override, so a subclass
    // must release its own data in its own destructor.
    Unload();
}

void TerrainRT::GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out, int& cellX,
                                int& cellZ) const
{
    IntersectCells(ray, x0, z0, x1, z1, out, cellX, cellZ);
}

// Load calls this first and again on a refusal, so it has to work on an empty or half-filled
// ground. Layers not yet reached have a null type and are passed over.
void TerrainRT::Unload()
{
    // The render interface was built with a pointer to this ground, so it goes before the data it
    // could look at.
    mRenderInterface.reset();
    for (Layer& layer : mLayers)
    {
        DestroyLayerDeviceData(layer);
        if (layer.type != nullptr)
        {
            ObjectManager::Get()->DestroyObject(layer.type);
        }
    }
    mLayers.clear();
    DestroyMapGeometry();
    mHeights.clear();
    mMasks.clear();
    mMaskBytes = 0;
    mRenderDataLoaded = false;
    TerrainBase::Unload();
    DestroyGrassCache();
}

void TerrainRT::Update(const Frustum* frustums, unsigned count, int ms)
{
    UnloadOldObjects();
    UpdateObjects(frustums, count, ms);
}

void TerrainRT::AddToScene(GraphicsScene& scene, const Frustum& frustum)
{
    AddObjectsToScene(scene, frustum, mRenderInterface.get());
}

void TerrainRT::PreLoadObject(TerrainObject* object, bool full)
{
    // An object at state 1 is preloaded again only when full data is asked for; at state 2 it is
    // left alone either way.
    if (object->GetLoadState() < (full ? 2 : 1))
    {
        object->PreLoad(full);
    }
}

void TerrainRT::PreLoadFrustums(const Frustum* frustums, unsigned count)
{
    if (GetObjectSpace() == nullptr)
    {
        return;
    }
    mSceneObjects.clear();
    mInFirstFrustum.clear();
    GetObjectsInFrustum(mSceneObjects, frustums, count, &mInFirstFrustum);
    for (size_t i = 0; i < mSceneObjects.size(); ++i)
    {
        // An object without a matching flag counts as outside the first frustum and gets the
        // partial preload.
        PreLoadObject(mSceneObjects[i], i < mInFirstFrustum.size() && mInFirstFrustum[i]);
    }
    // Emptying the list keeps no object pointers between calls, so none is left behind when an
    // object is destroyed.
    mSceneObjects.clear();
}

// Four 4-byte words and 16 zero bytes make up the 32-byte header. The number of heights is not
// compared with width x height, so the caller must pass exactly that many, or a reader would take
// the following masks from the wrong place.
void TerrainRT::WriteHeaderAndHeights(BinaryWriter& writer, uint32_t layers, uint32_t width, uint32_t height,
                                      const std::vector<float>& heights)
{
    writer.WriteUInt32(1);
    writer.WriteUInt32(layers);
    writer.WriteUInt32(width);
    writer.WriteUInt32(height);
    const uint8_t reserved[kHeaderBytes - 16] = {};
    writer.WriteBytes(reserved, sizeof reserved);
    for (float h : heights)
    {
        writer.WriteFloat(h);
    }
}

// Returns false so that Load can clean up and fail in one statement.
bool TerrainRT::Refuse()
{
    Unload();
    return false;
}

// Fills the ground in the order the bytes are stored, and every failure leaves it unloaded rather
// than partly filled. The fixed-size parts are checked together up front, the opacities layer by
// layer.
bool TerrainRT::Load(BinaryReader& reader, int)
{
    Unload();
    if (reader.GetRemaining() < kHeaderBytes)
    {
        LogRelease(kLogError, "Run-time ground: %u bytes cannot hold its 32-byte header",
                   reader.GetRemaining());
        return Refuse();
    }
    reader.ReadUInt32(); // the format word is not checked
    const uint32_t layerCount = reader.ReadUInt32();
    const uint32_t width = reader.ReadUInt32();
    const uint32_t height = reader.ReadUInt32();
    reader.Skip(16);
    if (!IsGridSide(width) || !IsGridSide(height))
    {
        LogRelease(kLogError,
                   "Run-time ground: %u x %u samples is not a grid of 1 or 2^n + 1 up to %u a side", width,
                   height, kMaxSamplesPerSide);
        return Refuse();
    }
    const uint64_t samples = uint64_t(width) * height;
    // One visibility bit plus one bit per layer, rounded up to bytes: 7 layers need 8 bits and 1
    // byte, 8 layers need 9 bits and 2 bytes.
    const uint64_t maskBytes = layerCount / 8 + 1;
    const uint64_t cells = uint64_t(width - 1) * (height - 1);
    // Every layer takes at least its name's length word, and the object count closes the form.
    const uint64_t needed = samples * 4 + samples * maskBytes + uint64_t(layerCount) * 4 + 4;
    // Testing before the resizes keeps a corrupt layer count from causing a huge allocation. It
    // also bounds the sizes by what the reader holds, so the casts to 32 bits below lose nothing.
    if (needed > reader.GetRemaining())
    {
        LogRelease(kLogError,
                   "Run-time ground: %u x %u samples of %u layers need %llu bytes, but %u are left", width,
                   height, layerCount, static_cast<unsigned long long>(needed), reader.GetRemaining());
        return Refuse();
    }
    mHeights.resize(size_t(samples));
    reader.ReadBytes(mHeights.data(), uint32_t(samples * 4));
    // Heights past the bound are held to it, as the height setters hold them; one that is not a
    // number takes its neighbours' height, and the rest of the ground loads as stored.
    HeldHeights held;
    for (size_t sample = 0; sample < mHeights.size(); ++sample)
    {
        if (std::isnan(mHeights[sample]))
        {
            held.CountUnknown(sample);
        }
        held.Hold(mHeights[sample], sample);
    }
    HeldHeights::HoldUnknown(mHeights, size_t(width));
    held.Log("Run-time ground", size_t(width));
    mMaskBytes = unsigned(maskBytes);
    mMasks.resize(size_t(samples * maskBytes));
    reader.ReadBytes(mMasks.data(), uint32_t(mMasks.size()));
    SetNumSamples(width, height);

    mLayers.resize(layerCount);
    for (uint32_t i = 0; i < layerCount; ++i)
    {
        std::string name;
        if (!reader.ReadString(name))
        {
            // Reading on would take the name's bytes for opacities.
            LogRelease(kLogError, "Run-time ground: the name of layer %u of %u cannot be read", i,
                       layerCount);
            return Refuse();
        }
        Layer& layer = mLayers[i];
        // A layer with an empty name keeps its place with a null type, so code that uses the type
        // has to test it.
        layer.type = name.empty() ? nullptr : ObjectManager::Get()->CreateObjectFromFile<TerrainType>(name);
        if (i > 0)
        {
            // Names vary in length, so the room for opacities can only be checked once the layer's
            // name has been read.
            if (cells > reader.GetRemaining())
            {
                LogRelease(kLogError, "Run-time ground: layer %u needs %llu opacity bytes, but %u are left",
                           i, static_cast<unsigned long long>(cells), reader.GetRemaining());
                return Refuse();
            }
            layer.opacities.resize(size_t(cells));
            reader.ReadBytes(layer.opacities.data(), uint32_t(cells));
        }
        // The layer's type must be set by now, since the buffer is built from it.
        CreateClutterIndexBuffer(i);
    }
    if (reader.GetRemaining() < 4)
    {
        LogRelease(kLogError, "Run-time ground: the object count after %u layers is missing", layerCount);
        return Refuse();
    }
    reader.Skip(4);
    ConstructBlocks();
    return true;
}

// Without a device it fails before setting the flag, so a later reset builds nothing. It may be
// called again: an existing render interface and existing opacity textures are kept.
bool TerrainRT::LoadRenderData()
{
    if (GetEngineRenderDevice() == nullptr || Device() == nullptr)
    {
        return false;
    }
    if (mRenderInterface == nullptr)
    {
        mRenderInterface = std::make_unique<TerrainRenderInterfaceRT>(this);
    }
    for (unsigned i = 0; i < mLayers.size(); ++i)
    {
        if (mLayers[i].type != nullptr)
        {
            mLayers[i].type->LoadTextures();
        }
        if (mLayers[i].opacityTexture == nullptr)
        {
            CreateOpacityTexture(i);
        }
    }
    CreateMapGeometry();
    mRenderDataLoaded = true;
    return true;
}

// Overwrites the layer's texture pointer without releasing it, so callers first check that it is
// null. A layer after the first that has no opacity bytes, as on a ground one sample wide, gets no
// texture.
void TerrainRT::CreateOpacityTexture(unsigned index)
{
    Layer& layer = mLayers[index];
    RenderDevice* device = Device();
    if (device == nullptr)
    {
        return;
    }
    if (!layer.opacities.empty())
    {
        // One texel per cell, not per sample: a 5 x 5 sample ground gives a 4 x 4 texture. The
        // bytes are already stored row by row, so they are handed over as they are.
        layer.opacityTexture = device->CreateTexture(GetNumXSamples() - 1, GetNumYSamples() - 1,
                                                     kRenderFormatAlpha8, layer.opacities.data(), 0);
    }
    else if (index == 0)
    {
        // The bottom layer is opaque everywhere.
        const std::vector<uint8_t> opaque(kOpaqueTextureSide * kOpaqueTextureSide, 255);
        layer.opacityTexture = device->CreateTexture(kOpaqueTextureSide, kOpaqueTextureSide,
                                                     kRenderFormatAlpha8, opaque.data(), 0);
    }
}

void TerrainRT::PreDeviceReset()
{
    TerrainBase::PreDeviceReset();
    for (Layer& layer : mLayers)
    {
        DestroyLayerDeviceData(layer);
    }
    DestroyMapGeometry();
}

void TerrainRT::PostDeviceReset()
{
    if (mRenderDataLoaded)
    {
        for (unsigned i = 0; i < mLayers.size(); ++i)
        {
            if (mLayers[i].opacityTexture == nullptr)
            {
                CreateOpacityTexture(i);
            }
            CreateClutterIndexBuffer(i);
        }
        CreateMapGeometry();
    }
    TerrainBase::PostDeviceReset();
}

void TerrainRT::CreateClutterIndexBuffer(unsigned index)
{
    if (index < mLayers.size())
    {
        BuildClutterIndexBuffer(mLayers[index].type, index, mLayers[index]);
    }
}

const TerrainBase::LayerDeviceData* TerrainRT::GetLayerDeviceData(unsigned layer) const
{
    // The pointer leads into the layer list, so it must not be kept past the next Load or Unload.
    return layer < mLayers.size() ? &mLayers[layer] : nullptr;
}

TerrainType* TerrainRT::GetLayerTerrainType(unsigned layer)
{
    return layer < mLayers.size() ? mLayers[layer].type : nullptr;
}

const TerrainType* TerrainRT::GetLayerTerrainType(unsigned layer) const
{
    return layer < mLayers.size() ? mLayers[layer].type : nullptr;
}

// Layer 0 answers before any bound is tested, whatever the cell. For the others the bound is
// tested on the flat index, so the caller must keep x below the number of cells in a row.
uint8_t TerrainRT::GetLayerOpacity(unsigned layer, unsigned x, unsigned z) const
{
    if (layer == 0)
    {
        return 255;
    }
    const size_t cell = size_t(z) * (GetNumXSamples() - 1) + x;
    if (layer >= mLayers.size() || cell >= mLayers[layer].opacities.size())
    {
        return 0;
    }
    return mLayers[layer].opacities[cell];
}

bool TerrainRT::HasLayerBit(size_t sample, unsigned layer) const
{
    // The shift by one leaves bit 0 for visibility: layer 0 is bit 1 of byte 0, layer 7 is bit 0
    // of byte 1. Nothing is checked here, so callers must pass a sample on the grid and an
    // existing layer.
    return (mMasks[sample * mMaskBytes + (layer + 1) / 8] & (1u << ((layer + 1) % 8))) != 0;
}

bool TerrainRT::IsInvisible(int x, int z) const
{
    // The signs are tested before the casts, which would turn -1 into a huge unsigned number.
    if (x < 0 || z < 0 || unsigned(x) >= GetNumXSamples() || unsigned(z) >= GetNumYSamples())
    {
        return true;
    }
    return (mMasks[(size_t(z) * GetNumXSamples() + unsigned(x)) * mMaskBytes] & 1u) == 0;
}

bool TerrainRT::IsLayerDrawn(unsigned layer, unsigned x, unsigned z) const
{
    if (x >= GetNumXSamples() || z >= GetNumYSamples() || layer >= mLayers.size())
    {
        return false;
    }
    const size_t sample = size_t(z) * GetNumXSamples() + x;
    return (mMasks[sample * mMaskBytes] & 1u) != 0 && HasLayerBit(sample, layer);
}

const GraphicsShader2* TerrainRT::GetLayerShader() const
{
    return mRenderInterface != nullptr ? mRenderInterface->GetLayerShader() : nullptr;
}

// Scans the sample at each covered cell's low corner and stops at the first one with the layer's
// bit. The visibility bit is not consulted, unlike in IsLayerDrawn.
void TerrainRT::GetLayersInBox(mem::vector<unsigned>& out, const ABBox& box) const
{
    out.clear();
    // A ground one sample wide or deep has no cells to cover.
    if (GetNumXSamples() < 2 || GetNumYSamples() < 2)
    {
        return;
    }
    int x0, x1, z0, z1;
    CellRange(box.center.x, box.halfExtents.x, int(GetNumXSamples()) - 2, x0, x1);
    CellRange(box.center.z, box.halfExtents.z, int(GetNumYSamples()) - 2, z0, z1);
    // The test comes before the decrement, so the body still runs for layer 0 and the unsigned
    // counter is not used after wrapping.
    for (unsigned layer = unsigned(mLayers.size()); layer-- > 0;)
    {
        bool present = false;
        for (int z = z0; z <= z1 && !present; ++z)
        {
            for (int x = x0; x <= x1 && !present; ++x)
            {
                present = HasLayerBit(size_t(z) * GetNumXSamples() + size_t(x), layer);
            }
        }
        if (present)
        {
            // Layers are visited from the top down, so inserting at the front leaves them in
            // increasing order: finding 2 and then 0 gives 0, 2.
            out.insert(out.begin(), layer);
        }
    }
}

void TerrainRT::GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces,
                                const IntVec3& offset) const
{
    TerrainGeometryFaces(*this, box, faces, offset);
}

void TerrainRT::GeometryBusStop(const ABBox& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                                mem::vector<GeometryBusAdvanced::Face>& faces, const IntVec3& offset,
                                float) const
{
    TerrainGeometryMesh(*this, box, vertices, faces, offset);
}

} // namespace GAME
