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
#include "terrain/terrainblock.h"
#include "world/gridtree.h"

#include <memory>
#include <vector>

namespace GAME
{

class BinaryReader;
class GraphicsScene;
class Region;
struct Frustum;
struct IntVec3;
struct Ray;

class TerrainBase
{
public:
    enum TerrainBaseType : int
    {
        kTerrainEditable = 0,
        kTerrainRunTime = 1,
    };
    using ObjectSpace = BasicGridTree<TerrainObject>;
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

    TerrainBase(TerrainBaseType kind, Region* region);
    virtual ~TerrainBase();
    TerrainBase(const TerrainBase&) = delete;
    TerrainBase& operator=(const TerrainBase&) = delete;

    TerrainBaseType GetTerainType() const { return mKind; }

    // The static heightfield body; joins the simulation with the terrain's physics set-up.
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
    // What depends on the render device's generation; nothing until terrains draw.
    virtual void ReloadGenerationDependentData() {}
    virtual bool Load(BinaryReader& reader, int levelVersion) = 0;
    virtual bool LoadRenderData() = 0;
    // Drawing, resource requests and grass join with the terrain's render interfaces and grass
    // objects; until then these do nothing.
    virtual void AddToScene(GraphicsScene&, const Frustum&) {}
    // Updates the objects in the frusta.
    virtual void Update(const Frustum* frustums, unsigned count, int ms)
    {
        UpdateObjects(frustums, count, ms);
    }
    virtual void PreLoadFrustums(const Frustum*, unsigned) {}
    virtual void PreLoad(bool) {}
    virtual void CreateGrassDisturbance(const Vec3&, const Vec3&, float, float, bool) {}
    virtual void CreateGrassDisturbance(float, float, float, float, float, bool) {}
    virtual void CreateGrassWind(const Vec3&, const Vec3&, float, float, bool) {}
    // Bilinear over the clamped position.
    virtual float GetHeightInterpolated(float x, float z) const = 0;
    // The sample's height; (x, z) must lie on the grid.
    virtual float GetHeight(unsigned x, unsigned z) const = 0;
    virtual Vec3 GetFastNormal(unsigned x, unsigned z) const = 0;
    // x and z must not exceed the last sample.
    virtual Vec3 GetNormalInterpolated(float x, float z) const = 0;
    // The ground's triangles inside the box (region space), moved by the offset: the
    // collision geometry of the navigation build. Nothing for a ground without height samples.
    virtual void GeometryBusStop(const ABBox&, mem::vector<GeometryBus::SimpleFace>&, const IntVec3&) const {}
    virtual void GeometryBusStop(const ABBox&, mem::vector<GeometryBusAdvanced::Vertex>&,
                                 mem::vector<GeometryBusAdvanced::Face>&, const IntVec3&, float) const
    {
    }
    // The layer, grass and render operations join with the terrain's render interfaces.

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
    // Appends the objects whose boxes overlap the box on all three axes.
    void GetObjectsInBox(mem::vector<TerrainObject*>& out, const ABBox& box) const;

protected:
    void SetNumSamples(unsigned x, unsigned z)
    {
        mNumXSamples = x;
        mNumYSamples = z;
    }
    // Builds the blocks over the sample grid and a new object space holding them.
    void ConstructBlocks();
    // Refills the update list with the objects in the frusta and updates each.
    void UpdateObjects(const Frustum* frustums, unsigned count, int param);

    // Height-field arithmetic both kinds share, over GetHeight.
    float InterpolateHeight(float x, float z) const;
    Vec3 FastNormal(unsigned x, unsigned z) const;
    Vec3 InterpolateNormal(float x, float z) const;
    // Each cell's faces ((x, z), (x, z + 1), (x + 1, z + 1)) and ((x + 1, z + 1), (x + 1, z), (x, z)).
    void IntersectCells(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out, int& cellX,
                        int& cellZ) const;
    bool IsPointInFace(const IntersectionFace& face, const Vec3& point) const;
    // The ray parameter of the hit from above; +infinity for a miss or a hit from below.
    float GetFaceIntersection(const IntersectionFace& face, const Ray& ray) const;

private:
    void DestroyTerrainBlocks();

    TerrainBaseType mKind;
    Region* mRegion;
    unsigned mNumXBlocks = 0;
    unsigned mNumYBlocks = 0;
    ObjectSpace* mObjectSpace = nullptr;
    std::unique_ptr<TerrainBlock[]> mBlocks;
    mem::vector<TerrainObject*> mUpdateList;
    unsigned mNumXSamples = 0;
    unsigned mNumYSamples = 0;
};

} // namespace GAME
