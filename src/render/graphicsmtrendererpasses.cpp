// Render passes and scene lights: light entries and their screen rectangles, pass collection by
// style and light, pass construction, drawing with as few state changes as possible, the scene's
// shader parameters and the forward final scene.
#include "render/graphicsmtrenderer.h"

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

} // namespace GAME
