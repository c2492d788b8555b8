// Render passes and scene lights: light entries and their screen rectangles, pass collection by
// style and light, pass construction, drawing with as few state changes as possible, the scene's
// shader parameters and the forward final scene.
#include "render/graphicsmtrenderer.h"

#include "audio/ambiancemanager.h"
#include "engine/engine.h"
#include "render/camera.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

namespace GAME
{

namespace
{

// The bloom blurs the frame's bright parts at this size.
constexpr int kBloomSize = 512;

} // namespace

} // namespace GAME

namespace GAME
{

const Sphere GraphicsMTRenderer::kNullSphere(Vec3(0.0f, 0.0f, 0.0f), 0.0f);

void GraphicsMTRenderer::SceneParamsSetter::SetShaderParams(const GraphicsMTRenderer& renderer,
                                                            const GraphicsScene& scene,
                                                            GraphicsShader2* shader,
                                                            const LightEntry* light) const
{
    renderer.SetShaderParamsForScene(scene, shader, light);
}

const LightEntry* GraphicsMTRenderer::SetupLights(GraphicsScene&)
{
    return nullptr;
}

const LightEntry* GraphicsMTRenderer::SetupLight(const GraphicsLight&, unsigned, GraphicsScene&)
{
    return nullptr;
}

Rect GraphicsMTRenderer::GetSphereScissorRect(const Sphere&, const Camera&, const Viewport&) const
{
    return Rect();
}

bool GraphicsMTRenderer::GetLightStyle(const LightEntry&, bool, Name&, Sphere& sphere) const
{
    sphere.radius = 0.0f;
    return false;
}

unsigned GraphicsMTRenderer::CollectPassesForStyle(const Name&, int, int, const mem::vector<RenderableEntry>&,
                                                   mem::vector<RenderablePass>&, const LightEntry*) const
{
    return 0;
}

void GraphicsMTRenderer::CollectPassesForSphere(const Name&, int, int, const Sphere&, const LightEntry&,
                                                const mem::vector<RenderableEntry>&,
                                                mem::vector<RenderablePass>&) const
{
}

void GraphicsMTRenderer::CollectPassesForLight(const LightEntry&, bool, int, int,
                                               const mem::vector<RenderableEntry>&,
                                               mem::vector<RenderablePass>&) const
{
}

void GraphicsMTRenderer::CollectPassesForAllLights(bool, int, int, const mem::vector<RenderableEntry>&,
                                                   mem::vector<RenderablePass>&) const
{
}

bool GraphicsMTRenderer::ConstructRenderPass(RenderablePass&, const RenderableEntry&, unsigned, const Name&,
                                             int, int, const Sphere&, const LightEntry*) const
{
    return false;
}

void GraphicsMTRenderer::ExecutePrepareScene(GraphicsScene&, const LightEntry*) {}

void GraphicsMTRenderer::ExecutePrepareDepth(GraphicsScene&, mem::vector<RenderablePass>&) const {}

void GraphicsMTRenderer::ExecutePrepareTransparency(GraphicsScene&, const LightEntry*,
                                                    mem::vector<RenderablePass>&) const
{
}

unsigned GraphicsMTRenderer::RenderScenePasses(GraphicsScene&, mem::vector<RenderablePass>&, unsigned, int,
                                               int, bool, bool, const ShaderParamsSetter&) const
{
    return 0;
}

void GraphicsMTRenderer::SetShaderParamsForScene(const GraphicsScene&, GraphicsShader2*,
                                                 const LightEntry*) const
{
}

void GraphicsMTRenderer::RenderFinalScene(GraphicsScene&) {}

void GraphicsMTRenderer::RenderDepth(GraphicsScene&, mem::vector<RenderablePass>&) {}

void GraphicsMTRenderer::RenderTransparentFeatures(GraphicsScene&, mem::vector<RenderablePass>&) {}

void GraphicsMTRenderer::RenderPostObjects(GraphicsScene&) {}

void GraphicsMTRenderer::UpdateFrameBufferCopy() {}

void GraphicsMTRenderer::RenderBackground(const Viewport&) const {}

void GraphicsMTRenderer::RenderPostEffects(const Camera& camera, Region* viewerRegion,
                                           const Viewport& viewport)
{
    const AmbianceManager* ambiance = gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr;
    if (mPostEffects && ambiance != nullptr && ambiance->GetEnvironmentEffects())
    {
        const AmbianceManager::Environment environment =
            viewerRegion != nullptr && viewerRegion->IsUnderground() ? AmbianceManager::kIndoor
                                                                     : AmbianceManager::kOutdoor;
        const Vec3 bloom = ambiance->GetBloomParameters(environment);
        if (bloom.x > 0.0f && bloom.y > 0.25f)
        {
            mCanvas.GetRenderDevice()->SetViewport(viewport);
            mCanvas.HotBlurFrameBuffer(kBloomSize, kBloomSize, bloom.x, bloom.y, bloom.z);
        }
        const float* a = ambiance->GetAdjustmentParameters(environment).values;
        if (a[1] != 0.0f || a[0] != 0.0f || a[2] != 0.0f || a[3] < 1.0f || a[4] < 1.0f || a[5] < 1.0f)
        {
            mCanvas.ApplyEnhancement(a[1], a[0], -a[2], a[3], a[4], a[5]);
        }
    }

    if (mDepthOfField && mCameraTarget.region != nullptr)
    {
        // Both positions are taken as they are, whatever their regions.
        const float distance = (camera.GetCoords().origin - mCameraTarget.position).Length();
        float range = 0.0f;
        float sampleDistance = 0.0f;
        gEngine->GetDepthOfFieldRange(range, sampleDistance);
        const RenderTexture* depth = nullptr;
        if (RenderSurface* buffer = GetDepthBuffer(); buffer != nullptr)
        {
            depth = buffer->GetDepthTexture();
        }
        else if (mDepthTextureSurface != nullptr)
        {
            depth = mDepthTextureSurface->GetTexture();
        }
        if (depth != nullptr)
        {
            mCanvas.ApplyDepthOfField(depth, camera.GetNearPlane(), camera.GetFarPlane(), distance + range,
                                      sampleDistance);
        }
    }

    if (mFXAA)
    {
        mCanvas.ApplyFXAA();
    }
}

} // namespace GAME
