/*
 * Draws a frame in two stages: the scene's surfaces go into a set of textures first, then
 * full-screen or scissored passes read those textures back to light the frame. ExecutePrepareScene
 * collects the G-buffer, emissive and stencil passes into one list and stores their counts;
 * RenderFinalScene uses these counts as offsets, so both must keep the same order. Each screen
 * pass opens a style with BeginScreenPass, sets its parameters and closes it through
 * DrawScreenPass. Outside deferred mode the work falls to the base renderer.
 */
#include "render/graphicsdeferredrenderer.h"

#include "engine/engine.h"
#include "engine/math/colorconstants.h"
#include "io/baseresourcemanager.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsrenderable.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "render/renderpassconstants.h"
#include "render/renderstyles.h"
#include "render/shaderparameters.h"
#include "render/stylenames.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

namespace GAME
{

namespace
{

constexpr const char* kDeferredShaderFile = "shaders/deferred/deferred.ssh";

// Upper sort limits for collecting the G-buffer and emissive passes; the emissive style is
// collected over the wider range.
constexpr int kGBufferMaxSort = 5999;
constexpr int kEmissiveMaxSort = 8999;
constexpr float kDirectionalShadowBias = -0.001f;

// The albedo surface keeps the depth the G-buffer pass writes; the others are colour only.
constexpr RenderTextureFormat kGBufferDepthFormat = kRenderFormatTargetDepth;

namespace Styles
{
// Styles are looked up by name when a pass begins. A name the deferred shader lacks makes
// BeginScreenPass return false, and that pass is skipped without an error.
constexpr Name ambient = Name::Create("ambient");
constexpr Name directionalAmbient = Name::Create("directionalAmbient");
constexpr Name directional = Name::Create("directional");
// By [grouped][specular].
constexpr Name point[2][2] = {{Name::Create("point"), Name::Create("pointSpecular")},
                              {Name::Create("pointGrouped"), Name::Create("pointSpecularGrouped")}};
constexpr Name fog = Name::Create("fog");
constexpr Name glow = Name::Create("glow");
constexpr Name overwrite = Name::Create("overwrite");
constexpr Name stencil = Name::Create("stencil");
} // namespace Styles

namespace Params
{
// The names other renderers share come from the one list.
using namespace ShaderParameters;
constexpr Name albedoTexture = Name::Create("albedoTexture");
constexpr Name normalTexture = Name::Create("normalTexture");
constexpr Name materialTexture = Name::Create("materialTexture");
constexpr Name specularTexture = Name::Create("specularTexture");
constexpr Name glowTexture = Name::Create("glowTexture");
constexpr Name upVector = Name::Create("upVector");
constexpr Name specularPower = Name::Create("specularPower");
constexpr Name specularIntensity = Name::Create("specularIntensity");
constexpr Name cameraToShadowMatrix = Name::Create("cameraToShadowMatrix");
} // namespace Params

void SetColor(GraphicsShader2& shader, const Name& name, const Color& color)
{
    const float values[4] = {color.r, color.g, color.b, color.a};
    shader.SetFloat4(name, 0, values);
}

// Passes a null surface through as a null texture, so callers can bind G-buffer slots that were
// never created and lights that have no shadow target.
RenderTexture* DepthTextureOf(RenderSurface* surface)
{
    return surface != nullptr ? surface->GetDepthTexture() : nullptr;
}

RenderTexture* TextureOf(RenderSurface* surface)
{
    return surface != nullptr ? surface->GetTexture() : nullptr;
}

} // namespace

// Without a graphics engine there is no shader manager and hence no shader; BeginScreenPass then
// refuses each pass while the geometry passes still run.
GraphicsDeferredRenderer::GraphicsDeferredRenderer(GraphicsCanvas& canvas)
    : GraphicsDeferredRenderer(
          canvas, GetEngineGraphics() != nullptr ? GetEngineGraphics()->GetShaderManager() : nullptr)
{
}

GraphicsDeferredRenderer::GraphicsDeferredRenderer(GraphicsCanvas& canvas, BaseResourceManager* shaderManager)
    : GraphicsMTRenderer(canvas), mShaderManager(shaderManager)
{
    SetRenderMode(kRenderModeDeferred);
    if (mShaderManager != nullptr)
    {
        mShader = static_cast<GraphicsShader2*>(mShaderManager->LoadResource(kDeferredShaderFile));
    }
}

GraphicsDeferredRenderer::~GraphicsDeferredRenderer()
{
    // The base destructor only reaches its own targets.
    if (AreRenderTargetsCreated())
    {
        DestroySurfaces();
    }
    if (mShader != nullptr)
    {
        // The manager needs no test of its own, because the constructor loads a shader only when
        // it was given one.
        mShaderManager->UnloadResource(mShader);
        mShader = nullptr;
    }
}

// ---- Render targets ----

void GraphicsDeferredRenderer::CreateRenderTargets()
{
    // The created test comes before the base call, so it sees the state from before this call.
    // Calling again while the targets exist makes no second set of surfaces.
    RenderDevice* device = GetCanvas().GetRenderDevice();
    if (!AreRenderTargetsCreated() && device != nullptr)
    {
        const int width = device->GetWidth();
        const int height = device->GetHeight();
        for (int i = 0; i < kSurfaceCount; ++i)
        {
            // The surfaces take the device's size at this moment. To follow a change of size the
            // targets have to be destroyed and created again.
            mSurfaces[i] = device->CreateRenderSurface(
                width, height, kColorFormat, i == kAlbedo ? kGBufferDepthFormat : kRenderFormatNone, false);
        }
    }
    GraphicsMTRenderer::CreateRenderTargets();
}

void GraphicsDeferredRenderer::DestroyRenderTargets()
{
    // Own surfaces go first, while the base still reports its targets as created; the test would
    // otherwise depend on what the base call leaves behind.
    if (AreRenderTargetsCreated())
    {
        DestroySurfaces();
    }
    GraphicsMTRenderer::DestroyRenderTargets();
}

void GraphicsDeferredRenderer::DestroySurfaces()
{
    RenderDevice* device = GetCanvas().GetRenderDevice();
    // Iterates by reference so that the reset reaches the array itself. Without a device the
    // pointers are only dropped.
    for (RenderSurface*& surface : mSurfaces)
    {
        if (surface != nullptr && device != nullptr)
        {
            device->DestroySurface(&surface);
        }
        surface = nullptr;
    }
}

RenderSurface* GraphicsDeferredRenderer::GetDepthBuffer() const
{
    // In deferred mode this is the albedo surface, the one created with depth. RenderFinalScene
    // puts the frame's depth surface under it after the G-buffer stage, so what it holds depends
    // on when it is asked for.
    return IsDeferred() ? mSurfaces[kAlbedo] : GraphicsMTRenderer::GetDepthBuffer();
}

// ---- Pass collection ----

bool GraphicsDeferredRenderer::ConstructRenderPass(RenderablePass& pass, const RenderableEntry& entry,
                                                   unsigned passIndex, const Name& style, int minSort,
                                                   int maxSort, const Sphere& sphere,
                                                   const LightEntry* light) const
{
    // The base fills the pass and may refuse it; a refused pass gets no light group.
    if (!GraphicsMTRenderer::ConstructRenderPass(pass, entry, passIndex, style, minSort, maxSort, sphere,
                                                 light))
    {
        return false;
    }
    if (IsDeferred())
    {
        pass.lightGroup = entry.renderable->GetLightGroup();
    }
    return true;
}

void GraphicsDeferredRenderer::ExecutePrepareScene(GraphicsScene& scene, const LightEntry* mainLight)
{
    if (!IsDeferred())
    {
        GraphicsMTRenderer::ExecutePrepareScene(scene, mainLight);
        return;
    }
    mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
    const mem::vector<RenderableEntry>& entries = scene.GetRenderables();
    // The three calls append to the same list, and RenderFinalScene finds each block by the counts
    // before it. With counts of 40, 6 and 3, the emissive passes start at index 40 and the stencil
    // passes at 46. Only the emissive passes are given the main light.
    mGBufferPassCount = CollectPassesForStyle(kDeferredStyle, 0, kGBufferMaxSort, entries, passes, nullptr);
    mEmissivePassCount =
        CollectPassesForStyle(RenderStyles::emissive, 0, kEmissiveMaxSort, entries, passes, mainLight);
    mStencilPassCount =
        CollectPassesForStyle(RenderStyles::stencil, 0, kStencilMaxSort, entries, passes, nullptr);
}

// ---- The deferred frame ----

void GraphicsDeferredRenderer::RenderFinalScene(GraphicsScene& scene)
{
    // Without a device, or outside deferred mode, the base draws the frame. Past this point the
    // screen passes use the device without testing it again.
    RenderDevice* device = GetCanvas().GetRenderDevice();
    if (!IsDeferred() || device == nullptr)
    {
        GraphicsMTRenderer::RenderFinalScene(scene);
        return;
    }
    GraphicsCanvas& canvas = GetCanvas();
    const Viewport& viewport = scene.GetViewport();
    const ShaderParamsSetter& setter = GetSceneParamsSetter();
    mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();

    // The G-buffer.
    canvas.ClearClippingRect();
    // The index of each surface is also its render target slot, so the order of the surfaces has
    // to match the outputs of the shaders that fill them.
    for (int i = 0; i < kSurfaceCount; ++i)
    {
        device->SetRenderTarget(i, mSurfaces[i]);
    }
    device->SetDepthTarget(mSurfaces[kAlbedo]);
    device->SetViewport(viewport);
    device->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    device->SetWireframe(IsWireframeEnabled());
    RenderBackground(viewport);
    RenderScenePasses(scene, passes, 0, static_cast<int>(mGBufferPassCount), kMaxSort, true, false, setter);

    // Lighting, into the frame, with the frame's depth under the G-buffer's.
    device->SetRenderTarget(0, mSavedColorTarget);
    // Slot 0 already holds the frame. The other slots are emptied because the light passes sample
    // these surfaces, and a texture must not be read while it is bound as a target.
    for (int i = 1; i < kSurfaceCount; ++i)
    {
        device->SetRenderTarget(i, nullptr);
    }
    if (mSurfaces[kAlbedo] != nullptr)
    {
        mSurfaces[kAlbedo]->SetDepthSurface(mSavedDepthTarget);
    }
    device->SetDepthTarget(mSavedDepthTarget);
    const mem::vector<LightEntry>& lights = GetLightEntries();
    // Ambient light is applied by one pass only. A directional light at the front of the list
    // brings it along in its combined style; otherwise it gets a pass of its own. A list of a
    // point light followed by a directional one therefore gets the ambient pass, the point light,
    // then the directional light without ambient.
    if (lights.empty() || lights.front().light->GetType() != GraphicsLight::kDirectional)
    {
        RenderDeferredAmbientLight(scene);
    }
    for (size_t i = 0; i < lights.size(); ++i)
    {
        const LightEntry& entry = lights[i];
        // Lights of other types are passed over here.
        if (entry.light->GetType() == GraphicsLight::kDirectional)
        {
            RenderDeferredDirectionalLight(scene, entry, i == 0);
        }
        else if (entry.light->GetType() == GraphicsLight::kPoint)
        {
            RenderDeferredPointLight(scene, entry);
        }
    }
    // Occlusion is applied once the lights are in and before the emissive passes, so it does not
    // darken what those draw.
    if (IsAmbientOcclusionEnabled())
    {
        const Camera& camera = scene.GetCamera();
        canvas.ApplySSAO(DepthTextureOf(mSurfaces[kAlbedo]), camera.GetNearPlane(), camera.GetFarPlane());
    }
    RenderScenePasses(scene, passes, mGBufferPassCount, static_cast<int>(mEmissivePassCount), kMaxSort, true,
                      false, setter);
    RenderScenePasses(scene, passes, mGBufferPassCount + mEmissivePassCount,
                      static_cast<int>(mStencilPassCount), kMaxSort, true, false, setter);
    // The z component of each parameter set acts as its switch: fog is drawn when either is above
    // zero, and the pass is saved when neither is.
    if (IsFogEnabled() && (GetDepthFogParams().z > 0.0f || GetHeightFogParams().z > 0.0f))
    {
        RenderFog(scene);
    }
    RenderSceneGlow(scene);
    RenderPostObjects(scene);

    // The G-buffer's depth is the frame's own depth surface here.
    if (IsTargetGlowEnabled())
    {
        RenderTargetGlow(scene, GetDepthBuffer());
    }
    // Comes last, since the passes above still draw with the targets set in this method.
    RestoreSavedTargets();
}

// ---- Screen passes ----

bool GraphicsDeferredRenderer::BeginScreenPass(const Name& style)
{
    // This test covers the whole pass: the other helpers use mShader directly, so they may run
    // only after this has returned true. On false no pass is open, and the caller must leave
    // without drawing.
    if (mShader == nullptr)
    {
        return false;
    }
    const unsigned index = mShader->FindStyleByName(style);
    // The style is checked first, so Begin never receives kNoStyle as an index.
    return index != GraphicsShader2::kNoStyle && mShader->Begin(index);
}

// Closes the pass opened by BeginScreenPass. Call it once for each successful begin, after the
// last parameter has been set.
void GraphicsDeferredRenderer::DrawScreenPass(const Rect& destination, const Rect& source)
{
    // The canvas draws with the pass as it stands.
    mShader->Render("GraphicsDeferredRenderer");
    GetCanvas().DrawDynamicRect(destination, source, kWhite, 0.0f);
    mShader->End();
}

void GraphicsDeferredRenderer::DrawFullScreenPass()
{
    RenderDevice* device = GetCanvas().GetRenderDevice();
    // The destination is in pixels and the source in 0 to 1 texture coordinates, so the full image
    // is sampled whatever size the device has.
    DrawScreenPass(
        Rect(0.0f, 0.0f, static_cast<float>(device->GetWidth()), static_cast<float>(device->GetHeight())),
        Rect(0.0f, 0.0f, 1.0f, 1.0f));
}

Vec3 GraphicsDeferredRenderer::GetUpVector(const GraphicsScene& scene)
{
    // Turns the up axis into camera space, the space the light vectors are given in.
    // TransformVector leaves out the translation, so only the camera's orientation counts: an
    // unrotated camera gets (0, 1, 0) back.
    return scene.GetCamera().GetCoords().GetInverse().TransformVector(Vec3(0.0f, 1.0f, 0.0f));
}

// Serves the ambient pass and both directional styles. With lighting switched off, white replaces
// the two ambient colours.
void GraphicsDeferredRenderer::SetAmbientParams()
{
    const bool lighting = IsLightingEnabled();
    SetColor(*mShader, Params::skyAmbientColor, lighting ? GetSkyAmbientColor() : kWhite);
    SetColor(*mShader, Params::groundAmbientColor, lighting ? GetGroundAmbientColor() : kWhite);
}

void GraphicsDeferredRenderer::SetSurfaceParams(const GraphicsScene& scene)
{
    mShader->SetTexture(Params::albedoTexture, 0, TextureOf(mSurfaces[kAlbedo]));
    mShader->SetTexture(Params::normalTexture, 0, TextureOf(mSurfaces[kNormal]));
    mShader->SetTexture(Params::materialTexture, 0, TextureOf(mSurfaces[kMaterial]));
    mShader->SetTexture(Params::specularTexture, 0, TextureOf(mSurfaces[kSpecular]));
    // Depth is read from the albedo surface because it is the only one created with depth.
    // Together with the screen-to-camera matrix it lets a pass work in camera space, where the
    // callers also put their light positions and directions.
    mShader->SetTexture(Params::depthTexture, 0, DepthTextureOf(mSurfaces[kAlbedo]));
    mShader->SetFloat4x4(Params::screenToCameraMatrix, 0, scene.GetScreenToCameraMatrix());
    mShader->SetFloat(Params::specularPower, 0, mSpecularPower);
    mShader->SetFloat(Params::specularIntensity, 0, mSpecularIntensity);
}

void GraphicsDeferredRenderer::SetShadowParams(const GraphicsScene& scene, const LightEntry& entry,
                                               float bias)
{
    RenderTexture* shadow = DepthTextureOf(entry.shadowTarget);
    mShader->SetFloat(Params::shadowBias, 0, bias);
    // Turns a softness in shadow map texels into texture coordinates: 2 texels on a map 1024 wide
    // give about 0.002. A light without a shadow map has no width to divide by and gets 1.
    mShader->SetFloat(Params::shadowBluriness, 0,
                      shadow != nullptr ? GetShadowSoftness() / static_cast<float>(shadow->GetWidth())
                                        : 1.0f);
    // Row vectors: camera space to the world first, then into the light's map.
    mShader->SetFloat4x4(Params::cameraToShadowMatrix, 0,
                         scene.GetCameraToWorldMatrix() * entry.worldToShadow);
    mShader->SetTexture(Params::shadowTexture, 0, shadow);
    // The light's colour is set here as well, and both the directional and the point pass rely on
    // that.
    SetColor(*mShader, Params::lightColor, entry.light->GetColor());
}

void GraphicsDeferredRenderer::RenderDeferredAmbientLight(GraphicsScene& scene)
{
    if (!BeginScreenPass(Styles::ambient))
    {
        return;
    }
    // Binds just what it needs instead of calling SetSurfaceParams: ambient light depends on the
    // surface and the up direction, not on depth or a position.
    mShader->SetTexture(Params::albedoTexture, 0, TextureOf(mSurfaces[kAlbedo]));
    mShader->SetTexture(Params::normalTexture, 0, TextureOf(mSurfaces[kNormal]));
    mShader->SetTexture(Params::materialTexture, 0, TextureOf(mSurfaces[kMaterial]));
    mShader->SetFloat3(Params::upVector, 0, GetUpVector(scene));
    SetAmbientParams();
    DrawFullScreenPass();
}

void GraphicsDeferredRenderer::RenderDeferredDirectionalLight(GraphicsScene& scene, const LightEntry& entry,
                                                              bool first)
{
    // The caller passes first for index 0 only, the same case in which RenderFinalScene leaves out
    // the separate ambient pass. The two conditions must stay in step, or ambient light is added
    // twice or not at all.
    if (!BeginScreenPass(first ? Styles::directionalAmbient : Styles::directional))
    {
        return;
    }
    SetSurfaceParams(scene);
    SetShadowParams(scene, entry, kDirectionalShadowBias);
    const Coords toCamera = scene.GetCamera().GetCoords().GetInverse();
    // The light shines along its z axis. As a direction it is rotated into camera space without
    // being moved.
    mShader->SetFloat3(Params::lightDirection, 0,
                       toCamera.TransformVector(entry.light->GetObjectToWorldCoords().zAxis));
    mShader->SetFloat3(Params::upVector, 0, GetUpVector(scene));
    SetAmbientParams();
    DrawFullScreenPass();
}

unsigned GraphicsDeferredRenderer::RenderDeferredPointLight(GraphicsScene& scene, const LightEntry& entry)
{
    const unsigned group = entry.group;
    const GraphicsLight& light = *entry.light;
    // The group is tested before the pass begins, so a light out of range leaves no pass open.
    // Group 0 takes the plain styles and higher groups the grouped ones: group 3 with specular
    // picks point[1][1], pointSpecularGrouped. The group is returned whether or not anything was
    // drawn.
    if (group > kMaxLightGroup || !BeginScreenPass(Styles::point[group != 0][light.GetCastsSpecular()]))
    {
        return group;
    }
    SetSurfaceParams(scene);
    SetShadowParams(scene, entry, gEngine != nullptr ? gEngine->GetDefaultShadowBias() : -0.003f);
    Coords toScene;
    // The light's position is relative to its own region, so it goes from region to scene here and
    // from scene to camera below. Skipping the first step would misplace lights whose region is
    // not at the scene's origin.
    if (Region* region = light.GetObjectToWorldCoords().GetRegion(); region != nullptr)
    {
        scene.GetRegionToSceneCoords(region, toScene);
    }
    const Vec3 inScene = toScene.TransformPoint(light.GetObjectToWorldCoords().GetOrigin().position);
    mShader->SetFloat3(Params::lightPosition, 0,
                       scene.GetCamera().GetCoords().GetInverse().TransformPoint(inScene));
    mShader->SetFloat(Params::lightMaxDistance, 0, light.GetRadius());

    // The device's size stands in for a canvas drawn without a graphics engine.
    const GraphicsEngine* graphics = GetEngineGraphics();
    RenderDevice* device = GetCanvas().GetRenderDevice();
    const float width = static_cast<float>(graphics != nullptr ? graphics->GetWidth() : device->GetWidth());
    const float height =
        static_cast<float>(graphics != nullptr ? graphics->GetHeight() : device->GetHeight());
    // Set before the draw, which runs with the device state as it stands.
    device->SetStencilRef(group);
    const Rect& scissor = entry.scissor;
    // Scales the pixel scissor to texture coordinates so that each covered pixel reads its own
    // G-buffer texel: (320, 180, 640, 360) on a 1280 x 720 screen becomes (0.25, 0.25, 0.5, 0.5).
    // A screen without size gives an empty source instead of a division by zero.
    const Rect source = width > 0.0f && height > 0.0f ? Rect(scissor.x / width, scissor.y / height,
                                                             scissor.width / width, scissor.height / height)
                                                      : Rect();
    DrawScreenPass(scissor, source);
    return group;
}

void GraphicsDeferredRenderer::RenderFog(GraphicsScene& scene)
{
    if (!BeginScreenPass(Styles::fog))
    {
        return;
    }
    const Camera& camera = scene.GetCamera();
    mShader->SetFloat3(Params::upVector, 0, GetUpVector(scene));
    mShader->SetFloat4x4(Params::screenToCameraMatrix, 0, scene.GetScreenToCameraMatrix());
    mShader->SetTexture(Params::depthTexture, 0, DepthTextureOf(mSurfaces[kAlbedo]));
    mShader->SetTexture(Params::materialTexture, 0, TextureOf(mSurfaces[kMaterial]));
    SetColor(*mShader, Params::fogColor, GetFogColor());
    mShader->SetFloat3(Params::depthFogParams, 0, GetDepthFogParams());
    // The fog's height is given in world space; the pass works from the camera.
    Vec3 heightFog = GetHeightFogParams();
    if (const Region* viewer = scene.GetCameraRegion(); viewer != nullptr)
    {
        // Together with the next subtraction this makes the fog height relative to the camera. A
        // height of 50, a region 30 above the world's origin and a camera at 5 within the region
        // leave 50 - 30 - 5 = 15. Only the local copy changes, so the stored parameters stay in
        // world space.
        heightFog.x -= static_cast<float>(viewer->GetOffsetFromWorld().y);
    }
    heightFog.x -= camera.GetCoords().origin.y;
    mShader->SetFloat3(Params::heightFogParams, 0, heightFog);
    mShader->SetFloat(Params::zNear, 0, camera.GetNearPlane());
    mShader->SetFloat(Params::zFar, 0, camera.GetFarPlane());
    DrawFullScreenPass();
}

void GraphicsDeferredRenderer::RenderSceneGlow(GraphicsScene&)
{
    // Opening the style first means that no glow is processed when the pass cannot be drawn.
    if (!BeginScreenPass(Styles::glow))
    {
        return;
    }
    // Has to come before the draw below, which samples this same surface.
    GetCanvas().ApplyGlow(mSurfaces[kGlow], 0.75f, 4.0f);
    mShader->SetTexture(Params::glowTexture, 0, TextureOf(mSurfaces[kGlow]));
    DrawFullScreenPass();
}

// ---- Debugging aids ----

void GraphicsDeferredRenderer::RenderDebugSurface(const Viewport& viewport, RenderSurface* surface) const
{
    RenderTexture* texture = TextureOf(surface);
    // Surfaces that have not been created have no texture, and nothing is drawn for them.
    if (texture == nullptr)
    {
        return;
    }
    GraphicsCanvas& canvas = GetCanvas();
    // The source rectangle is in texels here, unlike the 0 to 1 coordinates of the screen passes,
    // and the canvas's textured shader is used, so this works without the deferred shader.
    canvas.RenderShadedRect(
        Rect(static_cast<float>(viewport.x), static_cast<float>(viewport.y),
             static_cast<float>(viewport.width), static_cast<float>(viewport.height)),
        Rect(0.0f, 0.0f, static_cast<float>(texture->GetWidth()), static_cast<float>(texture->GetHeight())),
        texture, canvas.GetTexturedShader(), Styles::overwrite, kWhite, 0.0f);
}

void GraphicsDeferredRenderer::RenderStencilBuffer(const Viewport& viewport, unsigned reference,
                                                   const Color& color) const
{
    GraphicsCanvas& canvas = GetCanvas();
    if (RenderDevice* device = canvas.GetRenderDevice(); device != nullptr)
    {
        // The reference value goes to the device rather than to the canvas call, so it has to be
        // in place before the rectangle is drawn.
        device->SetStencilRef(reference);
    }
    canvas.RenderStyledRect(Rect(static_cast<float>(viewport.x), static_cast<float>(viewport.y),
                                 static_cast<float>(viewport.width), static_cast<float>(viewport.height)),
                            Styles::stencil, color);
}

} // namespace GAME
