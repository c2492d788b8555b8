#pragma once
// Drawing a level's water: every frame the render interface gathers the water pieces in the view,
// groups them by water type into render batches and adds those to the scene; a batch binds each
// piece's type and reflection texture (again only when they change) and lets the piece draw.
#include "engine/core/containers.h"
#include "engine/math/intvec3.h"
#include "engine/math/mat4.h"
#include "render/graphicsrenderable.h"

namespace GAME
{

class GraphicsScene;
class GraphicsTexture;
class Region;
class RenderDevice;
class RenderTexture;
class RenderVertexDeclaration;
class Water;
class WaterElement;
class WaterRenderInterface;
class WaterType;
struct Frustum;

class WaterRenderBatch : public GraphicsRenderable
{
public:
    WaterRenderBatch(WaterRenderInterface* owner, const Water* water) : mOwner(owner), mWater(water) {}

    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    ABBox GetRenderPassBoundingBox() const override { return mBox; }
    int GetRenderPassSortOrder(int, const Name&, unsigned, RenderGenerationId) const override { return 4000; }
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int, const Name&) const override { return nullptr; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;
    void LogInfo() const override;

    const WaterType* GetWaterType() const { return mType; }
    const mem::vector<WaterElement*>& GetElements() const { return mElements; }
    bool IsRendered() const { return mRendered; }

private:
    friend class WaterRenderInterface;

    // Reflections are on for the batch and its type reflects.
    bool Reflects() const;
    void RenderElements(RenderDevice& device, unsigned kind, bool reflect, const Mat4& objectToWorld,
                        const Mat4& objectToScreen) const;
    void RenderWaves(RenderDevice& device, unsigned variant, const Mat4& objectToScreen) const;

    WaterRenderInterface* mOwner;
    const Water* mWater;
    const WaterType* mType = nullptr;
    // The type's elements in list order; the first batch also carries the elements without a
    // type (shore waves), drawn in its wave passes.
    mem::vector<WaterElement*> mElements;
    ABBox mBox;
    IntVec3 mWorldOffset;
    bool mReflections = false;
    // Drawn at least once since handed out: free for the next frame.
    mutable bool mRendered = false;
};

class WaterRenderInterface
{
public:
    explicit WaterRenderInterface(const Water* water = nullptr) : mWater(water) {}
    ~WaterRenderInterface() { Destroy(); }
    WaterRenderInterface(const WaterRenderInterface&) = delete;
    WaterRenderInterface& operator=(const WaterRenderInterface&) = delete;

    void SetWater(const Water* water) { mWater = water; }
    // Makes the common vertex declaration on the device and requests the default reflection
    // texture.
    void Initialize(RenderDevice* device);
    // Adds one batch per water type in view; false when nothing is visible.
    bool AddToScene(GraphicsScene& scene, Region* region, const Frustum& frustum);
    const RenderTexture* GetDefaultReflectionTexture() const;
    RenderVertexDeclaration* GetVertexDeclaration() const { return mDeclaration; }
    void Destroy();

    unsigned GetNumBatches() const { return unsigned(mBatches.size()); }
    const WaterRenderBatch* GetBatch(unsigned i) const { return mBatches[i]; }

private:
    WaterRenderBatch* GetFreeRenderBatch();
    // Makes elements of one type adjacent, keeping their order otherwise.
    void StortElementList(mem::vector<WaterElement*>& elements) const;

    mem::vector<WaterRenderBatch*> mBatches;
    const Water* mWater;
    mem::vector<WaterElement*> mVisible;
    RenderDevice* mDevice = nullptr;
    RenderVertexDeclaration* mDeclaration = nullptr;
    GraphicsTexture* mDefaultReflection = nullptr;
};

} // namespace GAME
