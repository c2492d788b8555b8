#pragma once
// The height-field ground of one level, in the two kinds a level can carry: the editable
// terrain and the run-time terrain. The base owns what both share: the sample grid's size, its
// blocks of 9 x 9 cells, the object space (a loose quadtree of terrain objects for visibility,
// box queries and ray tests) and the ray test against the height field's triangles.
//
// Terrain-local units: x is the sample column, z the sample row, y the height; a cell (x, z)
// lies between samples (x, z) and (x + 1, z + 1). The region's offset places it in the world.
#include "engine/core/containers.h"
#include "engine/intersection.h"
#include "engine/math/abbox.h"
#include "engine/math/plane.h"
#include "engine/math/vec3.h"
#include "mesh/geometrybus.h"
#include "physics/iphysics2.h"
#include "terrain/grassobject.h"
#include "terrain/terrainblock.h"
#include "world/gridtree.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace GAME
{

class BinaryReader;
class DirtyRectSet;
class GraphicsScene;
class GraphicsShader2;
class PhysicsEngine2;
class Region;
class RenderDevice;
class RenderIndexBuffer;
class RenderTexture;
class RenderVertexBuffer;
class RenderVertexDeclaration;
class TerrainRenderInterfaceBase;
class TerrainType;
struct Frustum;
struct IntVec3;
struct Ray;

// The base also stands in the physics world as its own heightfield's owner.
class TerrainBase : public IPhysics2
{
public:
    enum TerrainBaseType : int
    {
        kTerrainEditable = 0,
        kTerrainRunTime = 1,
    };
    using ObjectSpace = Space<TerrainObject>;
    // The ray walk over a node and its subtree is the space's GetIntersection.
    using ObjectNode = GridTreeNode<TerrainObject>;

    // A triangle of the ray test, with the plane through its vertices in order.
    struct IntersectionFace
    {
        Vec3 vertices[3];
        Plane plane;
    };

    // Samples along a block side; blocks advance by 9 cells and share their edge samples.
    static constexpr unsigned blockSize = 10;
    static constexpr unsigned maxNumGrassPlanes = 350;
    // Frames a loaded object may go unused before UnloadOldObjects unloads it.
    static constexpr int kUnusedFramesBeforeUnload = 10;

    // Whether a height lies within the world's coordinate bound on either side (NaN never does):
    // the boxes around a ground, and sums and differences of its heights, then stay finite. Both
    // forms' readers and the editor's height writers hold theirs to it.
    static bool IsHeldHeight(float height);
    // The height, or the bound it lies past; NaN stays NaN.
    static float HoldHeight(float height);
    // The stored heights a reader holds: those past the bound to it, and those that are not a
    // number to their neighbours', each kind counted for its one line.
    class HeldHeights
    {
    public:
        // Holds a height of the sample past the bound (NaN stays NaN, for HoldUnknown).
        void Hold(float& height, size_t sample);
        // Counts a sample with a value that is not a number, in increasing sample order.
        void CountUnknown(size_t sample);
        // Gives each height of a grid `width` samples wide that is not a number the mean of its
        // four neighbours' that are (0 where none is), so one bad sample costs only itself.
        static void HoldUnknown(std::vector<float>& heights, size_t width);
        // One line naming the ground, how many heights were held and the first one's sample, and
        // one likewise for the samples that were not numbers.
        void Log(const char* ground, size_t width) const;

    private:
        size_t mCount = 0;
        size_t mFirst = 0;
        size_t mUnknown = 0;
        size_t mFirstUnknown = 0;
    };

    TerrainBase(TerrainBaseType kind, Region* region);
    TerrainBase(const TerrainBase&) = delete;
    TerrainBase& operator=(const TerrainBase&) = delete;

    TerrainBaseType GetTerainType() const { return mKind; }

    // The heightfield body over the grid (in world units: the region's offset plus the sample
    // grid), built when the physics engine carries out the queued join. Answers false: the
    // ground takes no per-frame physics calls. A grid under 2 x 2 samples gets no body.
    bool PhysicsSetup(PhysicsSystem2* system) override;

    virtual ~TerrainBase();
    // Joins the simulation through the engine's throttled static queue; nothing without a
    // physics engine or while already joined.
    virtual void CreatePhysics();
    virtual void DestroyPhysics();
    // The nearest triangle hit over cells x0..x1 by z0..z1 (bounds inclusive) below the
    // distance already in `out`; writes only the distance and the cell.
    virtual void GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out,
                                 int& cellX, int& cellZ) const = 0;
    virtual Region* GetRegion() const { return mRegion; }
    // Back to the empty state, sizes included.
    virtual void Unload();
    // Every object of the space, in turn.
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();
    // What depends on the render device's generation: the layers' bump maps.
    virtual void ReloadGenerationDependentData();
    virtual bool Load(BinaryReader& reader, int levelVersion) = 0;
    virtual bool LoadRenderData() = 0;
    // Drawing, resource requests and grass belong to the kinds and their render interfaces;
    // the base's answers are those of a ground that draws nothing.
    virtual void AddToScene(GraphicsScene&, const Frustum&) {}
    // Updates the objects in the frusta.
    virtual void Update(const Frustum* frustums, unsigned count, int ms)
    {
        UpdateObjects(frustums, count, ms);
    }
    virtual void PreLoadFrustums(const Frustum*, unsigned) {}
    // Preloads every object not yet loaded that far: with render data, or at all.
    virtual void PreLoad(bool withRenderData);
    // Hands the disturbance or wind to every object whose box meets the cube of the radius
    // around its centre (terrain space).
    virtual void CreateGrassDisturbance(const Vec3& position, const Vec3& direction, float radius,
                                        float strength, bool fallOff);
    virtual void CreateGrassDisturbance(float x, float y, float z, float radius, float strength,
                                        bool fallOff);
    virtual void CreateGrassWind(const Vec3& position, const Vec3& direction, float radius, float strength,
                                 bool fallOff);
    virtual unsigned GetNumTextureLayers() const { return 0; }
    virtual TerrainType* GetLayerTerrainType(unsigned) { return nullptr; }
    virtual const TerrainType* GetLayerTerrainType(unsigned) const { return nullptr; }
    virtual const RenderTexture* GetLayerOpacityTexture(unsigned layer) const;
    // 0..255; layer 0 lies everywhere at full opacity.
    virtual uint8_t GetLayerOpacity(unsigned, unsigned, unsigned) const { return 0; }
    virtual uint8_t GetLayerOpacityInterpolated(unsigned, float, float) const { return 0; }
    // Bilinear over the clamped position.
    virtual float GetHeightInterpolated(float x, float z) const = 0;
    // The sample's height; (x, z) must lie on the grid.
    virtual float GetHeight(unsigned x, unsigned z) const = 0;
    virtual Vec3 GetFastNormal(unsigned x, unsigned z) const = 0;
    // Bilinear over the clamped position.
    virtual Vec3 GetNormalInterpolated(float x, float z) const = 0;
    virtual const GraphicsShader2* GetLayerShader() const { return nullptr; }
    // The graphics engine's terrain quality; 0 without one.
    virtual int GetQuality() const;
    // Position then normal, three floats each, on stream 0; null without map geometry.
    virtual const RenderVertexDeclaration* GetVertexDeclaration() const { return mMapDeclaration; }
    // A hole in the ground at the sample; (x, z) must lie on the grid.
    virtual bool IsInvisible(int, int) const { return false; }
    // The layer is drawn on the cell whose lowest sample is (x, z); (x, z) must lie on the grid.
    virtual bool IsLayerDrawn(unsigned, unsigned, unsigned) const { return false; }
    // The layer's clutter mesh faces repeated for the grass planes, and how many copies it holds.
    // The copies are maxNumGrassPlanes, or as many as 16-bit indices reach.
    virtual RenderIndexBuffer* GetClutterIndexBuffer(unsigned layer) const;
    virtual unsigned GetClutterCopies(unsigned layer) const;
    // Appends the layers drawn on some cell the box (terrain-local) covers.
    virtual void GetLayersInBox(mem::vector<unsigned>&, const ABBox&) const {}
    // A cached geometry with the same vertices per instance and key (taken out of the cache), or
    // new buffers of instances x vertices per instance grass vertices and offsets.
    virtual GrassObject::GrassGeometry CreateGrassGeometry(int instances, int verticesPerInstance, int key);
    // Takes the geometry's buffers into the cache as its newest entry (the caller's record is
    // emptied); the oldest entry's buffers go when the cache is full.
    virtual void DestroyGrassGeometry(GrassObject::GrassGeometry& geometry);
    // The ground's triangles inside the box (region space), moved by the offset: the
    // collision geometry of the navigation build. Nothing for a ground without height samples.
    virtual void GeometryBusStop(const ABBox&, mem::vector<GeometryBusAdvanced::Vertex>&,
                                 mem::vector<GeometryBusAdvanced::Face>&, const IntVec3&, float) const
    {
    }
    virtual void GeometryBusStop(const ABBox&, mem::vector<GeometryBus::SimpleFace>&, const IntVec3&) const {}
    // One static buffer of every sample's map vertex, row by row, and its declaration; nothing
    // without samples or a device.
    virtual void CreateMapGeometry();
    virtual void DestroyMapGeometry();
    RenderVertexBuffer* GetMapVertexBuffer() const { return mMapVertices; }
    // Rewrites the map vertices of the rectangles' samples and of the samples beside them, whose
    // normals read the edited heights; nothing without map geometry or when the buffer cannot be
    // locked.
    void UpdateVertexBuffer(const DirtyRectSet& rects);
    // A map vertex: position (column, height, row) and the sample's fast normal.
    struct MapVertex
    {
        Vec3 position;
        Vec3 normal;
    };
    // Returned grass geometries kept for reuse; the oldest goes when one more comes back.
    static constexpr size_t kGrassCacheCapacity = 16;
    size_t GetGrassCacheSize() const { return mGrassCache.size(); }

    // Builds the blocks and the object space, after the map geometry when asked.
    void InitializeBlocks(bool createMapGeometry);
    // Takes the blocks out of the loaded set and the space, frees them and the map geometry;
    // other objects stay in the space.
    void DestroyTerrainBlocks();
    // The nearest hit over the object space; distance +infinity and surface 100 without one.
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface, float maxDistance) const;
    // x and z span the cells; y comes from the object space, 12 +- 12 without one.
    ABBox GetBoundingBox() const;
    unsigned GetNumXSamples() const { return mNumXSamples; }
    unsigned GetNumYSamples() const { return mNumYSamples; }
    unsigned NumXBlocks() const { return mNumXBlocks; }
    unsigned NumYBlocks() const { return mNumYBlocks; }
    // Null before the blocks are built and after Unload.
    ObjectSpace* GetObjectSpace() const { return mObjectSpace; }
    TerrainBlock* GetBlock(unsigned bx, unsigned bz);
    const TerrainBlock* GetBlock(unsigned bx, unsigned bz) const;
    // Appends the objects whose boxes overlap the box on all three axes.
    void GetObjectsInBox(mem::vector<TerrainObject*>& out, const ABBox& box) const;
    // Objects whose render data is loaded; each is held once.
    void AddLoadedObject(TerrainObject* object);
    const std::set<TerrainObject*>& GetLoadedObjects() const { return mLoadedObjects; }
    // CreatePhysics with a given engine (CreatePhysics passes the engine's own).
    void AddToSimulation(PhysicsEngine2& physics);
    // The heightfield's handle in the simulation; null while out of it.
    PhysicsObject2* GetPhysicsObject() const { return mPhysicsObject; }

protected:
    // A layer's device objects, alike in both kinds.
    struct LayerDeviceData
    {
        RenderTexture* opacityTexture = nullptr;
        RenderIndexBuffer* clutterIndexBuffer = nullptr;
        unsigned clutterCopies = 0;
    };
    // The layer's device objects; null past the last layer.
    virtual const LayerDeviceData* GetLayerDeviceData(unsigned) const { return nullptr; }
    // The engine's device, remembered as the one this terrain's device data lives on.
    RenderDevice* Device();
    RenderDevice* GetDevice() const { return mDevice; }
    // Replaces the layer's clutter index buffer with one for the type: its clutter mesh's faces
    // repeated for the grass planes, copy n offset by n mesh vertex counts. None for a type
    // without a clutter mesh or with transparent clutter.
    void BuildClutterIndexBuffer(const TerrainType* type, unsigned layer, LayerDeviceData& data);
    void DestroyLayerDeviceData(LayerDeviceData& data);
    // Every object of the space in the frustum, its last-used frame set, into the scene, then
    // one batch of them through the interface.
    void AddObjectsToScene(GraphicsScene& scene, const Frustum& frustum,
                           TerrainRenderInterfaceBase* renderInterface);
    // Destroys every cached grass geometry's buffers.
    void DestroyGrassCache();
    // Scratch list of objects for the scene, preloads and grass queries.
    mem::vector<TerrainObject*> mSceneObjects;

    // The kinds set the grid size when they load or create it, then build the blocks.
    void SetNumSamples(unsigned x, unsigned z)
    {
        mNumXSamples = x;
        mNumYSamples = z;
    }
    // Builds the blocks over the sample grid and a new object space holding them.
    void ConstructBlocks();
    // Unloads the loaded objects unused for more than kUnusedFramesBeforeUnload frames before
    // the given frame (the engine's frame count for the overload without one).
    void UnloadOldObjects();
    void UnloadOldObjects(int currentFrame);
    // Refills the update list with the objects in the frusta and updates each.
    void UpdateObjects(const Frustum* frustums, unsigned count, int param);
    // The objects in any of the frusta, each once; with `inFirst`, flag i tells whether out[i]
    // lies in the first frustum.
    void GetObjectsInFrustum(mem::vector<TerrainObject*>& out, const Frustum* frustums, unsigned count,
                             std::vector<bool>* inFirst);
    // Every object, node by node, a node's own list before its children.
    void GetAllObjects(mem::vector<TerrainObject*>& out) const;
    // Objects users add beside the blocks; the space counts what it holds.
    void AddObjectToSpace(TerrainObject* object);
    void RemoveObjectFromSpace(TerrainObject* object);
    // Re-places an object whose box changed.
    void UpdateObjectInSpace(TerrainObject* object);

    // Height-field arithmetic both kinds share, over GetHeight.
    float InterpolateHeight(float x, float z) const;
    Vec3 FastNormal(unsigned x, unsigned z) const;
    Vec3 InterpolateNormal(float x, float z) const;
    // Bilinear over the cell at (x, z) and its neighbours through GetLayerOpacity, the last cell
    // standing in for those past it and the position clamped to the cells; the low byte of the
    // integer result.
    uint8_t InterpolateLayerOpacity(unsigned layer, float x, float z) const;
    // Each cell's faces ((x, z), (x, z + 1), (x + 1, z + 1)) and ((x + 1, z + 1), (x + 1, z), (x, z)).
    void IntersectCells(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out, int& cellX,
                        int& cellZ) const;
    bool IsPointInFace(const IntersectionFace& face, const Vec3& point) const;
    // The ray parameter of the hit from above; +infinity for a miss or a hit from below.
    float GetFaceIntersection(const IntersectionFace& face, const Ray& ray) const;

private:
    // Takes the blocks out of the loaded set and the space and frees them.
    void RemoveBlocks();
    // Deletes the space after unlinking whatever it still holds.
    void DestroyObjectSpace();

    TerrainBaseType mKind;
    Region* mRegion;
    unsigned mNumXBlocks = 0;
    unsigned mNumYBlocks = 0;
    ObjectSpace* mObjectSpace = nullptr;
    // Ordered by pointer: lookups stay logarithmic and unloading walks a stable order.
    std::set<TerrainObject*> mLoadedObjects;
    std::unique_ptr<TerrainBlock[]> mBlocks;
    PhysicsObject2* mPhysicsObject = nullptr;
    // The engine whose simulation holds the heightfield.
    PhysicsEngine2* mPhysicsEngine = nullptr;
    mem::vector<TerrainObject*> mUpdateList;
    // The objects whose boxes meet the cube of the radius around the centre, in the scratch list.
    const mem::vector<TerrainObject*>& ObjectsAround(const Vec3& centre, float radius);
    void DestroyGrassBuffers(GrassObject::GrassGeometry& geometry);
    MapVertex MakeMapVertex(unsigned x, unsigned z) const;

    RenderDevice* mDevice = nullptr;
    RenderVertexBuffer* mMapVertices = nullptr;
    RenderVertexDeclaration* mMapDeclaration = nullptr;
    std::deque<GrassObject::GrassGeometry> mGrassCache;
    unsigned mNumXSamples = 0;
    unsigned mNumYSamples = 0;
};

} // namespace GAME
