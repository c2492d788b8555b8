#pragma once
// The cell-grid grounds a level can stand on instead of a terrain. GridBase supplies do-nothing
// defaults and the cached box; a separate registry root, so never created by name through the
// object manager. GridRegion's cells come with the grid work.
#include "engine/core/containers.h"
#include "engine/math/abbox.h"
#include "engine/math/vec3.h"
#include "mesh/geometrybus.h"
#include "objects/rtti.h"

#include <cstdint>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class GraphicsScene;
class Region;
struct Frustum;
struct Intersection;
struct IntVec3;
struct Ray;
enum PhysicsSurface : int32_t;

// The kinds of grid a new level can stand on.
enum GridType : int32_t
{
    kGridTypeRegion = 0,
    kGridTypeRandom = 1,
};

class GridBase
{
    GAME_RTTI_DECLARE_ROOT(GridBase)

public:
    GridBase() = default;
    explicit GridBase(Region* region) : mRegion(region) {}
    GridBase(const GridBase&) = default;
    GridBase& operator=(const GridBase&) = default;
    virtual ~GridBase();

    // Reads the grid's block of a level file; true when nothing went wrong.
    virtual bool Load(BinaryReader& reader);
    virtual void Save(BinaryWriter& writer) const;
    // The transparency frustum, relative to the grid's region, may be null.
    virtual void AddToScene(GraphicsScene& scene, const Frustum& view, const Frustum* transparency);
    // Sizes in world units and in cells.
    virtual float GetWidth() const { return 0.0f; }
    virtual float GetHeight() const { return 0.0f; }
    virtual float GetDepth() const { return 0.0f; }
    virtual int GetWidthInCells() const { return 0; }
    virtual int GetHeightInCells() const { return 0; }
    virtual int GetDepthInCells() const { return 0; }
    virtual Vec3 GetCellSize() const { return Vec3(); }
    virtual Region* GetRegion() const { return mRegion; }
    virtual void PreLoadFrustums(const Frustum* frusta, unsigned count);
    virtual void PreLoad(bool renderData);
    virtual void PostLoad();
    virtual void Update(const Frustum* frusta, unsigned count, int ms);
    virtual void Resize(int width, int height, int depth);
    // Grids hand no collision geometry to the navigation build.
    virtual void GeometryBusStop(const ABBox&, mem::vector<GeometryBus::SimpleFace>&, const IntVec3&) const {}
    virtual void GeometryBusStop(const ABBox&, mem::vector<GeometryBusAdvanced::Vertex>&,
                                 mem::vector<GeometryBusAdvanced::Face>&, const IntVec3&, float) const
    {
    }
    // The cached box, recomputed first when a size change invalidated it.
    virtual ABBox GetBoundingBox() const;
    virtual void InvalidateBoundingBox() { mBoxValid = false; }
    // The grid spans from its region's origin to (width, height, depth).
    virtual void UpdateBoundingBox();
    // Leaves the caller's intersection as it is.
    virtual void GetIntersection(const Ray& ray, Intersection& inOut, PhysicsSurface surface,
                                 float maxDistance) const;

private:
    Region* mRegion = nullptr;
    ABBox mBoundingBox;
    bool mBoxValid = false;
};

class GridRegion : public GridBase
{
    GAME_RTTI_DECLARE(GridRegion)

public:
    GridRegion();
    explicit GridRegion(Region* region) : GridBase(region) {}
    ~GridRegion() override;

    // Sizes in world units: cells times the cell size.
    float GetWidth() const override { return float(mWidth) * GetCellSize().x; }
    float GetHeight() const override { return float(mHeight) * GetCellSize().y; }
    float GetDepth() const override { return float(mDepth) * GetCellSize().z; }
    int GetWidthInCells() const override { return mWidth; }
    int GetHeightInCells() const override { return mHeight; }
    int GetDepthInCells() const override { return mDepth; }
    // The grid system's cell spacing; unit cells until grids carry their system.
    Vec3 GetCellSize() const override { return Vec3(1.0f, 1.0f, 1.0f); }
    // A new size in cells; the cells themselves are rebuilt with the grid's cell records.
    void Resize(int width, int height, int depth) override;
    virtual bool IsRandom() const { return false; }

private:
    int mWidth = 0;
    int mHeight = 0;
    int mDepth = 0;
};

} // namespace GAME
