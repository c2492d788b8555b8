#pragma once
// A flat sheet of water at one height painted onto the ground block by block. The water's extent
// is cut into blocks of 9 units; a block exists only where water was painted and keeps one
// coverage byte per vertex of its 10 x 10 grid, from which (with the ground under it) it builds
// the vertices it draws, the water depth in each.
#include "engine/math/vec2.h"
#include "physics/iphysics2.h"
#include "terrain/waterobject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

class GridBase;
class PhysicsEngine2;
class RenderDynamicVertexBuffer;
class TerrainBase;
struct IntVec3;
struct Ray;

class WaterBlockBase : public WaterElement
{
public:
    static constexpr unsigned kVertices = 100;
    static constexpr unsigned kBytes = kVertices * sizeof(WaterVertex);

    WaterBlockBase() : WaterElement(kLayerBlock) {}

    virtual void CreateGeometry(const TerrainBase* terrain, const GridBase* grid) = 0;
    virtual void DestroyGeometry() = 0;
    // Rewrites the vertices; true when water shows somewhere above the ground.
    virtual bool UpdateGeometry(const TerrainBase* terrain, const GridBase* grid) = 0;

    // Row-major over the 10 x 10 vertices: 0 no water, 255 painted.
    uint8_t coverage[kVertices] = {};
    float height = 0.0f;

    // The 100 vertices from the bounds, the height, the coverage and the ground; true when a
    // vertex has both coverage and depth.
    bool FillVertices(WaterVertex* out, const TerrainBase* terrain, const GridBase* grid) const;
};

// Built once from its data: drawn outside the editor.
class WaterBlockStatic final : public WaterBlockBase
{
public:
    explicit WaterBlockStatic(RenderDevice* device) : mDevice(device) {}
    ~WaterBlockStatic() override { DestroyGeometry(); }
    void Render(RenderDevice& device, unsigned variant) override;
    void CreateGeometry(const TerrainBase* terrain, const GridBase* grid) override;
    void DestroyGeometry() override;
    bool UpdateGeometry(const TerrainBase*, const GridBase*) override { return false; }
    const RenderVertexBuffer* GetVertexBuffer() const { return mBuffer; }

private:
    RenderDevice* mDevice;
    RenderVertexBuffer* mBuffer = nullptr;
};

// Rewritten as the editor paints.
class WaterBlockDynamic final : public WaterBlockBase
{
public:
    explicit WaterBlockDynamic(RenderDevice* device) : mDevice(device) {}
    ~WaterBlockDynamic() override { DestroyGeometry(); }
    void Render(RenderDevice& device, unsigned variant) override;
    void CreateGeometry(const TerrainBase* terrain, const GridBase* grid) override;
    void DestroyGeometry() override;
    bool UpdateGeometry(const TerrainBase* terrain, const GridBase* grid) override;

private:
    RenderDevice* mDevice;
    RenderDynamicVertexBuffer* mBuffer = nullptr;
};

// Also a static body in the simulation: one flat box per block, touched but never pushed.
class WaterLayer final : public WaterObject, public IPhysics2
{
public:
    WaterLayer(unsigned index, unsigned numBlocksX, unsigned numBlocksY, float blockSize,
               WaterElementSpace& space, RenderDevice* device, Water* water);
    ~WaterLayer() override;

    // False (the layer stays usable without a type) when no type of that name is registered.
    bool Initialize(const char* typeName, float height, const Vec2& size);
    // The layer record; false when the type is unknown or the record cannot be read.
    bool Load(BinaryReader& reader, unsigned version) override;
    void Save(BinaryWriter& writer) const override;
    void Update() override;
    void MirrorX(float centreX) override;
    void MirrorZ(float centreZ) override;
    void MirrorXZ() override;

    // The editor's round brush: paints (add) or erases water.
    void EditorUpdateArea(const Vec3& centre, float radius, bool add);
    // Null outside the grid or where there is no block.
    WaterBlockBase* GetBlock(unsigned column, unsigned row) const;
    void DestroyBlocks();
    // Removes the blocks that show no water.
    void Cleanup();
    void DestroyBlockGeometry();
    void ConstructBlockGeometry();
    // Distance along the ray to the layer's water; +infinity when none is hit within the limit.
    float RayIntersection(const Ray& ray, float maxDistance) const;
    void CalcSurfaceVelocity(Vec3& velocity) const;
    bool IsPointInLayer(const Vec3& p) const;
    // The coverage of the whole extent, trunc(size.x) x trunc(size.y) bytes in z rows.
    std::vector<uint8_t> SaveToMap() const;

    // Joins the simulation and keeps its entry; DestroyPhysics leaves it.
    void CreatePhysics(PhysicsEngine2& physics);
    void DestroyPhysics();
    PhysicsObject2* GetPhysicsObject() const { return mPhysicsObject; }
    bool PhysicsSetup(PhysicsSystem2* system) override;
    bool PhysicsResponse(PhysicsSystem2*, PhysicsObject2*) override { return false; }
    PhysicsSurface PhysicsGetSurfaceType(int) override { return static_cast<PhysicsSurface>(7); }

    float GetHeight() const { return mHeight; }
    const Vec2& GetSize() const { return mSize; }
    unsigned GetNumBlocks() const { return mNumBlocks; }
    // The blocks the last Load read over: outside the block grid, or given twice.
    unsigned GetNumBlocksLeftOut() const { return mNumBlocksLeftOut; }
    unsigned GetNumBlocksX() const { return mNumBlocksX; }
    unsigned GetNumBlocksY() const { return mNumBlocksY; }

private:
    WaterBlockBase* AddBlock(unsigned column, unsigned row);
    void RemoveBlock(unsigned column, unsigned row);
    bool TestBlockArea(unsigned column, unsigned row) const;
    void CalculateBlockBounds(unsigned column, unsigned row);
    void ConstructFromMap(const std::vector<uint8_t>& map);
    unsigned MapExtent(float size, unsigned blocks) const;
    void UpdateReflectionPlane();
    const TerrainBase* Terrain() const;
    const GridBase* Grid() const;

    unsigned mNumBlocksX;
    unsigned mNumBlocksY;
    float mBlockSize;
    float mHeight = 0.0f;
    Vec2 mSize;
    unsigned mNumBlocks = 0;
    unsigned mNumBlocksLeftOut = 0;
    std::vector<std::unique_ptr<WaterBlockBase>> mBlocks;
    PhysicsEngine2* mPhysics = nullptr;
    PhysicsObject2* mPhysicsObject = nullptr;
};

} // namespace GAME
