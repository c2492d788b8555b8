#pragma once
// The rings spreading on one water's surface where things touch it: up to 128 at once, each a
// textured quad that grows to its own size and fades, all drawn with one call from one dynamic
// vertex buffer. A scene renderable of the water's region.
#include "render/graphicsrenderable.h"

#include <array>

namespace GAME
{

class GraphicsShader2;
class RenderDevice;
class RenderDynamicVertexBuffer;
class RenderIndexBuffer;
class RenderVertexDeclaration;
struct Vec3;

class WaterRipples : public GraphicsRenderable
{
public:
    static constexpr unsigned kMaxRipples = 128;
    static constexpr unsigned kVertexBytes = 16384;
    static constexpr const char* kShaderFile = "Shaders/Water/WaterRipple.ssh";

    struct Ripple
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float radius = 0.0f;
        float maxRadius = 0.0f;
        bool active = false;
    };

    // Requests the ripple shader when the graphics engine exists.
    WaterRipples();
    ~WaterRipples() override;
    WaterRipples(const WaterRipples&) = delete;
    WaterRipples& operator=(const WaterRipples&) = delete;

    // The device and the common water vertex declaration, given by the water; the declaration
    // becomes the ripple set's to destroy.
    void SetRenderDevice(RenderDevice* device) { mDevice = device; }
    void SetVertexDeclaration(RenderVertexDeclaration* declaration) { mDeclaration = declaration; }
    RenderVertexDeclaration* GetVertexDeclaration() const { return mDeclaration; }

    // Starts a ripple of about the given size near the position, from the engine's random numbers;
    // false when every slot is in use.
    bool AddRipple(const Vec3& position, float ignored, float size);
    // Grows the ripples, ends those at their size and writes one quad per live ripple.
    void Update(int elapsedMs);
    void CreateBuffers();
    void DestroyBuffers();

    unsigned GetNumLive() const { return mNumLive; }
    const Ripple& GetRipple(unsigned slot) const { return mRipples[slot]; }

    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    ABBox GetRenderPassBoundingBox() const override;
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) const override;
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;
    void LogInfo() const override {}

private:
    float mSpeed = 1.0f;
    unsigned mNumLive = 0;
    RenderDynamicVertexBuffer* mVertexBuffer = nullptr;
    RenderIndexBuffer* mIndexBuffer = nullptr;
    GraphicsShader2* mShader = nullptr;
    std::array<Ripple, kMaxRipples> mRipples{};
    RenderDevice* mDevice = nullptr;
    RenderVertexDeclaration* mDeclaration = nullptr;
};

} // namespace GAME
