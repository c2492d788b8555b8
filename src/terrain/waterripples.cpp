/*
 * Keeps a fixed pool of ripple slots for one water surface and draws the live ones as horizontal
 * quads. AddRipple only fills a slot; Update ages the slots and rewrites the vertex buffer, and
 * RenderPass draws what the last Update left there, with mNumLive linking the two. A render device
 * has to be set before CreateBuffers. Until a vertex buffer exists Update returns at once, so
 * ripples neither grow nor end.
 */
#include "terrain/waterripples.h"

#include "engine/core/random.h"
#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "render/renderstyles.h"
#include "render/shaderparameters.h"
#include "terrain/waterelement.h"
#include "ui/graphicscanvas.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

namespace
{

constexpr unsigned kRippleIndexCount = 6 * WaterRipples::kMaxRipples;

float RandomRippleFloat(float scale)
{
    return float(Rand()) * scale;
}

} // namespace

WaterRipples::WaterRipples()
{
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        mShader = graphics->LoadShader2(kShaderFile);
    }
}

// The buffers and the declaration are released through mDevice, so the device has to outlive this
// object.
WaterRipples::~WaterRipples()
{
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        graphics->UnloadShader2(mShader);
    }
    DestroyBuffers();
    if (mDevice != nullptr && mDeclaration != nullptr)
    {
        mDevice->DestroyVertexDeclaration(&mDeclaration);
    }
}

bool WaterRipples::AddRipple(const Vec3& position, float, float size)
{
    const auto free =
        std::find_if(mRipples.begin(), mRipples.end(), [](const Ripple& r) { return !r.active; });
    if (free == mRipples.end())
    {
        return false;
    }
    // The four draws in this order keep a seeded sequence giving the same ripples.
    free->active = true;
    // With draws of 0 and size 2 the ripple starts at radius 0.3 and ends at 1.8; larger draws
    // raise both. A small size can put maxRadius below the starting radius, as size 0.4 with zero
    // draws does (0.2), and the next Update then ends the ripple undrawn.
    free->radius = RandomRippleFloat(1.2207404e-5f) + 0.3f;
    free->maxRadius = (size - 0.2f) + RandomRippleFloat(3.0518509e-5f) * ((size + 0.2f) - (size - 0.2f));
    free->x = RandomRippleFloat(1.2207404e-5f) - 0.2f + position.x;
    // Raised slightly so that the quad does not lie in the same plane as the given position.
    free->y = position.y + 0.01f;
    free->z = RandomRippleFloat(1.2207404e-5f) - 0.2f + position.z;
    return true;
}

void WaterRipples::Update(int elapsedMs)
{
    if (mVertexBuffer == nullptr)
    {
        return;
    }
    mNumLive = 0;
    const float growth = float(elapsedMs) * mSpeed * 0.001f;
    auto* quad = static_cast<WaterVertex*>(mVertexBuffer->Lock(kVertexBytes));
    for (unsigned j = 0; j < kMaxRipples; ++j)
    {
        Ripple& ripple = mRipples[j];
        if (!ripple.active)
        {
            continue;
        }
        // A ripple that grew to maxRadius was still written in that update, at alpha 0, and gives
        // up its slot here one update later.
        if (ripple.radius >= ripple.maxRadius)
        {
            ripple.active = false;
            continue;
        }
        // The quad turns with the slot and is sized by the radius before this update.
        const float theta = float(j) * 16777620.0f;
        // At angle 0 the corners lie at x ± radius and z ± radius, so the radius is half the
        // quad's side, not the distance to a corner.
        const float e = ripple.radius * std::cos(theta);
        const float f = ripple.radius * std::sin(theta);
        ripple.radius = std::min(ripple.radius + growth, ripple.maxRadius);
        // Alpha rises to 1 at half the final size and falls back to 0 at the full size. With
        // maxRadius 2, radius 0.5 and radius 1.5 both give 0.5, stored as 127 in the top byte.
        const float half = ripple.maxRadius * 0.5f;
        const float alpha =
            ripple.radius >= half ? 1.0f - (ripple.radius - half) / half : ripple.radius / half;
        const uint32_t color = uint32_t(int(alpha * 255.0f)) << 24;
        if (quad != nullptr)
        {
            const float x = ripple.x;
            const float y = ripple.y;
            const float z = ripple.z;
            quad[0] = {x + e - f, y, z + f + e, 1.0f, 1.0f, 1.0f, 0.0f, color};
            quad[1] = {x - e - f, y, z + e - f, 0.0f, 1.0f, 1.0f, 0.0f, color};
            quad[2] = {x - e + f, y, z - f - e, 0.0f, 0.0f, 1.0f, 0.0f, color};
            quad[3] = {x + e + f, y, z + f - e, 1.0f, 0.0f, 1.0f, 0.0f, color};
            // Advances for live slots only, which packs their quads at the front of the buffer;
            // RenderPass relies on that when it draws the first 4 * mNumLive vertices.
            quad += 4;
        }
        ++mNumLive;
    }
    mVertexBuffer->Unlock();
}

void WaterRipples::CreateBuffers()
{
    if (mDevice == nullptr)
    {
        return;
    }
    // Made again, never twice over.
    DestroyBuffers();
    mVertexBuffer = mDevice->CreateDynamicVertexBuffer(kVertexBytes);
    if (mVertexBuffer == nullptr && gEngine != nullptr)
    {
        gEngine->Log(kLogError, "Failed to create vertex buffer of %u vertices for a ripple set.", 512u);
    }
    uint16_t indices[kRippleIndexCount];
    for (unsigned k = 0; k < kMaxRipples; ++k)
    {
        // Slot 1 gives a = 4 and the triangles 4, 5, 6 and 4, 6, 7. The highest index is 511, well
        // within 16 bits.
        const uint16_t a = uint16_t(4 * k);
        const uint16_t quad[6] = {a, uint16_t(a + 1), uint16_t(a + 2), a, uint16_t(a + 2), uint16_t(a + 3)};
        std::copy(std::begin(quad), std::end(quad), indices + 6 * k);
    }
    mIndexBuffer = mDevice->CreateIndexBuffer(kRippleIndexCount, 2, indices, 0);
    // Fills the new buffer from ripples that outlived the old one and restores mNumLive, without
    // growing them.
    Update(0);
}

void WaterRipples::DestroyBuffers()
{
    if (mDevice == nullptr)
    {
        return;
    }
    if (mIndexBuffer != nullptr)
    {
        mDevice->DestroyIndexBuffer(&mIndexBuffer);
    }
    if (mVertexBuffer != nullptr)
    {
        mDevice->DestroyDynamicVertexBuffer(&mVertexBuffer);
    }
    // Stops RenderPass from drawing; the slots themselves stay active.
    mNumLive = 0;
}

int WaterRipples::GetNumRenderPasses(const Name& style, RenderGenerationId) const
{
    return style == RenderStyles::depth ? 0 : 1;
}

ABBox WaterRipples::GetRenderPassBoundingBox() const
{
    return ABBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f));
}

int WaterRipples::GetRenderPassSortOrder(int, const Name& style, unsigned, RenderGenerationId) const
{
    return mShader != nullptr ? mShader->GetStyleSortOrder(style) : 0;
}

const GraphicsShader2* WaterRipples::GetShader2(int, const Name&) const
{
    return mShader;
}

const Name& WaterRipples::GetShaderStyle(int, const Name& style, RenderGenerationId,
                                         const GraphicsLight*) const
{
    return style;
}

const GraphicsTexture* WaterRipples::GetTexture(int, const Name&) const
{
    return nullptr;
}

void WaterRipples::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas,
                              const GraphicsScene& scene) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    if (mNumLive == 0 || device == nullptr || mShader == nullptr || mVertexBuffer == nullptr ||
        mIndexBuffer == nullptr)
    {
        return;
    }
    const Mat4 objectToWorld = pass.regionToScene.ToMat4();
    device->SetIndices(mIndexBuffer);
    mVertexBuffer->Bind(0, sizeof(WaterVertex));
    mShader->Begin();
    device->SetVertexDeclaration(mDeclaration);
    mShader->SetFloat4x4(ShaderParameters::objectToWorldMatrix, 0, objectToWorld);
    mShader->SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0,
                         objectToWorld * scene.GetWorldToScreenMatrix());
    // Three live ripples draw 12 vertices and 6 triangles.
    mShader->Render("WaterRippleSet", device, kRenderTriangleList, 0, int(4 * mNumLive), int(2 * mNumLive), 0,
                    0);
    mShader->End();
}

} // namespace GAME
