#pragma once
// The interface of everything a scene draws. A renderable answers, per render style, how many
// passes it has and how each is sorted, shaded and textured; the renderer collects those passes
// and later hands each back to RenderPass to draw.
#include "engine/core/name.h"
#include "engine/math/abbox.h"
#include "render/renderdevice.h"

namespace GAME
{

class GraphicsCanvas;
class GraphicsLight;
class GraphicsScene;
class GraphicsShader2;
class GraphicsTexture;
struct RenderablePass;

class GraphicsRenderable
{
public:
    // Passes the renderable draws in the style on that generation of device; 0 leaves it out.
    virtual int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const = 0;
    // The box the passes cover, in the renderable's region space.
    virtual ABBox GetRenderPassBoundingBox() const = 0;
    // Where the pass sorts among all passes of the frame; the bands are the renderer's.
    virtual int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                                       RenderGenerationId generation) const = 0;
    // Null leaves the pass out.
    virtual const GraphicsShader2* GetShader2(int pass, const Name& style) const = 0;
    // The shader style the pass is drawn with; most renderables answer the style they are given.
    virtual const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                                       const GraphicsLight* light) const = 0;
    virtual const GraphicsTexture* GetTexture(int pass, const Name& style) const = 0;
    virtual float GetOpacity(int pass, const Name& style) const;
    // Whether the renderable shadows the light with that id.
    virtual bool GetCastsShadows(unsigned lightId) const;
    // The deferred renderer's stencil group of the renderable's lights; 0 for none.
    virtual unsigned GetLightGroup() const;
    // Draws one collected pass.
    virtual void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                            const GraphicsScene& scene) const = 0;
    // Logs what the renderable is, for a scene that refuses it.
    virtual void LogInfo() const = 0;

    virtual ~GraphicsRenderable() = default;
};

} // namespace GAME
