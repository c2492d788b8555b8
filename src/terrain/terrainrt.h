#pragma once
// The height-field ground shipped levels use: kind 1 of TerrainBase, read from the run-time
// form of a level's ground chunk. It holds only what the game needs: the heights, a compact
// per-sample layer mask, the layers' terrain types and opacities, and the device data built
// from them.
//
// The form, little-endian: u32 format word (1), u32 layer count L, u32 width W, u32 height H,
// 16 reserved bytes; W * H float heights; W * H masks of L / 8 + 1 bytes (bit 0 of the first
// byte: visible; layer k: bit (k + 1) % 8 of byte (k + 1) / 8); L layer entries (u32 name
// length, the terrain type's record name, and for every layer after the first
// (W - 1) * (H - 1) opacity bytes); a u32 count of stored objects, always 0. W - 1 and H - 1
// are 0 or powers of two.
#include "terrain/grassobject.h"
#include "terrain/terrainbase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME
{

class BinaryWriter;
class RenderDevice;
class RenderIndexBuffer;
class RenderTexture;
class RenderVertexBuffer;
class RenderVertexDeclaration;
class TerrainRenderInterfaceRT;
class TerrainType;

class TerrainRT : public TerrainBase
{
public:
    // Grounds larger than this many samples a side are refused as corrupt.
    static constexpr uint32_t kMaxSamplesPerSide = 16385;
    // A side both forms of the ground store: 1 or 2^n + 1 samples, up to kMaxSamplesPerSide.
    static bool IsGridSide(int64_t samples);
    // Returned grass geometries kept for reuse; the oldest goes when a 17th comes back.
    static constexpr size_t maxGrassBufferCacheSize = kGrassCacheCapacity;

    explicit TerrainRT(Region* region);
    ~TerrainRT() override;

    // The form's opening, shared by every writer of it: the 32-byte header (format 1, the layer
    // count, the sizes, 16 zero bytes) and the width x height sample heights, row by row.
    static void WriteHeaderAndHeights(BinaryWriter& writer, uint32_t layers, uint32_t width, uint32_t height,
                                      const std::vector<float>& heights);

    void GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out, int& cellX,
                         int& cellZ) const override;
    using TerrainBase::GetIntersection;
    // Releases the layers, their types and device data, the heights and masks, then what the
    // base holds, then the cached grass geometries.
    void Unload() override;
    void PreDeviceReset() override;
    void PostDeviceReset() override;
    // Reads the run-time form; the level file's version is not used. Refuses, with one log line,
    // any size, count or name the bytes cannot back, and a height that is not a number; heights
    // past the bound are held to it (IsHeldHeight), with one line.
    bool Load(BinaryReader& reader, int levelVersion) override;
    // The layers' textures and opacity textures and the map geometry; false without a device.
    bool LoadRenderData() override;
    // Unloads the objects gone unused, then updates those in the frusta.
    void Update(const Frustum* frustums, unsigned count, int ms) override;
    // Every object of the space in a frustum, its last-used frame set, into the scene.
    void AddToScene(GraphicsScene& scene, const Frustum& frustum) override;
    // Preloads the objects in the frusta: fully those in the first, partly the others.
    void PreLoadFrustums(const Frustum* frustums, unsigned count) override;
    float GetHeightInterpolated(float x, float z) const override { return InterpolateHeight(x, z); }
    float GetHeight(unsigned x, unsigned z) const override { return mHeights[z * GetNumXSamples() + x]; }
    Vec3 GetFastNormal(unsigned x, unsigned z) const override { return FastNormal(x, z); }
    Vec3 GetNormalInterpolated(float x, float z) const override { return InterpolateNormal(x, z); }
    void GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces,
                         const IntVec3& offset) const override;
    void GeometryBusStop(const ABBox& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, const IntVec3& offset,
                         float unused) const override;

    unsigned GetNumTextureLayers() const override { return unsigned(mLayers.size()); }
    // The layer's type; null past the last layer or when its record could not be made.
    TerrainType* GetLayerTerrainType(unsigned layer) override;
    const TerrainType* GetLayerTerrainType(unsigned layer) const override;
    // 255 for layer 0, else the layer's opacity on cell (x, z).
    uint8_t GetLayerOpacity(unsigned layer, unsigned x, unsigned z) const override;
    // Bilinear over the cell at (x, z) and its neighbours (the last cell standing in for those
    // past it); the low byte of the integer result.
    uint8_t GetLayerOpacityInterpolated(unsigned layer, float x, float z) const override
    {
        return InterpolateLayerOpacity(layer, x, z);
    }
    // The sample's visibility bit is clear; samples off the grid are invisible.
    bool IsInvisible(int x, int z) const override;
    // The sample is visible and the layer's mask bit is set on it.
    bool IsLayerDrawn(unsigned layer, unsigned x, unsigned z) const override;
    // The medium, high or low layer shader of the render interface, by the terrain quality.
    const GraphicsShader2* GetLayerShader() const override;
    // Made with the render data; null before.
    TerrainRenderInterfaceRT* GetRenderInterface() const { return mRenderInterface.get(); }
    // The layers drawn somewhere on the cells the box covers, in increasing order.
    void GetLayersInBox(mem::vector<unsigned>& out, const ABBox& box) const override;

    // The layer's clutter mesh faces repeated for the grass planes, copy n offset by n mesh
    // vertex counts; only for a type with a clutter mesh that is not transparent.
    virtual void CreateClutterIndexBuffer(unsigned layer);

protected:
    const LayerDeviceData* GetLayerDeviceData(unsigned layer) const override;

private:
    struct Layer : LayerDeviceData
    {
        TerrainType* type = nullptr;
        // (W - 1) * (H - 1) bytes, cell (x, z) at z * (W - 1) + x; none for layer 0.
        std::vector<uint8_t> opacities;
    };

    // An object's load state reaches what the preload asks (2 with render data, else any).
    static void PreLoadObject(TerrainObject* object, bool full);
    // Unloads what was read so far; for Load's refusals.
    bool Refuse();
    bool HasLayerBit(size_t sample, unsigned layer) const;
    void CreateOpacityTexture(unsigned layer);

    // Sample (x, z) at z * numXSamples + x.
    std::vector<float> mHeights;
    unsigned mMaskBytes = 0;
    // mMaskBytes per sample, in sample order.
    std::vector<uint8_t> mMasks;
    std::vector<Layer> mLayers;
    // Reused every frame: whether each object to preload lies in the first frustum.
    std::vector<bool> mInFirstFrustum;
    std::unique_ptr<TerrainRenderInterfaceRT> mRenderInterface;
    bool mRenderDataLoaded = false;
};

} // namespace GAME
