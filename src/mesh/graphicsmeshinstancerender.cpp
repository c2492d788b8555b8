#include "mesh/graphicsmeshinstance.h"

namespace GAME
{

// The drawing half: passes, sort orders, shaders, textures and parameters. Until it is filled
// in, the instance offers no passes.

int GraphicsMeshInstance::GetNumRenderPasses(const Name&, RenderGenerationId) const
{
    return 0;
}

int GraphicsMeshInstance::GetRenderPassSortOrder(int, const Name&, unsigned, RenderGenerationId) const
{
    return -1;
}

const GraphicsShader2* GraphicsMeshInstance::GetShader2(int, const Name&) const
{
    return overrideShader;
}

const Name& GraphicsMeshInstance::GetShaderStyle(int, const Name& style, RenderGenerationId,
                                                 const GraphicsLight*) const
{
    return style;
}

const GraphicsTexture* GraphicsMeshInstance::GetTexture(int, const Name&) const
{
    return textures[kTextureBase];
}

float GraphicsMeshInstance::GetOpacity(int, const Name&) const
{
    return 1.0f;
}

bool GraphicsMeshInstance::GetCastsShadows(unsigned light) const
{
    return castsShadows && (light == 0 || light != ignoreLightShadows);
}

void GraphicsMeshInstance::RenderPass(const RenderablePass&, const Name&, GraphicsCanvas&,
                                      const GraphicsScene&) const
{
}

void GraphicsMeshInstance::SetShaderParameters(GraphicsShader2*, int, int,
                                               const GraphicsMesh::MeshRenderInfo&) const
{
}

void GraphicsMeshInstance::GetPassFaces(int, int& firstIndex, int& faceCount,
                                        const GraphicsMesh::MeshRenderInfo&) const
{
    firstIndex = 0;
    faceCount = 0;
}

bool GraphicsMeshInstance::WantsTransparentShader(int) const
{
    return false;
}

void GraphicsMeshInstance::RenderHitBoxes(Region*, const Vec3&) const {}

void GraphicsMeshInstance::RenderBoundingBox(const Vec3&) const {}

} // namespace GAME
