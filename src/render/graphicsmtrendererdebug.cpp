/*
 * Draws two kinds of lighting debug output: shadow maps laid out flat on the canvas, and wireframe
 * bounds for lights in the scene. The shadow view does nothing unless the graphics engine's shadow
 * debugging flag is on; it then loads the debug shader, opens it, and passes it to a small helper
 * that picks each target's texture and draws it. The light bounds take a separate path through a
 * primitive drawer set up with the scene's camera. Both paths draw to the renderer's own canvas,
 * and the shadow path reads the targets and used counts held by the renderer.
 */
#include "engine/engine.h"
#include "engine/math/colorconstants.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/shaderparameters.h"
#include "render/stylenames.h"
#include "ui/debugdraw.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"

namespace GAME
{

namespace
{

constexpr const char* kShadowMapShader = "shaders/debug/shadowmap.ssh";
constexpr Color kSunArrow(1.0f, 1.0f, 0.0f, 1.0f);
constexpr float kMapLeft = 10.0f;
constexpr float kMapGap = 10.0f;
constexpr float kFullMapSize = 256.0f;
constexpr unsigned kSphereSegments = 32;
// How far up the light's direction the sun's arrow starts.
constexpr float kSunArrowLength = 5.0f;

// Draws shadow maps through the debug shader's first pass, which shows their encoded depth.
class ShadowMapView
{
public:
    // Holds references only, so the canvas and shader must outlive the view. Draw calls ApplyPass
    // without opening the shader itself, so the caller must have begun it first, and the style
    // must come from that same shader.
    ShadowMapView(GraphicsCanvas& canvas, GraphicsShader2& shader, unsigned style, bool depthTextures)
        : mCanvas(canvas), mShader(shader), mStyle(style), mDepthTextures(depthTextures)
    {
    }

    // The map's texture; null for a target without one.
    RenderTexture* TextureOf(RenderSurface* target) const
    {
        if (target == nullptr)
        {
            return nullptr;
        }
        // The flag decides which of the target's two textures is shown; the caller sets it for
        // DirectX 11 only.
        return mDepthTextures ? target->GetDepthTexture() : target->GetTexture();
    }

    // False (nothing drawn) for a target without a texture.
    bool Draw(RenderSurface* target, const Rect& rect) const
    {
        RenderTexture* texture = TextureOf(target);
        if (texture == nullptr)
        {
            return false;
        }
        mShader.SetTexture(ShaderParameters::shadowTexture, 0, texture);
        mShader.ApplyPass(mStyle, 0);
        mCanvas.DrawDynamicRect(rect, Rect(0.0f, 0.0f, 1.0f, 1.0f), kWhite, 0.0f);
        return true;
    }

    // The first `count` targets side by side at half their size from the left edge; returns the
    // y of the next row.
    float DrawRow(RenderSurface* const* targets, int count, float y) const
    {
        // For two 512 by 512 textures at y 64, the maps are 256 wide at x 10 and x 276, and the
        // next row starts at 64 + 256 + 10 = 330.
        float x = kMapLeft;
        // A negative height means nothing has been drawn yet, so an empty row returns y unchanged
        // and leaves no gap.
        float lastHeight = -1.0f;
        for (int i = 0; i < count; ++i)
        {
            RenderTexture* texture = TextureOf(targets[i]);
            if (texture == nullptr)
            {
                // A target without a texture takes no space; the next map moves into its place.
                continue;
            }
            // The halving is done on integers, so an odd size rounds down before the conversion to
            // float.
            const float width = static_cast<float>(texture->GetWidth() / 2);
            const float height = static_cast<float>(texture->GetHeight() / 2);
            Draw(targets[i], Rect(x, y, width, height));
            x += width + kMapGap;
            lastHeight = height;
        }
        return lastHeight < 0.0f ? y : y + lastHeight + kMapGap;
    }

private:
    GraphicsCanvas& mCanvas;
    GraphicsShader2& mShader;
    unsigned mStyle;
    bool mDepthTextures;
};

} // namespace

void GraphicsMTRenderer::RenderDebug()
{
    // A non-null graphics engine also proves that gEngine is non-null, which is why the later
    // calls through gEngine need no check.
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    if (graphics == nullptr || !graphics->GetShadowDebugging())
    {
        return;
    }
    const RenderGenerationId generation = graphics->GetGenerationId();
    if (generation != kRenderGenerationR200 && generation != kRenderGenerationDirectX11)
    {
        gEngine->Log(kLogWarning,
                     "Forcing render generation to R200 to allow visualization of shadow targets!");
        // The change is not undone on return. While the generation stays at R200, later calls skip
        // this branch and don't repeat the warning.
        graphics->SetGeneration(kRenderGenerationR200);
    }

    GraphicsShader2* shader = graphics->LoadShader2(kShadowMapShader);
    if (shader != nullptr)
    {
        shader->EnsureAvailable();
        shader->Begin();
        const unsigned style = shader->FindStyleByName(kNormalStyle);
        // The result is kept because the styled Begin needs its own End only when it succeeded,
        // while the outer Begin is always matched by one.
        const bool styled = shader->Begin(style);
        const ShadowMapView view(mCanvas, *shader, style,
                                 graphics->GetGenerationId() == kRenderGenerationDirectX11);

        float y = 64.0f;
        if (view.Draw(mNoShadowTarget, Rect(kMapLeft, y, kFullMapSize, kFullMapSize)))
        {
            // Equals 64 + 256 + 10, just below the map drawn above. If that map has no texture,
            // the next one takes its place at 64.
            y = 330.0f;
        }
        if (mDirectionalShadowTargetUsed)
        {
            view.Draw(mDirectionalShadowTarget, Rect(kMapLeft, y, kFullMapSize, kFullMapSize));
            y += kFullMapSize + kMapGap;
        }
        // The large maps' row returns where the small maps' row begins, so the two don't overlap
        // when the large maps share one height.
        y = view.DrawRow(mLargePointShadowTargets, mLargePointShadowTargetsUsed, y);
        view.DrawRow(mSmallPointShadowTargets, mSmallPointShadowTargetsUsed, y);

        if (styled)
        {
            shader->End();
        }
        shader->End();
        graphics->UnloadShader2(shader);
    }

    // Placed outside the shader block, so the counts are reported even when the shader fails to
    // load.
    gEngine->AddStatisticText("%i Small Shadow Maps", mSmallPointShadowTargetsUsed);
    gEngine->AddStatisticText("%i Large Shadow Maps", mLargePointShadowTargetsUsed);
}

void GraphicsMTRenderer::DrawLightBounds(const GraphicsScene& scene,
                                         const mem::vector<LightEntry>& entries) const
{
    GraphicsPrimitiveDrawer drawer(mCanvas);
    drawer.SetCamera(scene.GetCameraRegion(), scene.GetCamera(), scene.GetViewport());
    for (const LightEntry& entry : entries)
    {
        const GraphicsLight* light = entry.light;
        if (light == nullptr)
        {
            continue;
        }
        if (light->GetType() == GraphicsLight::kPoint)
        {
            // Written as a negated comparison so that a NaN radius is skipped along with zero and
            // negative ones.
            if (!(entry.bounds.radius > 0.0f))
            {
                continue;
            }
            drawer.SetColor(light->GetColor());
            DrawAxisSphere(drawer, entry.bounds.center, entry.bounds.radius, kSphereSegments);
            if (!light->IsTargeted())
            {
                DrawAxisLines(drawer, entry.bounds.center, entry.bounds.radius);
            }
        }
        else if (light->GetType() == GraphicsLight::kDirectional && mCameraTarget.GetRegion() != nullptr)
        {
            drawer.SetColor(light->GetColor());
            // The target is kept in its own region; the drawer carries it into the scene's frame.
            drawer.SetRegion(mCameraTarget.GetRegion());
            const Vec3& target = mCameraTarget.GetRegionPosition();
            // With the target at the origin and a zAxis of (0.6, 0, 0.8), the arrow starts at (3,
            // 0, 4) and ends at the target.
            const Vec3 from = target + light->GetObjectToWorldCoords().zAxis * kSunArrowLength;
            DrawArrow(drawer, from, target, kSunArrow, kSunArrow, Vec3(0.0f, 1.0f, 0.0f));
            // Puts back the camera's region, since the spheres of later entries are drawn without
            // setting a region themselves.
            drawer.SetRegion(scene.GetCameraRegion());
        }
    }
    drawer.Flush();
}

} // namespace GAME
