#pragma once
// How a terrain reaches the scene renderer: its visible blocks packed into one renderable batch
// per scene, drawn in six passes — the solid ground, the ground texture layers, then clutter and
// grass twice (a base pass and the lit one). The interface owns the shaders, the grass vertex
// declaration and a pool of batches the renderer hands back by drawing them.
#include "engine/core/containers.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/math/sphere.h"
#include "render/graphicsrenderable.h"

#include <cstdint>
#include <vector>

namespace GAME
{

class GraphicsCanvas;
class GraphicsScene;
class GraphicsShader2;
class Region;
class RenderVertexDeclaration;
class Terrain;
class TerrainBase;
class TerrainBlock;
class TerrainObject;
class TerrainRenderInterfaceBase;
class TerrainRT;

class TerrainRenderBatch : public GraphicsRenderable
{
public:
    static constexpr int kNumPasses = 6;

    explicit TerrainRenderBatch(TerrainRenderInterfaceBase* owner) : mOwner(owner) {}

    // 0 for the outline and stencil styles and for a batch without blocks.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    ABBox GetRenderPassBoundingBox() const override { return mBox; }
    // The shader's order for the style; the ground passes add ten per light (a pass without a
    // light wraps to -10), the solid pass one less so it comes just before the layers.
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    // Ground passes: the layer shader; 2 and 4 clutter; 3 and 5 grass.
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int, const Name&) const override { return nullptr; }
    float GetOpacity(int, const Name&) const override { return 1.0f; }
    bool GetCastsShadows(unsigned) const override { return false; }
    unsigned GetLightGroup() const override { return 0; }
    // Draws the pass through the interface, then the batch is free for the pool again. Grass
    // and clutter are left out of map rendering.
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;
    void LogInfo() const override {}

    mem::vector<TerrainBlock*>& GetBlocks() { return mBlocks; }
    const mem::vector<TerrainBlock*>& GetBlocks() const { return mBlocks; }
    int GetQuality() const { return mQuality; }
    void SetQuality(int quality) { mQuality = quality; }
    void SetBoundingBox(const ABBox& box) { mBox = box; }
    const IntVec3& GetRegionOffset() const { return mRegionOffset; }
    void SetRegionOffset(const IntVec3& offset) { mRegionOffset = offset; }
    bool IsFree() const { return mFree; }
    void SetFree(bool free) const { mFree = free; }

private:
    TerrainRenderInterfaceBase* mOwner;
    mem::vector<TerrainBlock*> mBlocks;
    int mQuality = 1;
    ABBox mBox;
    IntVec3 mRegionOffset;
    // The hand-over between filling and drawing: set by the renderer's draw.
    mutable bool mFree = false;
};

// The passes draw over the terrain's map geometry, layers and visibility through TerrainBase;
// the two kinds part only in the few rules their interfaces give.
class TerrainRenderInterfaceBase
{
public:
    virtual ~TerrainRenderInterfaceBase();
    TerrainRenderInterfaceBase(const TerrainRenderInterfaceBase&) = delete;
    TerrainRenderInterfaceBase& operator=(const TerrainRenderInterfaceBase&) = delete;

    // One draw per layer (the top first when ordered, else layer 0 first), over the cells the
    // layer is drawn on.
    virtual void RenderGround(const TerrainRenderBatch& batch, const Name& style, GraphicsCanvas& canvas,
                              const GraphicsScene& scene, const RenderablePass& pass, bool ordered);
    // Six indices for every visible cell of the blocks in the pass's sphere.
    virtual void RenderGroundSolid(const TerrainRenderBatch& batch, const Name& style, GraphicsCanvas& canvas,
                                   const GraphicsScene& scene, const RenderablePass& pass);
    // Passes 3 and 5 grass, 2 and 4 clutter, of every layer with a type.
    virtual void RenderGrass(const TerrainRenderBatch& batch, const Name& style, GraphicsCanvas& canvas,
                             const GraphicsScene& scene, const RenderablePass& pass);
    virtual void DrawLayerCountLabels(const Coords&) {}
    // The batch's blocks that draw the layer and meet the sphere (any block for radius 0),
    // each prepared for drawing.
    virtual void GetBlocksInLayer(const TerrainRenderBatch& batch, unsigned layer,
                                  mem::vector<TerrainBlock*>& out, const Sphere& sphere);

    // By the graphics engine's terrain quality: 2 high, 1 medium, else low.
    GraphicsShader2* GetLayerShader() const;
    GraphicsShader2* GetGrassShader() const { return mShaders[kGrass]; }
    GraphicsShader2* GetClutterShader() const { return mShaders[kClutter]; }
    RenderVertexDeclaration* GetGrassDeclaration() const { return mGrassDeclaration; }
    // One batch of the objects' blocks, each prepared, boxed around every object, into the scene.
    // The list is emptied.
    void AddToScene(GraphicsScene& scene, Region* region, mem::vector<TerrainObject*>& objects);
    // A free pooled batch emptied, or a new one.
    TerrainRenderBatch* GetFreeRenderBatch();
    // Every pooled batch, in use or free.
    const mem::vector<TerrainRenderBatch*>& GetBatches() const { return mBatches; }
    size_t GetNumPooledBatches() const { return mBatches.size(); }

protected:
    // Where the two terrain kinds' passes part.
    struct PassRules
    {
        // The ground passes set "objectToWorldMatrix".
        bool setsWorldMatrix = true;
        // A layer without a terrain type draws with the default texture as "baseTexture".
        bool drawsTypelessLayers = false;
        // The scene flag grass and clutter need.
        unsigned grassFlag = 0;
        // Grass and clutter set "normalMatrix".
        bool grassNormals = true;
    };

    // The grass vertex declaration on the engine's device and the five shaders, for the ground
    // the interface draws.
    TerrainRenderInterfaceBase(const TerrainBase* ground, const PassRules& rules);

private:
    // The ground passes' common set-up; null when nothing may be drawn.
    GraphicsShader2* BeginGround(GraphicsCanvas& canvas, const GraphicsScene& scene,
                                 const RenderablePass& pass, bool normals);
    // Writes and draws the cells `cells` gives (a block's CellRows) of the blocks in the sphere,
    // as many blocks a draw as the canvas's index buffer holds; a part whose lock fails is
    // skipped silently.
    template <class BlockCells>
    void DrawCells(GraphicsCanvas& canvas, GraphicsShader2& shader, const char* label,
                   const mem::vector<TerrainBlock*>& blocks, const Sphere& sphere, BlockCells cells);

    enum Shader
    {
        kLow,
        kMedium,
        kHigh,
        kGrass,
        kClutter,
        kShaderCount,
    };

    const TerrainBase* mGround;
    PassRules mRules;
    mem::vector<TerrainRenderBatch*> mBatches;
    RenderVertexDeclaration* mGrassDeclaration = nullptr;
    GraphicsShader2* mShaders[kShaderCount] = {};
    // Reused by every layer and pass.
    mem::vector<TerrainBlock*> mBlocks;
};

// The run-time terrain's interface: layers without a type are not drawn, and grass follows the
// grass flag.
class TerrainRenderInterfaceRT : public TerrainRenderInterfaceBase
{
public:
    explicit TerrainRenderInterfaceRT(TerrainRT* terrain);
};

// The editable terrain's interface: it draws every layer, one without a terrain type with the
// default texture so a layer whose record is missing still shows where it was painted; its
// ground passes leave the world matrix alone, and its grass follows the terrain flag.
class TerrainRenderInterface : public TerrainRenderInterfaceBase
{
public:
    explicit TerrainRenderInterface(Terrain* terrain);

    using TerrainRenderInterfaceBase::DrawLayerCountLabels;
    // Counts, per cell of the batch's blocks, the layers drawn on it: the editor's texture
    // complexity view reads them through GetLayerCount. Draws nothing.
    virtual void DrawLayerCountLabels(const TerrainRenderBatch& batch, const Coords& coords);
    // The count of the last DrawLayerCountLabels at the cell; 0 for a cell it did not count.
    unsigned GetLayerCount(unsigned x, unsigned z) const;

private:
    Terrain* mTerrain;
    // One count a cell, row by row, sized to the terrain's cells when counted.
    std::vector<uint8_t> mLayerCounts;
};

} // namespace GAME
