#pragma once
// The water of one level: the container of its flat layers, its rivers along curves and its
// shore wave sets, each drawn through the water's element space. The level makes it with the
// size of its ground (NewWater), updates its waves and ripples every frame and asks it for ray
// hits and ripples.
#include "engine/core/name.h"
#include "engine/intersection.h"
#include "terrain/watercurve.h"
#include "terrain/waterelement.h"
#include "terrain/waterrender.h"
#include "terrain/waterripples.h"

#include <array>
#include <memory>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class GraphicsMTRenderer;
class GraphicsPrimitiveDrawer;
class GraphicsScene;
class GraphicsShader2;
class GridBase;
struct GraphicsReflectionPlane;
class Region;
class RenderDevice;
class RenderIndexBuffer;
class TerrainBase;
class WaterLayer;
class WaterPath;
class WaterType;
class WaterWaveSet;
struct ControlPoint;
struct Frustum;
struct Ray;
struct Vec3;
struct WorldCoords;

class Water
{
public:
    explicit Water(Region* region);
    ~Water();
    Water(const Water&) = delete;
    Water& operator=(const Water&) = delete;

    // Sizes the water grid in world units over the ground it lies on (either may be null).
    void Initialize(unsigned width, unsigned height, const TerrainBase* terrain, const GridBase* grid);
    // Reads the water data of a level into a freshly initialised water: its types, layers,
    // paths and wave sets. False before Initialize (or without a render device), for a wrong
    // magic, and for data cut short (what was read before stays); a record whose type is not
    // registered is left out.
    bool Load(BinaryReader& reader);
    // Reads over a block of water data as Load reads it, keeping nothing and needing no render
    // device: the reader then stands where Load's would; false where Load's fails.
    static bool ReadOver(BinaryReader& reader);
    // What the last Load read over without keeping: records holding water (a layer with a
    // block, a curve of two points) past the slots or refused by their own readers (a type no
    // registry holds, a point that is not a number), and layer blocks outside the water's block
    // grid or given twice. A save writes none of them.
    unsigned GetNumLeftOut() const { return mNumLeftOut; }
    // Whether the water can hold what Load reads: it is initialised and has a render device.
    bool CanHoldData() const { return mDevice != nullptr && mElementSpace != nullptr; }
    // Cleanup, then the water data (version 2) of every object worth keeping, in slot order.
    void Save(BinaryWriter& writer);
    // The water type of every layer, then every path, in slot order, duplicates kept: the type
    // records Save writes.
    void CollectWaterTypes(mem::vector<const WaterType*>& types) const;
    // The nearest water surface the ray meets within the limit; the point and surface 7 (water)
    // are filled in. No water is hit when the ignored surface is 0 (unwalkable).
    bool GetIntersection(const Ray& ray, Intersection& result, PhysicsSurface ignored,
                         float maxDistance) const;
    // The surface straight above the point (and the current there and the water's type); false
    // when no water lies above it.
    bool GetWaterPointInfo(const Vec3& point, Vec3& surface, Vec3& velocity, const WaterType*& type) const;
    // Starts a ripple (and a splash effect of the given kind) where the position lies just
    // under a water surface; false when there is no water there.
    bool CreateRipple(const Vec3& position, float size, float strength, unsigned splash);
    // A layer in the first free slot; null before Initialize, without a device or when every
    // slot is taken. A layer whose type is not registered stays, without a type.
    WaterLayer* AddWaterLayer(const char* typeName, float height);
    // Deletes the layer and clears the reference; null does nothing.
    void RemoveWaterLayer(WaterLayer*& layer);
    // The first layer of that type (by any spelling the registry takes) at exactly that height.
    WaterLayer* FindLayer(const char* typeName, float height) const;
    unsigned GetNumLayers() const { return mNumLayers; }
    // Null at or above the count, and for an empty slot.
    WaterLayer* GetLayer(unsigned i) const;
    // A path of type 0, a wave set of type 1; null for any other type.
    WaterCurve* AddWaterCurve(const char* typeName, float height, const ControlPoint& first,
                              WaterCurve::CurveType type);
    // A river in the first free path slot; null before Initialize, when no type of that name is
    // registered or when every slot is taken.
    WaterPath* AddWaterPath(const char* typeName, float height, const ControlPoint& first);
    // Empties the curve's slot when it holds it, then deletes the curve; null does nothing.
    void RemoveWaterCurve(WaterCurve* curve);
    // The first path, then wave set, in slot order whose point the ray picks, with what it
    // picked; null (and nothing picked) when none.
    WaterCurve* SelectCurve(const Ray& ray, WaterCurve::SelectionType& selection,
                            const WorldCoords& reference) const;
    // The selection points of every curve of that type.
    void DrawCurveSelectionPoints(GraphicsPrimitiveDrawer& drawer, const Vec3& offset,
                                  WaterCurve::CurveType type) const;
    unsigned GetNumPaths() const { return mNumPaths; }
    // Null at or above the count, and for an empty slot.
    WaterPath* GetPath(unsigned i) const;
    // Whether a layer or a path has the type.
    bool IsWaterTypeUsed(const WaterType* type) const;
    // Rebuilds every layer and path of the type after it was edited; false when none has it.
    bool UpdateWaterType(const WaterType* type) const;
    // Deletes every layer and path of the type.
    void RemoveWaterType(const WaterType* type);
    // Deletes the layers left without water and the paths and wave sets of fewer than two points.
    void Cleanup();
    // A wave set in the first free slot with the height and its first point; null before
    // Initialize or when every slot is taken.
    WaterWaveSet* AddWaveSet(float height, const ControlPoint& first);
    unsigned GetNumWaveSets() const { return mNumWaveSets; }
    // Null at or above the count, and for an empty slot.
    WaterWaveSet* GetWaveSet(unsigned i) const;
    void Mirror(const Vec3& centre, bool mirrorX, bool mirrorZ, bool mirrorXZ);
    void AddToScene(GraphicsScene& scene, const Frustum& frustum);
    // Registers one reflection plane with the renderer per visible layer height.
    void AddReflectionPlanes(GraphicsMTRenderer& renderer, Region* region, const Frustum& frustum) const;
    void UpdateWaveSets(int elapsedMs);
    // The frame's animation: the waves, then the ripples; nothing for no elapsed time.
    void Update(int elapsedMs);
    // Appends the drawable pieces the coarse element-space query finds in the frusta, each
    // once; nothing before Initialize.
    void GetBlocksInFrustum(mem::vector<WaterElement*>& out, const Frustum* frustums, unsigned count) const;
    // What the frusta show is ready to draw: the pieces hold only device buffers made with
    // them, and their types queued their resources when they were registered, so this finds
    // the pieces and has nothing more to queue.
    void PreLoadFrustums(const Frustum* frustums, unsigned count);
    WaterRipples& GetRipples() { return mRipples; }
    WaterRenderInterface& GetRenderInterface() { return mRenderInterface; }
    // Every drawable piece of this water; null before Initialize.
    WaterElementSpace* GetElementSpace() const { return mElementSpace.get(); }
    // Strip rows ten vertices wide shared by blocks and river segments, and the quads and strips
    // shore waves draw from.
    const RenderIndexBuffer* GetBlockIndexBuffer() const { return mBlockIndices; }
    const RenderIndexBuffer* GetWavesIndexBuffer() const { return mWavesIndices; }
    const GraphicsShader2* GetWavesShader() const { return mWavesShader; }
    // Style i of the shore wave passes (0 to 2); no name above.
    const Name& GetWavesStyle(unsigned i) const;
    // Every layer takes part in the simulation between these.
    void CreatePhysics();
    void DestroyPhysics();
    void PreDeviceReset();
    void PostDeviceReset();

    unsigned GetWidth() const { return mWidth; }
    unsigned GetHeight() const { return mHeight; }
    unsigned GetNumBlocksX() const { return mNumBlocksX; }
    unsigned GetNumBlocksY() const { return mNumBlocksY; }
    const TerrainBase* GetTerrain() const { return mTerrain; }
    const GridBase* GetGrid() const { return mGrid; }
    Region* GetRegion() const { return mRegion; }

private:
    void CreateIndexBuffers();
    void DestroyIndexBuffers();
    // The element space, the shared buffers, the waves shader and the batches.
    void DestroyContents();

    static constexpr unsigned kMaxLayers = 128;
    static constexpr unsigned kMaxPaths = 128;
    static constexpr unsigned kMaxWaveSets = 256;
    // The plane of the layer that owns the element's reflection source.
    GraphicsReflectionPlane* OwnerPlane(const GraphicsReflectionPlane* source) const;
    // Empties slot i and lowers the count only when i was the last.
    void ReleaseLayerSlot(unsigned i);

    unsigned mWidth = 0;
    unsigned mHeight = 0;
    unsigned mNumBlocksX = 0;
    unsigned mNumBlocksY = 0;
    const TerrainBase* mTerrain = nullptr;
    const GridBase* mGrid = nullptr;
    Region* mRegion;
    WaterRipples mRipples;
    WaterRenderInterface mRenderInterface;
    std::unique_ptr<WaterElementSpace> mElementSpace;
    RenderDevice* mDevice = nullptr;
    RenderIndexBuffer* mBlockIndices = nullptr;
    RenderIndexBuffer* mWavesIndices = nullptr;
    GraphicsShader2* mWavesShader = nullptr;
    unsigned mNumLayers = 0;
    // Reused by AddReflectionPlanes.
    mutable mem::vector<WaterElement*> mVisible;
    std::array<std::unique_ptr<WaterLayer>, kMaxLayers> mLayers;
    unsigned mNumPaths = 0;
    std::array<std::unique_ptr<WaterPath>, kMaxPaths> mPaths;
    unsigned mNumWaveSets = 0;
    std::array<std::unique_ptr<WaterWaveSet>, kMaxWaveSets> mWaveSets;
    unsigned mNumLeftOut = 0;
};

} // namespace GAME
