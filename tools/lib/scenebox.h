#pragma once
// What the scene renderer's tests, its benchmark and the demo draw: a shader file that answers
// every render style with one pass (the deferred G-buffer's and the reflections' among them), the
// deferred renderer's own shader file, and a box that draws a set number of passes through it.
#include "engine/math/abbox.h"
#include "render/graphicsrenderable.h"

#include <string>

namespace GAME
{

// The file's bytes: one section per render-device generation, each with the sixteen scene styles;
// every pass binds a vertex shader fed by the scene's light and camera parameters.
std::string BuildSceneShaderFile();
// The deferred renderer's shader: its nine screen-pass styles in every generation's section.
std::string BuildDeferredShaderFile();

class GraphicsShader2;
class RenderDevice;

// A box in its region's space with passesPerStyle passes in every style the shader answers: lit
// and ambient styles in the opaque band (sort order 100 + pass), "depthStyle" and, when the box
// is transparent, the lit styles in the transparent band (10000 + pass). Each pass draws one
// triangle through the shader. Its queries only read, so workers may ask them at once.
class SceneBoxRenderable : public GraphicsRenderable
{
public:
    SceneBoxRenderable(const ABBox& box, GraphicsShader2* shader, RenderDevice* device, int passesPerStyle,
                       bool transparent);

    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    ABBox GetRenderPassBoundingBox() const override { return mBox; }
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) const override;
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;
    void LogInfo() const override;

    // Each pass drawn from now on adds one to the counter (drawing runs on one thread only).
    void CountPassesInto(unsigned* counter) { mDrawnPasses = counter; }

private:
    ABBox mBox;
    GraphicsShader2* mShader;
    RenderDevice* mDevice;
    int mPasses;
    bool mTransparent;
    unsigned* mDrawnPasses = nullptr;
};

} // namespace GAME
