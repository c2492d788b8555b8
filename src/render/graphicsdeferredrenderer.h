#pragma once
#include "render/graphicsmtrenderer.h"

namespace GAME
{

class BaseResourceManager;
class GraphicsShader2;
class RenderSurface;

// The scene renderer that lights in screen space: the opaque passes write five screen-sized
// surfaces (albedo with the depth, normals, material, specular, glow), every light is then one
// rectangle of a pass of "shaders/deferred/deferred.ssh", and the emissive, stencil and
// post-object passes follow. Point lights only touch their scissor rectangles, and a grouped
// light only the pixels whose stencil holds its group. In any render mode but the deferred one
// it draws exactly as the forward renderer does.
class GraphicsDeferredRenderer : public GraphicsMTRenderer
{
public:
    // Light groups above this are never drawn: the stencil holds eight bits and 255 is no group.
    static constexpr unsigned kMaxLightGroup = 254;

    // Starts in the deferred mode with the deferred shader loaded from the graphics engine's
    // shader manager; the surfaces come with the other render targets.
    explicit GraphicsDeferredRenderer(GraphicsCanvas& canvas);
    // The same with the shader taken from the given manager (none: no light is drawn).
    GraphicsDeferredRenderer(GraphicsCanvas& canvas, BaseResourceManager* shaderManager);
    ~GraphicsDeferredRenderer() override;

    // The G-buffer's depth (the albedo surface) in the deferred mode.
    RenderSurface* GetDepthBuffer() const override;
    // In the deferred mode a pass carries its renderable's light group as its stencil reference.
    bool ConstructRenderPass(RenderablePass& pass, const RenderableEntry& entry, unsigned passIndex,
                             const Name& style, int minSort, int maxSort, const Sphere& sphere,
                             const LightEntry* light) const override;
    // The G-buffer, emissive and stencil passes, in that order, into the scene's list.
    void ExecutePrepareScene(GraphicsScene& scene, const LightEntry* mainLight) override;
    void RenderFinalScene(GraphicsScene& scene) override;

    // Debugging aids: a surface's colour drawn over the viewport, and where the stencil holds a
    // reference.
    void RenderDebugSurface(const Viewport& viewport, RenderSurface* surface) const;
    void RenderStencilBuffer(const Viewport& viewport, unsigned reference, const Color& color) const;

    void SetSpecularIntensity(float intensity) { mSpecularIntensity = intensity; }
    void SetSpecularPower(float power) { mSpecularPower = power; }
    float GetSpecularIntensity() const { return mSpecularIntensity; }
    float GetSpecularPower() const { return mSpecularPower; }
    // Albedo with depth, normal, material, specular, glow; null before the targets exist.
    RenderSurface* GetSurface(int index) const { return mSurfaces[index]; }
    GraphicsShader2* GetDeferredShader() const { return mShader; }

protected:
    void CreateRenderTargets() override;
    void DestroyRenderTargets() override;

private:
    enum Surface
    {
        kAlbedo,
        kNormal,
        kMaterial,
        kSpecular,
        kGlow,
        kSurfaceCount,
    };

    bool IsDeferred() const { return GetRenderMode() == kRenderModeDeferred; }
    void DestroySurfaces();

    void RenderDeferredAmbientLight(GraphicsScene& scene);
    void RenderDeferredDirectionalLight(GraphicsScene& scene, const LightEntry& entry, bool first);
    // The light's group, also when it is not drawn (above kMaxLightGroup, or its style missing).
    unsigned RenderDeferredPointLight(GraphicsScene& scene, const LightEntry& entry);
    void RenderFog(GraphicsScene& scene);
    void RenderSceneGlow(GraphicsScene& scene);

    // Makes the style current; false (nothing begun) when the shader lacks it.
    bool BeginScreenPass(const Name& style);
    // One rectangle of the current style, then the style ends. The source is in texture units.
    void DrawScreenPass(const Rect& destination, const Rect& source);
    void DrawFullScreenPass();
    // The parameters every pass that reads the G-buffer shares.
    void SetSurfaceParams(const GraphicsScene& scene);
    // The shadow-map parameters of a light.
    void SetShadowParams(const GraphicsScene& scene, const LightEntry& entry, float bias);
    void SetAmbientParams();
    // The world's up in camera space.
    static Vec3 GetUpVector(const GraphicsScene& scene);

    RenderSurface* mSurfaces[kSurfaceCount] = {};
    GraphicsShader2* mShader = nullptr;
    // Where the shader came from, to give it back there.
    BaseResourceManager* mShaderManager = nullptr;
    unsigned mGBufferPassCount = 0;
    unsigned mEmissivePassCount = 0;
    unsigned mStencilPassCount = 0;
    float mSpecularIntensity = 1.0f;
    float mSpecularPower = 1.0f;
};

} // namespace GAME
