#pragma once
// The cell-grid grounds a level can stand on instead of a terrain. GridBase supplies do-nothing
// defaults and the cached box; a separate registry root, so never created by name through the
// object manager. A GridRegion is a box of cells whose walls, posts and floors are pieces of a
// tile set (its GridSystem), chosen from a lattice of small integers: per floor (2W+1) x (2D+1)
// values, even-even points corners, odd-even and even-odd points the walls between them, odd-odd
// points the cells' floors.
#include "engine/core/containers.h"
#include "engine/math/abbox.h"
#include "engine/math/vec3.h"
#include "mesh/geometrybus.h"
#include "objects/rtti.h"
#include "objects/uniqueid.h"
#include "world/array3d.h"
#include "world/gridtree.h"
#include "world/regionid.h"

#include <cstdint>
#include <string>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class GraphicsMeshInstance;
class GraphicsScene;
class GridSystem;
class Portal;
class Region;
struct Frustum;
struct Intersection;
struct IntVec3;
struct Ray;
struct WorldVec3;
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
    // One per cell: the placed piece, its portal and its place in the cell tree.
    struct Cell
    {
        GridTreeNode<Cell>* GetSpaceNode() const { return treeNode; }
        void SetSpaceNode(GridTreeNode<Cell>* node) { treeNode = node; }
        const ABBox& GetRegionBoundingBox(bool) const { return box; }

        GraphicsMeshInstance* meshInstance = nullptr;
        int32_t rotation = 0;
        // Made in the grid's region when the piece carries exactly one portal polygon.
        Portal* portal = nullptr;
        GridTreeNode<Cell>* treeNode = nullptr;
        // The instance's region-space box: the cell's key in the cell tree.
        ABBox box;
        Cell* mNodePrevious = nullptr;
        Cell* mNodeNext = nullptr;
        // Which mesh of the wall piece; 0 is the first.
        int32_t variation = 0;
    };
    // A special piece: feature n >= 1 is the grid system's feature n - 1, 0 or less is none.
    struct FeatureCell
    {
        int8_t feature = 0;
        int8_t rotation = 0;
    };
    // The ids a portal cell's portal takes once the level is read.
    struct PortalRecord
    {
        UniqueId id;
        UniqueId connectedId;
        RegionId connectedRegion;
        int32_t x = 0;
        int32_t y = 0;
        int32_t z = 0;
    };
    using CellTree = BasicGridTree<Cell>;

    static constexpr int cellsPerChunk = 4;
    // The largest grid, in all and per axis, that a grid may be made, saved or read at. Every
    // cell carries a record, once painted a mesh instance, and about a dozen lattice values, and
    // every change of size, system or turn rebuilds them all. At the tile sets' default spacing
    // of 8 units, a side spans 16,384 units, the widest box a region may have; it also bounds the
    // lattice of a grid with an empty axis.
    static constexpr int kMaxCellsPerAxis = 2048;
    static constexpr int64_t kMaxCells = 262144;
    static constexpr const char* kDefaultSystem = "records/default/defaultgridsystem.dbr";

    // Empty: no region, no system, no cells.
    GridRegion();
    // Empty in the region, with the default grid system.
    explicit GridRegion(Region* region);
    ~GridRegion() override;
    GridRegion(const GridRegion&) = delete;
    GridRegion& operator=(const GridRegion&) = delete;

    // Replaces the grid system by the one of the record file and rebuilds every cell; a missing
    // record or one of another class leaves the grid without a system.
    void SetSystem(const std::string& file);
    GridSystem* GetSystem() const { return mSystem; }
    const std::string& GetSystemFileName() const { return mSystemFileName; }

    // Sizes in world units: cells times the cell size.
    float GetWidth() const override { return float(mWidth) * GetCellSize().x; }
    float GetHeight() const override { return float(mHeight) * GetCellSize().y; }
    float GetDepth() const override { return float(mDepth) * GetCellSize().z; }
    int GetWidthInCells() const override { return mWidth; }
    int GetHeightInCells() const override { return mHeight; }
    int GetDepthInCells() const override { return mDepth; }
    // The grid system's cell spacing; unit cells without a system.
    Vec3 GetCellSize() const override;
    // Centred in x and z, at floor level in y.
    Vec3 GetCellCenter(int x, int y, int z) const;
    // The cell centre with the axes turned by quarter turns about the vertical.
    Coords GetCellCoords(int x, int y, int z, int rotation) const;
    float GetGroundHeight(float, float) const { return 0.0f; }

    // A new size in cells; floors are added below the existing ones (which stay on top) and
    // every cell is rebuilt. Variations do not survive. Negative sizes count as 0; a size
    // CheckSize refuses leaves the grid as it is.
    void Resize(int width, int height, int depth) override;
    // False, with one log line naming `who`, for a size past the maxima (or negative): no grid
    // is made, saved or read at it.
    static bool CheckSize(int64_t width, int64_t height, int64_t depth, const char* who);
    // A quarter turn of the whole grid about the vertical: cell (x, z) moves to (z, W - 1 - x).
    void Rotate();
    virtual bool IsRandom() const { return false; }

    // Cell and lattice accessors do not check their coordinates.
    Cell& GetCell(int x, int y, int z) { return *mCells(x, y, z); }
    const Cell& GetCell(int x, int y, int z) const { return *mCells(x, y, z); }
    int8_t GetLatticeValue(int i, int y, int k) const { return mLattice(i, y, k); }
    // Ignored outside the lattice; rebuilds the cells that touch the point.
    void SetLatticeValue(int i, int y, int k, int8_t value);
    int8_t GetCellFloor(int x, int y, int z) const { return mLattice(2 * x + 1, y, 2 * z + 1); }
    void SetCellFloor(int x, int y, int z, int8_t value);
    int GetCellVariation(int x, int y, int z) const { return mCells(x, y, z)->variation; }
    // Stores the variation without rebuilding the cell.
    void SetCellVariation(int x, int y, int z, int variation) { mCells(x, y, z)->variation = variation; }
    // The next mesh of the cell's wall piece, back to the first after the last.
    void ChangeCellVariation(int x, int y, int z);
    const FeatureCell& GetCellFeature(int x, int y, int z) const { return mFeatures(x, y, z); }
    // Ignored outside the grid; rebuilds the cell and its eight neighbours.
    void SetCellFeature(int x, int y, int z, int8_t feature, int8_t rotation);
    bool CellContainsFeature(int x, int y, int z) const { return mFeatures(x, y, z).feature != 0; }

    // Chooses the cell's piece and quarter turn and places a fresh instance (and portal) for it.
    void UpdateCell(int x, int y, int z);
    // Drops the cell's instance, portal and tree place; the record stays.
    void DestroyCell(int x, int y, int z);
    void DestroyCells();
    void BuildCellSpace();
    const CellTree* GetCellTree() const { return mCellTree; }

    // The nearest hit of a region-space ray against the cells' collision meshes.
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface,
                         float limit) const override;
    // Replaces out with the instances of the cells whose boxes overlap the box (touching counts).
    void GetCellMeshesInBox(const ABBox& box, mem::vector<const GraphicsMeshInstance*>& out) const;

    // Queues every mesh of the grid system with the resource loader; the frustums are not used.
    void PreLoadFrustums(const Frustum* frustums, unsigned count) override;
    // Reads a grid block of versions 1 to 3 (a later one as version 3); false for a bad version
    // or a block that does not hold what it announces, with one log line. Its portal records and
    // the chunks of kinds it does not read are kept for Save; what else it read and Save would
    // not write back is named by GetLeftOut.
    bool Load(BinaryReader& reader) override;
    // The block of version 3. A portal record read for a cell that has no portal (its piece
    // could not be made: a grid system or mesh the data lacks) or for a cell outside the grid is
    // written back as it came, and the chunks Load passed over after the block's own.
    void Save(BinaryWriter& writer) const override;
    // Gives the portal cells the ids the block recorded.
    void PostLoad() override;
    const mem::vector<PortalRecord>& GetPortalRecords() const { return mPortalRecords; }
    // What the last Load read of its block and Save does not write back, as a level's refusal to
    // save over the file names it; empty when Save writes back all the block held.
    const mem::vector<const char*>& GetLeftOut() const { return mLeftOut; }

    // Drawing and wall transparency.
    void SetHighestVisibleFloor(int floor) { mHighestVisibleFloor = floor; }
    int GetHighestVisibleFloor() const { return mHighestVisibleFloor; }
    float GetMinWallOpacity() const { return mMinWallOpacity; }
    float GetWallOpacity(int i, int y, int k) const { return mWallOpacity(i, y, k); }
    // Appends the instances of the cells on the visible floors that some frustum holds.
    void GetMeshesInFrustum(mem::vector<GraphicsMeshInstance*>& out, const Frustum* frustums,
                            unsigned count) const;
    void AddToScene(GraphicsScene& scene, const Frustum& view, const Frustum* transparency) override;
    void Update(const Frustum* frustums, unsigned count, int elapsed) override;
    void UpdateTransparency(const Frustum& frustum);
    // One step of the wall fading between the viewer and the target.
    void UpdateTransparency(const WorldVec3& viewer, const WorldVec3& target, float elapsed);
    // Fades the wall at the edge point and follows it; positions in the grid's region frame.
    void SpreadTransparency(const Vec3& viewer, const Vec3& target, int i, int y, int k, float amount);
    void ClearTransparency();
    void RenderLattice() const;
    void RenderLattice(int i, int y, int k) const;

protected:
    // Forgets what the last Load kept of its block and left out of it.
    void ClearPortalRecords()
    {
        mPortalRecords.clear();
        mOtherChunks.clear();
        mLeftOut.clear();
        mRecordsApplied = false;
    }
    void LeaveOut(const char* what);

private:
    // The corner and edge strings of the cell's lattice neighbourhood.
    void GetNeighbourhood(int x, int y, int z, char corners[4], char edges[4]) const;
    bool ReadLatticeChunk(BinaryReader& reader, int version);
    bool ReadPortalChunk(BinaryReader& reader);
    void UpdateCells();
    // Cells x outermost, then y, then z; lattice points i, then y, then k: the block's orders.
    template <class Visit> void ForEachCell(Visit visit) const
    {
        for (int x = 0; x < mWidth; ++x)
        {
            for (int y = 0; y < mHeight; ++y)
            {
                for (int z = 0; z < mDepth; ++z)
                {
                    visit(x, y, z);
                }
            }
        }
    }
    template <class Visit> void ForEachLatticePoint(Visit visit) const
    {
        for (int i = 0; i < mLattice.GetDimX(); ++i)
        {
            for (int y = 0; y < mHeight; ++y)
            {
                for (int k = 0; k < mLattice.GetDimZ(); ++k)
                {
                    visit(i, y, k);
                }
            }
        }
    }
    // The region keeps a copy of its level's box: refreshed after a change of system.
    void RefreshRegionBox();

    CellTree* mCellTree = nullptr;
    std::string mSystemFileName;
    GridSystem* mSystem = nullptr;
    int mWidth = 0;
    int mHeight = 0;
    int mDepth = 0;
    Array3D<Cell*> mCells{nullptr};
    Array3D<int8_t> mLattice{0};
    Array3D<FeatureCell> mFeatures;
    Array3D<float> mWallOpacity{1.0f};
    Array3D<uint8_t> mSpreadMarks{1};
    int mHighestVisibleFloor = 0;
    float mMinWallOpacity = 0.0f;
    mem::vector<PortalRecord> mPortalRecords;
    // Whether PostLoad gave the portal cells their records' ids: until then a portal's own ids
    // are fresh ones, not the block's.
    bool mRecordsApplied = false;
    mem::vector<const char*> mLeftOut;
    // The block's chunks of kinds Load does not read, in block order: identifier and payload.
    mem::vector<std::pair<int32_t, std::string>> mOtherChunks;
    mem::vector<GraphicsMeshInstance*> mVisible;
};

} // namespace GAME
