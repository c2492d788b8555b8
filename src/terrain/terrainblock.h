#pragma once
// The objects a terrain keeps in its object space for visibility, box queries and ray tests,
// and the blocks of 9 x 9 cells every terrain is cut into. A separate registry root, so never
// created by name through the object manager.
#include "engine/core/containers.h"
#include "engine/intersection.h"
#include "engine/math/abbox.h"
#include "objects/rtti.h"
#include "terrain/grassobject.h"
#include "world/gridtree.h"

#include <array>
#include <cstdint>

namespace GAME
{

class GraphicsScene;
class TerrainBase;
struct Ray;

class TerrainObject
{
    GAME_RTTI_DECLARE_ROOT(TerrainObject)

public:
    TerrainObject();
    virtual ~TerrainObject();
    TerrainObject(const TerrainObject&) = delete;
    TerrainObject& operator=(const TerrainObject&) = delete;

    // The object's own ray test; the base hits nothing (distance +infinity).
    virtual void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface, bool flag);
    // The ray walk skips objects that answer false.
    virtual bool IsIntersectable() { return true; }
    virtual void AddToScene(GraphicsScene&, TerrainBase*) {}
    virtual void Update(TerrainBase*, int) {}
    virtual void Unload() { mLoadState = 0; }
    // Load state 2 with render data, else 1.
    virtual void PreLoad(bool withRenderData) { mLoadState = withRenderData ? 2 : 1; }
    virtual void OnHeightsChanged() {}
    virtual void OnLayersChanged() {}
    // A disturbance or wind passing through the object's grass; the base grows none.
    virtual void AddDisturbance(const Vec3&, const Vec3&, float, float, bool) {}
    virtual void AddDisturbance(float, float, float, float, float, bool) {}
    virtual void AddWind(const Vec3&, const Vec3&, float, float, bool) {}
    virtual void PreDeviceReset() {}
    virtual void PostDeviceReset() {}

    const ABBox& GetBoundingBox() const { return mBox; }
    int GetLoadState() const { return mLoadState; }
    int GetLastUsedFrame() const { return mLastUsedFrame; }
    void SetLastUsedFrame(int frame) { mLastUsedFrame = frame; }

    // What the object space needs of its items.
    GridTreeNode<TerrainObject>* GetSpaceNode() const { return mNode; }
    void SetSpaceNode(GridTreeNode<TerrainObject>* node) { mNode = node; }
    const ABBox& GetRegionBoundingBox(bool) const { return mBox; }
    TerrainObject* mNodePrevious = nullptr;
    TerrainObject* mNodeNext = nullptr;

protected:
    ABBox mBox;

private:
    GridTreeNode<TerrainObject>* mNode = nullptr;
    int mLastUsedFrame = 0;
    int mLoadState = 0;
};

class TerrainBlock : public TerrainObject, public GrassObject
{
    GAME_RTTI_DECLARE(TerrainBlock)

public:
    TerrainBlock();
    ~TerrainBlock() override;

    // The terrain and the block's place: its first sample is (9 x blockX, 9 x blockZ) and it
    // covers samplesX by samplesZ samples.
    void Set(TerrainBase* terrain, unsigned blockX, unsigned blockZ, unsigned samplesX, unsigned samplesZ);
    // The box over the block's samples at the terrain's heights.
    void ComputeBounds(const TerrainBase* terrain);
    // The terrain's triangles of the block's cells; the point is filled in on a hit, and the
    // surface is that of the layer weighing most at the hit cell, the upper one on a tie.
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface, bool flag) override;
    // Keeps the load state (a later partial preload skips the block); the grass goes back to the
    // terrain's cache.
    void Unload() override;
    // Regrows the grass when the terrain quality changed, then moves it.
    void Update(TerrainBase* terrain, int ms) override;
    void OnHeightsChanged() override;
    // Pushes on the block's grass; positions in terrain space.
    void AddDisturbance(const Vec3& position, const Vec3& direction, float radius, float strength,
                        bool fallOff) override;
    void AddDisturbance(float x, float y, float z, float radius, float strength, bool fallOff) override;
    void AddWind(const Vec3& position, const Vec3& direction, float radius, float strength,
                 bool fallOff) override;
    void PreDeviceReset() override;
    // The load state, then a preload of each listed layer's terrain type.
    void PreLoad(bool withRenderData) override;
    // Lists the layers the terrain draws somewhere on the block; the grass grows again, and the
    // cells each layer draws are listed again before the next draw.
    void OnLayersChanged() override;
    // A sample's visibility changed: the cells each layer draws are listed again before the
    // next draw.
    void OnVisibilityChanged() { mDrawnCellsStale = true; }
    // Before the render interfaces draw the block: it joins the terrain's loaded objects, lists
    // the cells each of its layers draws when an edit left them stale and, while the graphics
    // engine grows grass, gets its grass.
    void PrepareForRender();
    // The terrain's layers visible somewhere in the block, in increasing order.
    const mem::vector<unsigned>& GetLayers() const { return mLayers; }

    // The cells of a block a layer draws, as of the last PrepareForRender: row z of the block's
    // cells, bit x for cell (9 x blockX + x, 9 x blockZ + z).
    static constexpr unsigned kCellsPerSide = 9;
    using CellRows = std::array<uint16_t, kCellsPerSide>;
    // Null when the layer is not one of the block's, or an edit since the last PrepareForRender
    // left the cells unlisted.
    const CellRows* FindDrawnCells(unsigned layer) const;
    // The block's cells (x, z), in terrain cells, that `admit` accepts.
    template <class Admit> CellRows ListCells(Admit admit) const
    {
        CellRows rows{};
        for (unsigned z = 0; z + 1 < mSamplesZ && z < kCellsPerSide; ++z)
        {
            for (unsigned x = 0; x + 1 < mSamplesX && x < kCellsPerSide; ++x)
            {
                if (admit(9 * mBlockX + x, 9 * mBlockZ + z))
                {
                    rows[z] = uint16_t(rows[z] | (1u << x));
                }
            }
        }
        return rows;
    }

    unsigned GetBlockX() const { return mBlockX; }
    unsigned GetBlockZ() const { return mBlockZ; }
    unsigned GetSamplesX() const { return mSamplesX; }
    unsigned GetSamplesZ() const { return mSamplesZ; }
    // The grass block of the layer, or null when the layer is not the block's or it has no grass.
    const GrassBlock* FindGrassGeometry(unsigned layer) const;

private:
    PhysicsSurface LayerSurface(int cellX, int cellZ) const;
    // The layer's place in the listed layers; their count when it is not listed.
    size_t FindLayer(unsigned layer) const;
    void ListDrawnCells();

    TerrainBase* mTerrain = nullptr;
    unsigned mBlockX = 0;
    unsigned mBlockZ = 0;
    unsigned mSamplesX = 0;
    unsigned mSamplesZ = 0;
    mem::vector<unsigned> mLayers;
    // One entry per listed layer, in the same order: asking the terrain cell by cell every frame
    // cost more than the rest of the ground's draw together.
    mem::vector<CellRows> mDrawnCells;
    bool mDrawnCellsStale = true;
};

} // namespace GAME
