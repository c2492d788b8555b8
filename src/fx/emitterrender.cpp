// How an emitter is drawn and lit: it files itself and its light into the frame's scene, and its
// render pass writes one camera-facing quad per particle into the canvas's dynamic buffers and
// draws them grouped by texture frame, one draw per frame used.
#include "audio/ambiancemanager.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/math/mathconstants.h"
#include "engine/uncategorisedlog.h"
#include "fx/effectentity.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"
#include "io/options.h"
#include "render/graphicsengine.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render/renderdevice.h"
#include "render/shaderparameters.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace GAME
{

namespace
{

// The scene asks emitters, and only them, whether particles are drawn at all.
constexpr uint32_t kRenderFlagParticles = 16;
// Each particle is a quad of two triangles. At 17 floats, or 68 bytes, per vertex it takes 272
// bytes of vertices and 24 bytes of 32-bit indices.
constexpr uint32_t kVerticesPerParticle = 4;
constexpr uint32_t kIndicesPerParticle = 6;
constexpr uint32_t kParticleBytes = kVerticesPerParticle * sizeof(EmitterVertex);

// Position, uv, axis and stretch, rotation block, colour: (usage, format) on stream 0.
constexpr RenderVertexElement kEmitterVertexElements[] = {
    {0, 0, 2}, {0, 4, 1}, {0, 7, 3}, {0, 8, 3}, {0, 14, 3},
};

// The corners go round the quad in order, so 0 and 2 are opposite each other. The index pattern in
// DrawBatch relies on this to split the quad along that diagonal.
constexpr float kCornerUv[kVerticesPerParticle][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
constexpr size_t kFloatsPerVertex = sizeof(EmitterVertex) / sizeof(float);
// The byte offsets 12, 20, 36 and 52 are floats 3, 5, 9 and 13 of a corner, the slots DrawBatch
// fills by position alone. Reordering EmitterVertex means changing those stores and the vertex
// elements above.
static_assert(offsetof(EmitterVertex, uv) == 12 && offsetof(EmitterVertex, axis) == 20 &&
                  offsetof(EmitterVertex, rotation) == 36 && offsetof(EmitterVertex, color) == 52,
              "the pass writes corners as 17 floats in this order");

// Four floats written with one store: a pass writes 68 floats per particle into the locked
// buffer, and one store per float made writing them cost several times the copy of their bytes.
typedef float Lanes __attribute__((vector_size(16)));

// A copy is used because the target need not be 16-byte aligned: corners lie 17 floats apart, so
// at most one in four could be.
void StoreLanes(float* to, const Lanes& lanes)
{
    std::memcpy(to, &lanes, sizeof(lanes));
}

bool InEitherEditor()
{
    return gEngine != nullptr && (gEngine->IsEditorMode() || gEngine->IsPSEditorMode());
}

// Emitter lights need deferred rendering and effects quality of at least very high. AddToScene
// skips this test for an emitter whose light is marked as always on.
bool LightsWanted(const GraphicsScene& scene)
{
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    return scene.GetRenderer().GetCanvas().GetDeferredRendering() && options != nullptr &&
           options->GetQuality(Options::kFxQuality) >= Options::kQualityVeryHigh;
}

// Falls back to 1 without an ambiance manager, which leaves the intensity unchanged.
float NightLightScale()
{
    const AmbianceManager* ambiance = gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr;
    return ambiance != nullptr ? ambiance->GetInterpolatedNightLightScale() : 1.0f;
}

} // namespace

void Emitter::CreateVertexDeclaration()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    // The device is remembered along with the declaration, so that DestroyRenderState can tell
    // whether the engine still runs on the one that made it.
    mDeclarationDevice = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    if (mDeclarationDevice != nullptr)
    {
        mVertexDeclaration = mDeclarationDevice->CreateVertexDeclaration(
            kEmitterVertexElements, unsigned(std::size(kEmitterVertexElements)));
    }
}

void Emitter::DestroyRenderState()
{
    DeleteLight();
    // An emitter that outlives the engine's device has nothing left to give back.
    if (mVertexDeclaration != nullptr && GetEngineRenderDevice() == mDeclarationDevice)
    {
        mDeclarationDevice->DestroyVertexDeclaration(&mVertexDeclaration);
    }
    // Dropping the groups makes the next render pass rebuild them before it draws.
    mFaceGroups.clear();
    mFaceGroupCount = 0;
}

// There is one pass if the shader chosen for the style knows that style, and none otherwise.
int Emitter::GetNumRenderPasses(const Name& style, RenderGenerationId) const
{
    const GraphicsShader2* shader = GetShaderForStyle(style);
    return shader != nullptr && shader->FindStyleByName(style) != GraphicsShader2::kNoStyle ? 1 : 0;
}

ABBox Emitter::GetRenderPassBoundingBox() const
{
    return ABBox(mBoundsCenter, mBoundsExtents);
}

int Emitter::GetRenderPassSortOrder(int, const Name& style, unsigned, RenderGenerationId) const
{
    const GraphicsShader2* shader = GetShaderForStyle(style);
    const unsigned index = shader != nullptr ? shader->FindStyleByName(style) : GraphicsShader2::kNoStyle;
    return index != GraphicsShader2::kNoStyle ? shader->GetSortOrder(index) : 0;
}

const GraphicsShader2* Emitter::GetShader2(int, const Name& style) const
{
    return GetShaderForStyle(style);
}

const Name& Emitter::GetShaderStyle(int, const Name& style, RenderGenerationId, const GraphicsLight*) const
{
    return style;
}

const GraphicsTexture* Emitter::GetTexture(int, const Name&) const
{
    return mTexture;
}

// The particle flag gates both light and particles, but mEnabled gates only the particles. The
// light is added before that test, so a disabled emitter can still light the scene.
void Emitter::AddToScene(GraphicsScene& scene, const Frustum* frustum)
{
    if (!scene.IsRenderFlagSet(kRenderFlagParticles))
    {
        return;
    }
    if (mLight != nullptr && (mLightAlways || LightsWanted(scene)))
    {
        // The light follows the strongest particle alpha. With an alpha of 0.8 and a night scale
        // of 1.5 the product is 1.2, which the clamp below brings down to 1. In either editor the
        // night scale is left out.
        float intensity = mMaxAlpha;
        if (mLightNightScale && !InEitherEditor())
        {
            intensity *= NightLightScale();
        }
        AddLightToScene(scene, frustum, std::clamp(intensity, 0.0f, 1.0f));
    }
    if (!mEnabled)
    {
        return;
    }
    const bool psEditor = gEngine != nullptr && gEngine->IsPSEditorMode();
    // The particle editor supplies its own region. Elsewhere the region is the parent's, and an
    // emitter without a parent is not drawn.
    if (psEditor)
    {
        scene.AddRenderable(this, mEditorRegion);
    }
    else if (mParent != nullptr)
    {
        scene.AddRenderable(this, mParent->GetRegion());
    }
}

// Makes one group per texture frame. It returns false with no groups left when there is no texture
// or it has no frames, and the render pass then gives up.
bool Emitter::RebuildFaceGroup() const
{
    mFaceGroups.clear();
    mFaceGroupCount = 0;
    if (mTexture == nullptr)
    {
        // Rebuilt by the next render pass that has a texture.
        return false;
    }
    mTexture->EnsureAvailable();
    const int frames = mTexture->GetNumFrames();
    if (frames <= 0)
    {
        return false;
    }
    mFaceGroups.resize(size_t(frames));
    for (EmitterFaceGroup& group : mFaceGroups)
    {
        // Each group has room for the full particle capacity, since all particles may show the
        // same frame. DrawBatch relies on this and stores indices without checking for space.
        group.indices.resize(mCapacity);
        group.count = 0;
    }
    mFaceGroupCount = frames;
    return true;
}

// Sets up the state shared by the whole pass, namely declaration, depth target, matrices and depth
// texture, then leaves the particles to DrawBatch. All the early returns come before the shader is
// begun or the depth target changed, so they have nothing to undo.
void Emitter::RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                         const GraphicsScene& scene) const
{
    const unsigned startTicks = GetMachineClockTicks();
    // The lookup hands out a const shader, but beginning it and setting its parameters need a
    // mutable one.
    GraphicsShader2* shader = const_cast<GraphicsShader2*>(GetShaderForStyle(style));
    RenderDevice* device = canvas.GetRenderDevice();
    if (shader == nullptr || mTexture == nullptr || mCount <= 0 || device == nullptr)
    {
        return;
    }
    mTexture->EnsureAvailable();
    // The groups are indexed by frame number, so they must be rebuilt whenever the texture's frame
    // count differs from the one they were made for.
    if (mFaceGroups.empty() || mFaceGroupCount != mTexture->GetNumFrames())
    {
        if (!RebuildFaceGroup())
        {
            return;
        }
    }
    const bool soft = shader == mSoftShader;
    RenderSurface* depth = soft ? scene.GetRenderer().GetDepthBuffer() : nullptr;
    RenderDynamicVertexBuffer* vertices = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
    if (vertices == nullptr || indices == nullptr)
    {
        return;
    }
    // More particles than one lock holds are drawn in several batches.
    const uint32_t perLock = std::min(vertices->GetSize() / kParticleBytes,
                                      indices->GetSize() / uint32_t(kIndicesPerParticle * sizeof(uint32_t)));
    // A batch size of zero would never advance the loop below, which would then run forever.
    if (perLock == 0)
    {
        return;
    }

    shader->Begin();
    device->SetVertexDeclaration(mVertexDeclaration);
    // Kept so that the target can be put back after the batches.
    RenderSurface* keptDepth = canvas.GetDepthTarget();
    if (depth != nullptr)
    {
        // Soft particles read the depth they would otherwise be drawn against.
        canvas.SetDepthTarget(nullptr);
    }
    const Mat4 worldToScreen = scene.GetWorldToScreenMatrix();
    if (mEmitLocally)
    {
        Coords emitter = mCoords.GetRegionCoords();
        // With the orientation fix the emitter's axes are replaced by the unit axes and only its
        // origin is kept, so the particles move with the emitter but do not turn with it.
        if (mLocalOrientFix)
        {
            emitter = Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), emitter.origin);
        }
        // Coords products apply the right-hand side first: emitter to region, then region to
        // scene. The Mat4 product for the screen matrix is written the other way round, object to
        // world on the left.
        const Coords objectToWorld = pass.regionToScene * emitter;
        shader->SetFloat4x4(ShaderParameters::objectToWorldMatrix, 0, objectToWorld.ToMat4());
        shader->SetFloat4x4(ShaderParameters::invObjectToWorldMatrix, 0, objectToWorld.GetInverseMat4());
        shader->SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0,
                            objectToWorld.ToMat4() * worldToScreen);
    }
    else
    {
        // Particles not emitted locally are already placed in the region of mPosition. They need
        // only the offset between that region and the one being drawn, and it goes into the screen
        // matrix alone.
        const Coords shift(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1),
                           OffsetBetweenRegions(mPosition.region, pass.region));
        shader->SetFloat4x4(ShaderParameters::objectToWorldMatrix, 0, Mat4::Identity());
        shader->SetFloat4x4(ShaderParameters::invObjectToWorldMatrix, 0, Mat4::Identity());
        shader->SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0,
                            (pass.regionToScene * shift).ToMat4() * worldToScreen);
    }
    shader->SetFloat(ShaderParameters::orientVertically, 0, mOrientVertically ? 1.0f : 0.0f);
    const RenderTexture* depthTexture = nullptr;
    // A soft shader reads the depth buffer that was just unbound, or gets null if there is none.
    // Any other shader gets the renderer's depth texture.
    if (soft && depth != nullptr)
    {
        depthTexture = depth->GetTexture();
    }
    else if (!soft)
    {
        depthTexture = scene.GetRenderer().GetDepthTexture();
    }
    shader->SetTexture(ShaderParameters::depthTexture, 0, depthTexture);

    // With 250 particles and room for 100 per lock, the batches start at 0, 100 and 200 and hold
    // 100, 100 and 50.
    for (int32_t first = 0; first < mCount; first += int32_t(perLock))
    {
        if (!DrawBatch(canvas, *shader, first, std::min(mCount - first, int32_t(perLock))))
        {
            // Leaving the loop instead of returning matters here: the shader still has to be ended
            // and the depth target restored.
            break;
        }
    }

    shader->End();
    if (depth != nullptr)
    {
        canvas.SetDepthTarget(keptDepth);
    }
    // Accumulates the time spent drawing for GetFrameScore. Passes that returned early add
    // nothing.
    mUpdateTicks += GetMachineClockTicks() - startTicks;
}

// Works in three stages: write the quads in particle order while filing each under its texture
// frame, write the indices frame by frame, then draw one index range per frame. A false result
// makes RenderPass drop the remaining batches.
bool Emitter::DrawBatch(GraphicsCanvas& canvas, GraphicsShader2& shader, int32_t first, int32_t count) const
{
    RenderDynamicVertexBuffer* vertices = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
    for (EmitterFaceGroup& group : mFaceGroups)
    {
        // Only the counts are reset. The index storage stays at full capacity for reuse by the
        // next batch.
        group.count = 0;
    }
    auto* out = static_cast<float*>(vertices->Lock(uint32_t(count) * kParticleBytes));
    if (out == nullptr)
    {
        return false;
    }
    // Read once: the stores below go through a float pointer the compiler cannot tell from them.
    const EmitterParticle* particles = mParticles.data() + first;
    EmitterFaceGroup* groups = mFaceGroups.data();
    const uint32_t groupCount = uint32_t(mFaceGroupCount);
    const bool align = mAlignToVelocity;
    const float elapsed = mElapsed;
    for (int32_t j = 0; j < count; ++j)
    {
        const EmitterParticle& p = particles[j];
        uint32_t frame = uint32_t(p.frame);
        // A frame number outside the groups would index past them, so it is logged and the
        // particle is drawn with frame 0.
        if (frame >= groupCount)
        {
            LogUncategorised(kLogError, "Particle using invalid frame %u of %u frames.", frame,
                             unsigned(groupCount));
            frame = 0;
        }
        EmitterFaceGroup& group = groups[frame];
        // Files the quad's first vertex, counted from the start of this batch: the particle at j =
        // 3 is filed as vertex 12.
        group.indices[size_t(group.count++)] = uint32_t(j) * kVerticesPerParticle;

        // An aligned particle takes its velocity as axis, not normalised, and has no turn of its
        // own. Others stand along y and turn by their rotation, converted from degrees.
        const Vec3 axis = align ? p.velocity : Vec3(0.0f, 1.0f, 0.0f);
        const float turn = align ? 0.0f : p.rotation * kDegreesToRadians;
        // The length is worked out only for particles that stretch noticeably, which saves a
        // square root for the rest.
        const float speed = p.stretch > 0.01f ? p.velocity.Length() : 0.0f;
        // A particle that runs out of life within the elapsed time is written with zero colour and
        // alpha rather than skipped, so quads and indices still match the count. With a life of
        // 2.0, an age of 1.95 and 0.1 elapsed, it counts as dead.
        const bool dead = p.age + elapsed >= p.life;
        const Lanes color = dead ? Lanes{} : Lanes{p.color[0], p.color[1], p.color[2], p.color[3]};
        // A corner is 17 floats: position and u, v and axis, stretch and rotation, 0 and colour,
        // alpha. Only the uv differs between the four.
        const Lanes rotation = {p.stretch, turn, p.size, speed};
        // The leading 0 fills the last float of the rotation block, which is five floats wide.
        // Colour starts right after it, at float 13.
        const Lanes tail = {0.0f, color[0], color[1], color[2]};
        float* corner = out + size_t(j) * kVerticesPerParticle * kFloatsPerVertex;
        for (uint32_t k = 0; k < kVerticesPerParticle; ++k, corner += kFloatsPerVertex)
        {
            // The four stores cover floats 0 to 15 and the single assignment adds float 16, the
            // alpha. No store reaches into the next corner.
            StoreLanes(corner, Lanes{p.position.x, p.position.y, p.position.z, kCornerUv[k][0]});
            StoreLanes(corner + 4, Lanes{kCornerUv[k][1], axis.x, axis.y, axis.z});
            StoreLanes(corner + 8, rotation);
            StoreLanes(corner + 12, tail);
            corner[16] = color[3];
        }
    }
    vertices->Unlock();

    int32_t filed = 0;
    for (const EmitterFaceGroup& group : mFaceGroups)
    {
        filed += group.count;
    }
    // Each particle is filed once, so the groups must add up to the batch. The check comes before
    // the index lock, whose size is taken from count.
    if (filed != count)
    {
        return false;
    }
    // This lock is asked for in indices, while the vertex lock above is asked for in bytes.
    uint32_t* target = indices->Lock(uint32_t(count) * kIndicesPerParticle);
    if (target == nullptr)
    {
        return false;
    }
    uint32_t written = 0;
    // Going group by group puts all indices of one frame next to each other, which is what lets
    // the draws below take one range per frame.
    for (const EmitterFaceGroup& group : mFaceGroups)
    {
        for (int32_t i = 0; i < group.count; ++i)
        {
            // Stored one by one: a quad built on the stack and copied was read back wider than
            // it was written, which stalled every particle.
            const uint32_t v = group.indices[size_t(i)];
            uint32_t* quad = target + written;
            // For a quad starting at vertex 4 this writes 6, 5, 4 and 4, 7, 6: two triangles that
            // share the diagonal and wind the same way.
            quad[0] = v + 2;
            quad[1] = v + 1;
            quad[2] = v;
            quad[3] = v;
            quad[4] = v + 3;
            quad[5] = v + 2;
            written += kIndicesPerParticle;
        }
    }
    indices->Unlock();
    if (written != uint32_t(count) * kIndicesPerParticle)
    {
        return false;
    }

    RenderDevice* device = canvas.GetRenderDevice();
    vertices->Bind(0, sizeof(EmitterVertex));
    indices->Bind();
    const int frames = mTexture->GetNumFrames();
    // Counts the indices of the frames already drawn. With 3, 0 and 2 particles in three frames,
    // the first draw starts at 0, the second frame is skipped and the third starts at 18.
    int before = 0;
    for (int32_t k = 0; k < mFaceGroupCount; ++k)
    {
        const int32_t groupCount = mFaceGroups[size_t(k)].count;
        if (groupCount <= 0)
        {
            continue;
        }
        shader.Begin();
        // The frame count is read again for this draw, and a group beyond it gets a null texture
        // instead of an invalid frame number.
        shader.SetTexture(ShaderParameters::baseTexture, 0, k < frames ? mTexture->GetTexture(k) : nullptr);
        // Each particle counts as four vertices and two triangles here, while the start position
        // is in indices.
        shader.Render("Emitter", device, kRenderTriangleList, int(indices->GetStartIndex()) + before,
                      int(groupCount * int32_t(kVerticesPerParticle)), int(groupCount * 2), 0, 0);
        shader.End();
        before += int(groupCount * int32_t(kIndicesPerParticle));
    }
    return true;
}

float Emitter::GetFrameScore()
{
    mFrameScore = (float(mUpdateTicks / 1000) * 0.01f - mFrameScore) * 0.1f;
    return mFrameScore;
}

uint32_t Emitter::CalculateMemoryUsage() const
{
    // Containers are mostly counted by capacity, because reserved storage is held whether or not
    // it is filled.
    size_t bytes = sizeof(Emitter) + mBones.capacity() * sizeof(EmitterBone) +
                   (mAnchor1History.capacity() + mAnchor2History.capacity()) * sizeof(WorldVec3) +
                   mParticles.capacity() * sizeof(EmitterParticle) + mTextureName.capacity() +
                   mShaderName.capacity() + mFaceGroups.size() * sizeof(EmitterFaceGroup);
    for (const EmitterFaceGroup& group : mFaceGroups)
    {
        bytes += size_t(group.count) * sizeof(uint32_t);
    }
    // Clamped so that a total too large for 32 bits reports the maximum instead of wrapping to a
    // small number.
    return uint32_t(std::min(bytes, size_t(UINT32_MAX)));
}

void Emitter::LogInfo() const
{
    const auto line = [](const char* label, const Vec3& v)
    { LogUncategorised(kLogNormal, "   %s: (%f, %f, %f)", label, double(v.x), double(v.y), double(v.z)); };
    LogUncategorised(kLogNormal, "Emitter:");
    line("bounds origin", mBoundsCenter);
    line("bounds extents", mBoundsExtents);
    line("offset", mCenterOffset);
    LogUncategorised(kLogNormal, "   numParticles: %u", unsigned(mCount));
    LogUncategorised(kLogNormal, "   parent: %p", static_cast<const void*>(mParent));
    LogUncategorised(kLogNormal, "   light: %p", static_cast<const void*>(mLight));
    if (const Region* region = mCoords.origin.region)
    {
        LogUncategorised(kLogNormal, "   region: %s(%u)", region->GetName().c_str(),
                         unsigned(region->GetWorldIndex()));
        line("coords position", mCoords.origin.position);
    }
    else
    {
        LogUncategorised(kLogNormal, "   region: NULL");
    }
    // Both places are logged with the same format, and one without a region is left out.
    for (const auto& [label, where] :
         {std::pair{"location", &mPosition}, std::pair{"old location", &mPreviousPosition}})
    {
        if (where->region != nullptr)
        {
            LogUncategorised(kLogNormal, "   %s: [%p](%f, %f, %f)", label,
                             static_cast<const void*>(where->region), double(where->position.x),
                             double(where->position.y), double(where->position.z));
        }
    }
}

} // namespace GAME
