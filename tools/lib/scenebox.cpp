/*
 * Generates shader files from text descriptions and supplies a box that draws through such a
 * shader. Both builders put one pass per style into a description, repeat it for each render
 * generation, and send it through ParseShaderDescription and BuildShaderFile. The box gives the
 * same pass count for any style, returns the requested style as its shader style, and derives the
 * sort order from style and transparency. It borrows the shader, the device and the pass counter,
 * so they must outlive its drawing.
 */
#include "lib/scenebox.h"

#include "engine/core/log.h"
#include "render/graphicsshader2.h"

#include "lib/shaderwriter.h"
#include "render/renderdevice.h"

#include <vector>

namespace GAME
{

namespace
{

constexpr const char* kSceneStyles[] = {
    "ambientLightStyle",
    "dLightDiffuseAmbientStyle",
    "pLightSimpleAmbientStyle",
    "pLightDiffuseAmbientStyle",
    "dLightDiffuseStyle",
    "pLightSimpleStyle",
    "pLightDiffuseStyle",
    "emissiveStyle",
    "depthMapStyle",
    "depthMapFStyle",
    "fogStyle",
    "postObjectRenderStyle",
    "postRenderStyle",
    "stencilStyle",
    "outlineStyle",
    "depthStyle",
    "deferred",
    "reflectionStyle",
};

// The deferred renderer's screen passes.
constexpr const char* kDeferredStyles[] = {
    "ambient",      "directionalAmbient",   "directional", "point", "pointSpecular",
    "pointGrouped", "pointSpecularGrouped", "fog",         "glow",
};

// The parameters the renderer sets on every scene pass that the passes here read.
const char* const kSceneParameters = R"(
parameter lightColor float4
parameter lightPosition float3
parameter lightDirection float3
parameter cameraOrigin float3
parameter time float
value vs vertexshader "scene pass"
constant 0 0 1 param lightColor
constant 1 0 1 param lightPosition
constant 2 0 1 param lightDirection
constant 3 0 1 param cameraOrigin
constant 4 0 1 param time
value ps pixelshader "scene colour"
)";

// What the deferred passes read of the light and the G-buffer.
const char* const kDeferredParameters = R"(
parameter lightColor float4
parameter lightPosition float3
parameter lightDirection float3
parameter lightMaxDistance float
parameter albedoTexture texture
parameter normalTexture texture
parameter depthTexture texture
value vs vertexshader "screen pass"
constant 0 0 1 param lightColor
constant 1 0 1 param lightPosition
constant 2 0 1 param lightDirection
constant 3 0 1 param lightMaxDistance
value ps pixelshader "deferred light"
)";

// Every generation's section holds the parameters and one pass per style binding both shaders.
template <size_t N> std::string BuildStyleShaderFile(const char* const (&names)[N], const char* parameters)
{
    std::string styles;
    for (const char* style : names)
    {
        styles +=
            std::string("style ") + style + "\npass\nbind vertexshader value vs\nbind pixelshader value ps\n";
    }
    std::string text;
    // Walks the generations as consecutive integers, both ends included.
    for (int id = kRenderGenerationGeForce3; id <= kRenderGenerationXBoxOne; ++id)
    {
        // Names are resolved within one section only, so the parameters and the vs and ps values
        // must be repeated beside the styles that bind them.
        text += std::string("section ") + RenderDevice::GetNameForGeneration(RenderGenerationId(id)) + "\n" +
                parameters + styles;
    }
    std::vector<ShaderFileSection> sections;
    std::string error;
    // A description that does not parse yields an empty string; the error text stays here.
    if (!ParseShaderDescription(text, sections, error))
    {
        return std::string();
    }
    return BuildShaderFile(sections);
}

} // namespace

std::string BuildSceneShaderFile()
{
    return BuildStyleShaderFile(kSceneStyles, kSceneParameters);
}

std::string BuildDeferredShaderFile()
{
    return BuildStyleShaderFile(kDeferredStyles, kDeferredParameters);
}

SceneBoxRenderable::SceneBoxRenderable(const ABBox& box, GraphicsShader2* shader, RenderDevice* device,
                                       int passesPerStyle, bool transparent)
    : mBox(box), mShader(shader), mDevice(device), mPasses(passesPerStyle), mTransparent(transparent)
{
}

int SceneBoxRenderable::GetNumRenderPasses(const Name&, RenderGenerationId) const
{
    return mPasses;
}

// Fog and stencil are tested before transparency, so a transparent box keeps their bands. Pass 1
// sorts at 9001 for fog, 9601 for stencil, 10001 for depth or a transparent box, and 101
// otherwise. From 600 passes upward, fog numbers would run into the stencil band.
int SceneBoxRenderable::GetRenderPassSortOrder(int pass, const Name& style, unsigned,
                                               RenderGenerationId) const
{
    // Created once, on the first call; initialisation of local statics is thread-safe, which the
    // concurrent queries rely on.
    static const Name kDepth = Name::Create("depthStyle");
    static const Name kFog = Name::Create("fogStyle");
    static const Name kStencil = Name::Create("stencilStyle");
    if (style == kFog)
    {
        return 9000 + pass;
    }
    if (style == kStencil)
    {
        return 9600 + pass;
    }
    return (mTransparent || style == kDepth ? 10000 : 100) + pass;
}

const GraphicsShader2* SceneBoxRenderable::GetShader2(int, const Name&) const
{
    return mShader;
}

// Returns the caller's own reference, so the result lives only as long as the name passed in.
const Name& SceneBoxRenderable::GetShaderStyle(int, const Name& style, RenderGenerationId,
                                               const GraphicsLight*) const
{
    return style;
}

const GraphicsTexture* SceneBoxRenderable::GetTexture(int, const Name&) const
{
    return nullptr;
}

void SceneBoxRenderable::RenderPass(const RenderablePass&, const Name&, GraphicsCanvas&,
                                    const GraphicsScene&) const
{
    // Counted before the shader test, so a box without a shader still counts its passes.
    if (mDrawnPasses != nullptr)
    {
        ++*mDrawnPasses;
    }
    if (mShader != nullptr)
    {
        mShader->Render("box", mDevice, kRenderTriangleList, 0, 3, 1, 0, 0);
    }
}

void SceneBoxRenderable::LogInfo() const
{
    LogRelease(kLogNormal, "SceneBoxRenderable: %d passes per style", mPasses);
}

} // namespace GAME
