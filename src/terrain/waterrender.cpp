/*
 * Collects the visible water elements, groups them by type into batches and draws those when the
 * scene asks. AddToScene queries the element space, sorts the result and hands each filled batch
 * to the scene, which later calls RenderPass on it. Passes 0 and 1 draw the elements whose kind
 * equals the pass index, passes 2 to 4 the wave segments. RenderPass marks the batch as rendered,
 * and that mark lets GetFreeRenderBatch fill it again. Initialize supplies the vertex declaration
 * and fallback reflection texture the batches use; Destroy frees both along with the batches.
 */
#include "terrain/waterrender.h"

#include "engine/engine.h"
#include "engine/math/mathconstants.h"
#include "render/graphicsengine.h"
#include "render/graphicsreflectionplane.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render/renderstyles.h"
#include "render/shaderparameters.h"
#include "terrain/water.h"
#include "terrain/waterelement.h"
#include "terrain/watertype.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <algorithm>
#include <limits>

namespace GAME
{

namespace
{

constexpr const char* kDefaultReflectionFile = "system/textures/black.tex";
constexpr Name kWaterBlockStyle = Name::Create("waterBlockStyle");
constexpr Name kWaterBlockReflectStyle = Name::Create("waterBlockReflectStyle");
constexpr Name kWaterPathStyle = Name::Create("waterPathStyle");
constexpr Name kWaterPathReflectStyle = Name::Create("waterPathReflectStyle");
constexpr Name kReflectTexture = Name::Create("reflectTexture");
// One pass for blocks, one for paths and three for wave variants; GetShader2, GetShaderStyle and
// RenderPass all count on this order.
constexpr int kNumBatchPasses = 5;

// The current style's first pass, bound without drawing (nothing for a shader without styles).
void ApplyFirstPass(GraphicsShader2& shader)
{
    shader.Render("WaterRenderBatch");
}

} // namespace

bool WaterRenderBatch::Reflects() const
{
    // Reflections must be enabled in the engine when the batch is filled, and the type must
    // reflect at all; otherwise the plain styles are used and no reflection texture is looked up.
    return mReflections && mType != nullptr && mType->Reflectivity() > 0.0f;
}

int WaterRenderBatch::GetNumRenderPasses(const Name&, RenderGenerationId) const
{
    // The count is the same for every style; RenderPass decides which passes draw something.
    return mElements.empty() ? 0 : kNumBatchPasses;
}

const GraphicsShader2* WaterRenderBatch::GetShader2(int pass, const Name&) const
{
    if (pass == 0 || pass == 1)
    {
        return mType != nullptr ? mType->GetShader() : nullptr;
    }
    return mWater != nullptr ? mWater->GetWavesShader() : nullptr;
}

const Name& WaterRenderBatch::GetShaderStyle(int pass, const Name& style, RenderGenerationId,
                                             const GraphicsLight*) const
{
    // Only the emissive style is swapped for one of the water's own; others, such as fog, go back
    // unchanged. The result is a reference, so the names returned must outlive the call, as the
    // constants above do.
    if (style != RenderStyles::emissive)
    {
        return style;
    }
    const bool reflect = Reflects();
    switch (pass)
    {
    case 0:
        return reflect ? kWaterBlockReflectStyle : kWaterBlockStyle;
    case 1:
        return reflect ? kWaterPathReflectStyle : kWaterPathStyle;
    case 2:
    case 3:
    case 4:
        return mWater != nullptr ? mWater->GetWavesStyle(unsigned(pass - 2)) : Name::noName;
    default:
        return Name::noName;
    }
}

void WaterRenderBatch::RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                                  const GraphicsScene& scene) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    const bool fog = style == RenderStyles::fog;
    if ((style == RenderStyles::emissive || fog) && device != nullptr && mWater != nullptr)
    {
        const Mat4 objectToWorld = pass.regionToScene.ToMat4();
        const Mat4 objectToScreen = objectToWorld * scene.GetWorldToScreenMatrix();
        // Fog covers blocks and paths but not waves: passes 2 to 4 draw nothing for it.
        if (pass.passIndex <= 1)
        {
            device->SetVertexDeclaration(mOwner->GetVertexDeclaration());
            device->SetIndices(const_cast<RenderIndexBuffer*>(mWater->GetBlockIndexBuffer()));
            // The pass index is handed over as the element kind, so the kind values of blocks and
            // paths must stay equal to their pass numbers.
            RenderElements(*device, pass.passIndex, Reflects(), objectToWorld, objectToScreen);
        }
        else if (pass.passIndex <= 4 && !fog)
        {
            RenderWaves(*device, pass.passIndex - 2, objectToScreen);
        }
    }
    // Set even when nothing was drawn, or a batch passed over for its style or a null device would
    // never become free again.
    mRendered = true;
}

void WaterRenderBatch::RenderElements(RenderDevice& device, unsigned kind, bool reflect,
                                      const Mat4& objectToWorld, const Mat4& objectToScreen) const
{
    const WaterType* boundType = nullptr;
    const RenderTexture* boundTexture = nullptr;
    bool bound = false;
    for (WaterElement* element : mElements)
    {
        const WaterType* type = element->GetWaterType();
        // The first batch also carries untyped elements; they are skipped here, and the wave
        // segments among them are drawn by RenderWaves.
        if (element->GetKind() != kind || type == nullptr || type->GetShader() == nullptr)
        {
            continue;
        }
        const RenderTexture* texture = nullptr;
        if (reflect)
        {
            const GraphicsReflectionPlane* source = element->GetReflectionSource();
            RenderSurface* surface = source != nullptr ? source->reflection : nullptr;
            texture = surface != nullptr ? surface->GetTexture() : nullptr;
            // A plane whose reflection has not been made yet, or an element without one, falls
            // back to the default texture, so the reflecting style still has something to sample.
            if (texture == nullptr)
            {
                texture = mOwner->GetDefaultReflectionTexture();
            }
        }
        GraphicsShader2& shader = *type->GetShader();
        // The loader thread may still be filling the shader in; it draws from the next frame on.
        shader.EnsureAvailable();
        // Only this element is left out, and the batch still counts as rendered.
        if (!shader.GetIsReadyToUse())
        {
            continue;
        }
        shader.Begin();
        shader.SetFloat4x4(ShaderParameters::objectToWorldMatrix, 0, objectToWorld);
        shader.SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0, objectToScreen);
        // Parameters and texture are bound again only on a change. Segments of one path share a
        // reflection source, so a run of them needs a single binding; the next path brings another
        // texture and binds anew. This inner Begin has its own End, apart from the pair around the
        // element.
        if (!bound || type != boundType || texture != boundTexture)
        {
            shader.Begin();
            type->SetShaderParams(mWorldOffset);
            shader.SetTexture(kReflectTexture, 0, texture);
            ApplyFirstPass(shader);
            shader.End();
            boundType = type;
            boundTexture = texture;
            bound = true;
        }
        element->Render(device, 0);
        shader.End();
    }
}

void WaterRenderBatch::RenderWaves(RenderDevice& device, unsigned variant, const Mat4& objectToScreen) const
{
    GraphicsShader2* shader = const_cast<GraphicsShader2*>(mWater->GetWavesShader());
    // The splash texture comes from the batch's type, so untyped waves take that of the first
    // typed batch. A type without a texture for this variant draws no waves in this pass.
    const GraphicsTexture* splash = mType != nullptr ? mType->GetSplashTexture(int(variant)) : nullptr;
    if (shader == nullptr || splash == nullptr)
    {
        return;
    }
    shader->EnsureAvailable();
    if (!shader->GetIsReadyToUse())
    {
        return;
    }
    device.SetIndices(const_cast<RenderIndexBuffer*>(mWater->GetWavesIndexBuffer()));
    device.SetVertexDeclaration(mOwner->GetVertexDeclaration());
    // All waves share one shader, matrix and texture, so a single binding before the loop serves
    // every segment.
    shader->Begin();
    shader->SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0, objectToScreen);
    shader->SetTexture(ShaderParameters::baseTexture, 0, splash->GetTexture());
    ApplyFirstPass(*shader);
    for (WaterElement* element : mElements)
    {
        if (element->GetKind() == WaterElement::kWaveSegment)
        {
            element->Render(device, variant);
        }
    }
    shader->End();
}

void WaterRenderBatch::LogInfo() const
{
    if (gEngine == nullptr)
    {
        return;
    }
    gEngine->Log(kLogNormal, "WaterRenderBatch:");
    gEngine->Log(kLogNormal, "   num elements: %u", unsigned(mElements.size()));
    // The offset is in whole units, while the bounds below are floats.
    gEngine->Log(kLogNormal, "   world offset: (%i, %i, %i)", mWorldOffset.x, mWorldOffset.y, mWorldOffset.z);
    gEngine->Log(kLogNormal, "   bounds origin: (%f, %f, %f)", double(mBox.center.x), double(mBox.center.y),
                 double(mBox.center.z));
    gEngine->Log(kLogNormal, "   bounds extents: (%f, %f, %f)", double(mBox.halfExtents.x),
                 double(mBox.halfExtents.y), double(mBox.halfExtents.z));
}

void WaterRenderInterface::Initialize(RenderDevice* device)
{
    mDevice = device;
    // The null tests let Initialize be called again without creating the declaration or loading
    // the texture twice, and a later call can make what an earlier one could not.
    if (mDevice != nullptr && mDeclaration == nullptr)
    {
        mDeclaration = mDevice->CreateVertexDeclaration(kWaterVertexElements, 4);
    }
    if (GraphicsEngine* graphics = GetEngineGraphics(); graphics != nullptr && mDefaultReflection == nullptr)
    {
        mDefaultReflection = graphics->LoadTexture(kDefaultReflectionFile);
    }
}

const RenderTexture* WaterRenderInterface::GetDefaultReflectionTexture() const
{
    return mDefaultReflection != nullptr ? mDefaultReflection->GetTexture() : nullptr;
}

void WaterRenderInterface::Destroy()
{
    // The scene is given plain pointers to these batches, so it must have let go of them before
    // this runs.
    for (WaterRenderBatch* batch : mBatches)
    {
        delete batch;
    }
    mBatches.clear();
    if (mDevice != nullptr && mDeclaration != nullptr)
    {
        mDevice->DestroyVertexDeclaration(&mDeclaration);
    }
    // Cleared even without a device, so that a later Initialize creates the declaration afresh.
    mDeclaration = nullptr;
    if (GraphicsEngine* graphics = GetEngineGraphics(); graphics != nullptr && mDefaultReflection != nullptr)
    {
        graphics->UnloadTexture(mDefaultReflection);
    }
    mDefaultReflection = nullptr;
}

WaterRenderBatch* WaterRenderInterface::GetFreeRenderBatch()
{
    for (WaterRenderBatch* batch : mBatches)
    {
        // A batch handed to the scene but not yet rendered stays reserved, and the pool grows
        // instead. Clearing the mark on reuse keeps the next call from returning the same batch;
        // AddToScene sets type, offset and box anew.
        if (batch->mRendered)
        {
            batch->mElements.clear();
            batch->mRendered = false;
            return batch;
        }
    }
    mBatches.push_back(new WaterRenderBatch(this, mWater));
    return mBatches.back();
}

void WaterRenderInterface::StortElementList(mem::vector<WaterElement*>& elements) const
{
    // The order of addresses has no meaning beyond putting equal types side by side, which
    // AddToScene needs to open one batch per type. Integers are compared because < on unrelated
    // pointers is unspecified. The stable sort keeps the space's order within a type.
    std::stable_sort(elements.begin(), elements.end(),
                     [](const WaterElement* a, const WaterElement* b)
                     { return uintptr_t(a->GetWaterType()) < uintptr_t(b->GetWaterType()); });
}

bool WaterRenderInterface::AddToScene(GraphicsScene& scene, Region* region, const Frustum& frustum)
{
    mVisible.clear();
    // A frustum without planes is treated as seeing nothing.
    if (mWater != nullptr && mWater->GetElementSpace() != nullptr && frustum.GetNumPlanes() > 0)
    {
        mWater->GetElementSpace()->GetInFrustums(mVisible, &frustum, 1, false, false, nullptr);
    }
    if (mVisible.empty())
    {
        return false;
    }
    StortElementList(mVisible);

    const IntVec3 offset = region != nullptr ? region->GetOffsetFromWorld() : IntVec3();
    const bool reflections = GetEngineGraphics() != nullptr && GetEngineGraphics()->AreReflectionsEnabled();
    WaterRenderBatch* first = nullptr;
    WaterRenderBatch* batch = nullptr;
    Vec3 low;
    Vec3 high;
    auto finish = [&]
    {
        // The first call comes before any batch exists and does nothing. Bounds from 0 to 10 on an
        // axis become centre 5 and half extent 5.
        if (batch != nullptr)
        {
            batch->mBox = ABBox((high + low) * 0.5f, (high - low) * 0.5f);
            scene.AddRenderable(batch, region);
        }
    };
    // Untyped elements sort first (a null type); they wait for the first typed batch.
    size_t untyped = 0;
    while (untyped < mVisible.size() && mVisible[untyped]->GetWaterType() == nullptr)
    {
        ++untyped;
    }
    for (size_t i = untyped; i < mVisible.size(); ++i)
    {
        WaterElement* element = mVisible[i];
        // Sorted types null, null, A, A, B give two batches: the first holds both untyped elements
        // and the two of A, the second holds B. With untyped elements alone no batch is opened.
        if (batch == nullptr || element->GetWaterType() != batch->mType)
        {
            finish();
            batch = GetFreeRenderBatch();
            batch->mType = element->GetWaterType();
            batch->mReflections = reflections;
            batch->mWorldOffset = offset;
            // Reversed infinities make the first element's box replace both corners.
            low = Vec3(kInfinity, kInfinity, kInfinity);
            high = Vec3(-kInfinity, -kInfinity, -kInfinity);
            if (first == nullptr)
            {
                first = batch;
                first->mElements.insert(first->mElements.end(), mVisible.begin(),
                                        mVisible.begin() + ptrdiff_t(untyped));
            }
        }
        batch->mElements.push_back(element);
        const ABBox& box = element->GetBoundingBox();
        low = Vec3(std::min(low.x, box.center.x - box.halfExtents.x),
                   std::min(low.y, box.center.y - box.halfExtents.y),
                   std::min(low.z, box.center.z - box.halfExtents.z));
        high = Vec3(std::max(high.x, box.center.x + box.halfExtents.x),
                    std::max(high.y, box.center.y + box.halfExtents.y),
                    std::max(high.z, box.center.z + box.halfExtents.z));
    }
    // The loop closes a batch only when the next type begins, so the last one is added here.
    finish();
    return true;
}

} // namespace GAME
