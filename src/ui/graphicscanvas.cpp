/*
 * Draws flat shapes on the screen and owns the render resources they share: shaders, dynamic
 * buffers, pooled surfaces, scratch blocks and the scene renderer. Most shapes go through a
 * primitive drawer in 2D mode, while the dynamic rectangles write their quad straight into the
 * dynamic buffers. With keeping switched on, several of these calls also store their arguments
 * until the next frame begins. Current targets and clipping are mirrored in members beside the
 * device's own state. BeginFrame recycles the surface pool, and a device reset has to be bracketed
 * by PreDeviceReset and PostDeviceReset.
 */
#include "ui/graphicscanvas.h"

#include "engine/core/random.h"
#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "io/baseresourcemanager.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "render/graphicsdeferredrenderer.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"
#include "render/stylenames.h"
#include "render/viewport.h"
#include "ui/canvasdevicemarker.h"
#include "ui/debugdraw.h"
#include "ui/graphicsprimitivedrawer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace GAME
{

namespace
{

// Entry i fills mShaders[i], so the order here has to match the Shader values that index that
// array; moving a line without its enumerator hands a draw the wrong effect. The first
// kQueuedShaderCount entries are also the ones QueueShaderLoads gives to the loader.
constexpr const char* kCanvasShaderFiles[] = {
    "shaders/filter.ssh",
    "shaders/postprocessing/downsample.ssh",
    "shaders/postprocessing/depthoffield.ssh",
    "shaders/postprocessing/ssao.ssh",
    "shaders/postprocessing/enhance.ssh",
    "shaders/postprocessing/glow.ssh",
    "shaders/postprocessing/colorblind.ssh",
    "shaders/postprocessing/gammacorrect.ssh",
    "shaders/postprocessing/fxaa.ssh",
    "shaders/basictexture.ssh",
    "shaders/basic.ssh",
};

// Null while there is no graphics engine; the constructor then loads no shaders.
BaseResourceManager* CanvasShaderManager()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    return graphics != nullptr ? graphics->GetShaderManager() : nullptr;
}

// The elements (stream, usage, type) of the canvas's vertex: position, colour, one coordinate.
constexpr RenderVertexElement kCanvasVertexElements[] = {{0, 0, 2}, {0, 14, 4}, {0, 4, 1}};

// Side of the square texture in texels: 4 by 4 holds 16 vectors of 4 bytes, 64 bytes in all.
constexpr unsigned int kRotationTextureSize = 4;
// Frames a pooled temporary surface may go unasked before it goes back to the device: a size the
// frame no longer draws (a panel being resized asks for a new one every frame) would otherwise be
// kept for the rest of the run, while an effect skipped for a frame or two finds its surface.
constexpr int kTemporarySurfaceIdleFrames = 4;

// A colour component as a byte: saturated to [0, 1] first, so that an over-bright or negative
// component (or a NaN) cannot spill into its neighbours' bits.
uint32_t CanvasColorByte(float value)
{
    const float saturated = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    // Truncates rather than rounds: 0.5 gives 127.5 and so 127, while 1.0 gives 255.
    return static_cast<uint32_t>(saturated * 255.0f);
}

// Alpha in the top byte, then red, green, blue.
uint32_t PackColor(const Color& color)
{
    // Red 1, green 0.5, blue 0 and alpha 1 become 0xFFFF7F00.
    return (CanvasColorByte(color.a) << 24) | (CanvasColorByte(color.r) << 16) |
           (CanvasColorByte(color.g) << 8) | CanvasColorByte(color.b);
}

// Field order and types mirror kCanvasVertexElements, because DrawDynamicQuad copies these structs
// raw into the vertex buffer. Change either one and the other must follow.
struct CanvasVertex
{
    float x;
    float y;
    float z;
    uint32_t color;
    float u;
    float v;
};
// Lock and Bind are given kVertexBytes as the stride, so padding or an extra field here would
// misplace the vertices after the first.
static_assert(sizeof(CanvasVertex) == GraphicsCanvas::kVertexBytes);

// Writes 0, 1, 2 and so on over the whole block, one 32-bit index per four bytes, so a borrower
// that lays out its vertices in draw order finds its indices ready made.
void FillIndexSequence(void* block)
{
    uint32_t* indices = static_cast<uint32_t*>(block);
    for (uint32_t i = 0; i < GraphicsCanvas::kScratchBlockBytes / sizeof(uint32_t); ++i)
    {
        indices[i] = i;
    }
}

} // namespace

// Works without a device too: the sizes are then 0 and no buffer, texture or declaration is made.
// The deferred choice has to be settled before the last step, because CreateSceneRenderer reads
// mDeferred.
GraphicsCanvas::GraphicsCanvas(RenderDevice* device, RenderSurface* primarySurface)
    : mDevice(device), mPrimarySurface(primarySurface), mColorTarget(primarySurface),
      mDepthTarget(primarySurface)
{
    mWidth = static_cast<float>(GetWidth());
    mHeight = static_cast<float>(GetHeight());
    // The manager hands out its entries at once; their data loads when queued or first used.
    static_assert(std::size(kCanvasShaderFiles) == kShaderCount);
    mShaderManager = CanvasShaderManager();
    if (mShaderManager != nullptr)
    {
        for (int i = 0; i < kShaderCount; ++i)
        {
            mShaders[i] = static_cast<GraphicsShader2*>(mShaderManager->LoadResource(kCanvasShaderFiles[i]));
        }
    }
    mTexturedShader = mShaders[kShaderTextured];
    CreateDynamicBuffers();
    CreateRotationTexture();
    if (mDevice != nullptr)
    {
        mVertexDeclaration = mDevice->CreateVertexDeclaration(
            kCanvasVertexElements, static_cast<unsigned int>(std::size(kCanvasVertexElements)));
        // Read once and kept; AlignRect and DrawDynamicQuad subtract it from pixel positions.
        mPixelOffset = mDevice->GetPixelOffset();
    }
    mPrimitiveDrawer = std::make_unique<GraphicsPrimitiveDrawer>(*this);
    if (mDevice != nullptr && gEngine != nullptr)
    {
        // Deferred rendering at start-up needs both one of these two generations and the option;
        // otherwise the forward renderer is made unless mDeferred was already set.
        const RenderGenerationId generation = mDevice->GetGeneration();
        if (generation == kRenderGenerationDirectX11 || generation == kRenderGenerationXBoxOne)
        {
            const Options* options = gEngine->GetOptions();
            mDeferred = options != nullptr && options->GetBool(Options::kDeferredRendering);
        }
    }
    CreateSceneRenderer();
}

// The renderer and the drawer go first because both were built on a reference to this canvas, so
// its resources must still exist while they end.
GraphicsCanvas::~GraphicsCanvas()
{
    mSceneRenderer.reset();
    mPrimitiveDrawer.reset();
    ReleaseTemporarySurfaces();
    for (GraphicsShader2*& shader : mShaders)
    {
        // The graphics engine deletes its managers after the canvas; without the engine there
        // is no manager left to give them back to.
        if (shader != nullptr && GetEngineGraphics() != nullptr)
        {
            // A shader in the array can only have come from mShaderManager, so the manager pointer
            // needs no test of its own.
            mShaderManager->UnloadResource(shader);
        }
        shader = nullptr;
    }
    mTexturedShader = nullptr;
    DestroyRotationTexture();
    if (mDevice != nullptr)
    {
        mDevice->DestroyVertexDeclaration(&mVertexDeclaration);
    }
    FreeScratchBlocks();
    DestroyDynamicBuffers();
}

// Expects mDeferred to be final. Assigning over a living renderer would construct the new one
// before destroying the old, so SetDeferredRendering empties the pointer beforehand.
void GraphicsCanvas::CreateSceneRenderer()
{
    if (mDeferred)
    {
        mSceneRenderer = std::make_unique<GraphicsDeferredRenderer>(*this);
    }
    else
    {
        mSceneRenderer = std::make_unique<GraphicsMTRenderer>(*this);
    }
}

// Slot 0 alone is mirrored in mColorTarget; other slots go to the device without being remembered.
void GraphicsCanvas::SetRenderTarget(int index, RenderSurface* surface)
{
    if (index == 0)
    {
        mColorTarget = surface;
    }
    if (mDevice != nullptr)
    {
        mDevice->SetRenderTarget(index, surface);
    }
}

void GraphicsCanvas::SetDepthTarget(RenderSurface* surface)
{
    mDepthTarget = surface;
    if (mDevice != nullptr)
    {
        mDevice->SetDepthTarget(surface);
    }
}

// Leaves the surface bound as both colour and depth target and the clear colour changed, so a
// caller that wants its earlier target back has to set it again. Depth is cleared to 1.
void GraphicsCanvas::ClearRenderSurface(RenderSurface* surface, const Color& color, unsigned int flags)
{
    mColorTarget = surface;
    mDepthTarget = surface;
    if (mDevice != nullptr)
    {
        mDevice->SetRenderTarget(0, surface);
        mDevice->SetDepthTarget(surface);
        mDevice->SetClearColor(color);
        mDevice->Clear(flags, 1.0f);
    }
}

// The result does not enter the temporary pool, so the caller has to return it through
// DestroySurface. Null without a device.
RenderSurface* GraphicsCanvas::CreateTextureSurface(int width, int height, RenderTextureFormat color,
                                                    RenderTextureFormat depth)
{
    return mDevice != nullptr ? mDevice->CreateRenderSurface(width, height, color, depth, false) : nullptr;
}

RenderSurface* GraphicsCanvas::CreateTextureSurface(int width, int height, const RenderTexture* texture,
                                                    RenderTextureFormat depth)
{
    return mDevice != nullptr ? mDevice->CreateSurfaceForTexture(width, height, texture, depth) : nullptr;
}

// The target members are not looked at here. A surface that is still the current target has to be
// replaced first, for instance with SetTargetSurface(nullptr).
void GraphicsCanvas::DestroySurface(RenderSurface** surface)
{
    if (mDevice != nullptr)
    {
        mDevice->DestroySurface(surface);
    }
}

void GraphicsCanvas::PresentSurface(RenderSurface* surface)
{
    if (mDevice != nullptr)
    {
        mDevice->Present(surface);
    }
}

void GraphicsCanvas::SetViewport(const Viewport& viewport)
{
    if (mDevice != nullptr)
    {
        mDevice->SetViewport(viewport);
    }
}

const Viewport& GraphicsCanvas::GetViewport() const
{
    // Static because a reference is returned, which has to stay valid after the call when there is
    // no device.
    static const Viewport kNone{0, 0, 0, 0};
    return mDevice != nullptr ? mDevice->GetViewport() : kNone;
}

void GraphicsCanvas::EnableWireframe(bool on)
{
    if (mDevice != nullptr)
    {
        mDevice->SetWireframe(on);
    }
}

void GraphicsCanvas::SetClearColor(const Color& color)
{
    if (mDevice != nullptr)
    {
        mDevice->SetClearColor(color);
    }
}

void GraphicsCanvas::Clear(unsigned int flags, float depth)
{
    if (mDevice != nullptr)
    {
        mDevice->Clear(flags, depth);
    }
}

void GraphicsCanvas::SetDefaultState()
{
    SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
}

void GraphicsCanvas::SetClippingPlane(int index, const Plane& plane)
{
    if (mDevice != nullptr)
    {
        mDevice->SetClipPlane(index, plane);
    }
}

void GraphicsCanvas::ClearClippingPlane(int index)
{
    if (mDevice != nullptr)
    {
        mDevice->ClearClipPlane(index);
    }
}

bool GraphicsCanvas::SupportsDepthRenderTargets() const
{
    return mDevice != nullptr && mDevice->SupportsDepthRenderTargets();
}

bool GraphicsCanvas::Supports16bitColorWithDepth() const
{
    return mDevice != nullptr && mDevice->Supports16bitColorWithDepth();
}

void GraphicsCanvas::SetResolutionAdjustment(float x, float y)
{
    mResolutionAdjustX = x;
    mResolutionAdjustY = y;
}

// May be called repeatedly: a buffer is made only where its pointer is null, so a partly failed
// attempt is completed by the next one. The result speaks for the two dynamic buffers; a missing
// quad buffer does not make it false.
bool GraphicsCanvas::CreateDynamicBuffers()
{
    if (IsDeviceLost())
    {
        return false;
    }
    if (mDynamicVertexBuffer == nullptr)
    {
        mDynamicVertexBuffer = mDevice->CreateDynamicVertexBuffer(kDynamicBufferBytes);
    }
    if (mDynamicIndexBuffer == nullptr)
    {
        mDynamicIndexBuffer = mDevice->CreateDynamicIndexBuffer(kDynamicBufferBytes);
    }
    if (mQuadIndexBuffer == nullptr)
    {
        mem::vector<uint16_t> indices(kQuadCount * 6);
        for (unsigned int q = 0; q < kQuadCount; ++q)
        {
            // Quad q uses vertices 4q to 4q + 3 as the triangles (0, 3, 2) and (2, 1, 0); quad 1
            // gives 4, 7, 6, 6, 5, 4. Indices are 16 bits wide, so kQuadCount must not exceed
            // 16384.
            const uint16_t b = static_cast<uint16_t>(4 * q);
            const uint16_t quad[6] = {b,
                                      static_cast<uint16_t>(b + 3),
                                      static_cast<uint16_t>(b + 2),
                                      static_cast<uint16_t>(b + 2),
                                      static_cast<uint16_t>(b + 1),
                                      b};
            std::copy(std::begin(quad), std::end(quad), indices.begin() + q * 6);
        }
        mQuadIndexBuffer =
            mDevice->CreateIndexBuffer(static_cast<unsigned int>(indices.size()), 2, indices.data(), 0);
    }
    return mDynamicVertexBuffer != nullptr && mDynamicIndexBuffer != nullptr;
}

// Without a device the pointers are merely dropped. Clearing them matters to PrepareBuffer, which
// takes null as the sign to create the buffers anew.
bool GraphicsCanvas::DestroyDynamicBuffers()
{
    if (mDevice != nullptr)
    {
        if (mDynamicVertexBuffer != nullptr)
        {
            mDevice->DestroyDynamicVertexBuffer(&mDynamicVertexBuffer);
        }
        if (mDynamicIndexBuffer != nullptr)
        {
            mDevice->DestroyDynamicIndexBuffer(&mDynamicIndexBuffer);
        }
        if (mQuadIndexBuffer != nullptr)
        {
            mDevice->DestroyIndexBuffer(&mQuadIndexBuffer);
        }
    }
    mDynamicVertexBuffer = nullptr;
    mDynamicIndexBuffer = nullptr;
    mQuadIndexBuffer = nullptr;
    return true;
}

// A missing device counts as lost, so code that has passed this test may use mDevice unchecked.
bool GraphicsCanvas::IsDeviceLost() const
{
    return mDevice == nullptr || mDevice->DeviceLost();
}

// While the device is lost nothing may be drawn, so no buffer is handed out even when the canvas
// still holds it; a missing buffer is made first.
bool GraphicsCanvas::PrepareBuffer(const void* buffer)
{
    if (IsDeviceLost())
    {
        return false;
    }
    if (buffer == nullptr)
    {
        CreateDynamicBuffers();
    }
    // True means the device is usable, not that the buffer exists: if creation failed, the getters
    // return their null member and callers have to test for it.
    return true;
}

// The member is read again after PrepareBuffer returns, so a buffer made during the call is the
// one handed out.
RenderDynamicVertexBuffer* GraphicsCanvas::GetDynamicVertexBuffer()
{
    return PrepareBuffer(mDynamicVertexBuffer) ? mDynamicVertexBuffer : nullptr;
}

RenderDynamicIndexBuffer* GraphicsCanvas::GetDynamicIndexBuffer()
{
    return PrepareBuffer(mDynamicIndexBuffer) ? mDynamicIndexBuffer : nullptr;
}

RenderIndexBuffer* GraphicsCanvas::GetQuadIndexBuffer()
{
    return PrepareBuffer(mQuadIndexBuffer) ? mQuadIndexBuffer : nullptr;
}

// Fills the texture with random directions: a vector is picked from the cube between -1 and 1,
// scaled to length 1 and stored as bytes. Destroying first lets the method run again without
// leaving an old texture behind.
void GraphicsCanvas::CreateRotationTexture()
{
    DestroyRotationTexture();
    if (mDevice == nullptr)
    {
        return;
    }
    uint8_t texels[kRotationTextureSize * kRotationTextureSize * 4];
    for (unsigned int i = 0; i < kRotationTextureSize * kRotationTextureSize; ++i)
    {
        float v[3];
        for (float& c : v)
        {
            // Maps 0 to -1 and 32767 to 1.
            c = static_cast<float>(Rand()) / 32767.0f * 2.0f - 1.0f;
        }
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (float& c : v)
        {
            // A zero vector stays zero instead of being divided by 0, and ends up as 127 in its
            // three colour bytes.
            c = length > 0.0f ? c / length : 0.0f;
        }
        // -1 becomes 0, 0 becomes 127 and 1 becomes 255, so a reader recovers the component
        // roughly as texel times 2 minus 1, with the texel taken from 0 to 1.
        const auto byte = [](float c) { return static_cast<uint8_t>(c * 0.5f * 255.0f + 127.5f); };
        // Blue, green, red, alpha in memory.
        texels[i * 4 + 0] = byte(v[2]);
        texels[i * 4 + 1] = byte(v[1]);
        texels[i * 4 + 2] = byte(v[0]);
        texels[i * 4 + 3] = 255;
    }
    mRotationTexture =
        mDevice->CreateTexture(kRotationTextureSize, kRotationTextureSize, kRenderFormatColor32, texels, 0);
}

void GraphicsCanvas::DestroyRotationTexture()
{
    if (mRotationTexture != nullptr && mDevice != nullptr)
    {
        mDevice->DestroyTexture(&mRotationTexture);
    }
    mRotationTexture = nullptr;
}

// Hands out the first block not on loan, else allocates one and adds it as lent. The fill runs
// once per block, when it is allocated, so an index block returns with whatever its last borrower
// left in it; borrowers have to keep the sequence intact. Null when memory runs out, with the pool
// unchanged.
void* GraphicsCanvas::Lend(mem::vector<ScratchBlock>& pool, void (*fill)(void*))
{
    for (ScratchBlock& scratch : pool)
    {
        if (!scratch.lent)
        {
            scratch.lent = true;
            return scratch.block;
        }
    }
    void* block = std::malloc(kScratchBlockBytes);
    if (block == nullptr)
    {
        return nullptr;
    }
    if (fill != nullptr)
    {
        fill(block);
    }
    pool.push_back({block, true});
    return block;
}

void* GraphicsCanvas::AcquireScratchVertices()
{
    return Lend(mScratchVertices, nullptr);
}

uint32_t* GraphicsCanvas::AcquireScratchIndices()
{
    return static_cast<uint32_t*>(Lend(mScratchIndices, FillIndexSequence));
}

// Takes either kind of block, since both pools are searched by address. The memory stays pooled
// for the next borrower; an address from neither pool, null included, changes nothing.
void GraphicsCanvas::ReleaseScratchBlock(const void* block)
{
    for (mem::vector<ScratchBlock>* pool : {&mScratchVertices, &mScratchIndices})
    {
        for (ScratchBlock& scratch : *pool)
        {
            if (scratch.block == block)
            {
                scratch.lent = false;
                return;
            }
        }
    }
}

// Frees lent blocks as well, so no borrower may still be using one.
void GraphicsCanvas::FreeScratchBlocks()
{
    for (mem::vector<ScratchBlock>* pool : {&mScratchVertices, &mScratchIndices})
    {
        for (ScratchBlock& scratch : *pool)
        {
            std::free(scratch.block);
        }
        pool->clear();
    }
}

// Records the surface without binding it on the device; that takes SetTargetSurface or another
// target call.
void GraphicsCanvas::SetPrimarySurface(RenderSurface* surface)
{
    mPrimarySurface = surface;
    mColorTarget = surface;
    mDepthTarget = surface;
}

// Null selects the primary surface. Members and device are updated together, so the mirrored
// targets match what is bound.
void GraphicsCanvas::SetTargetSurface(RenderSurface* surface)
{
    RenderSurface* target = surface != nullptr ? surface : mPrimarySurface;
    mColorTarget = target;
    mDepthTarget = target;
    if (mDevice != nullptr)
    {
        mDevice->SetRenderTarget(0, target);
        mDevice->SetDepthTarget(target);
    }
}

// Switching off drops the kept items at once, so a reader has to collect them beforehand.
void GraphicsCanvas::SetKeepDrawnItems(bool keep)
{
    mKeepDrawn = keep;
    if (!keep)
    {
        ClearDrawnItems();
    }
}

// Ages the temporary pool, then starts the frame on the device; false when there is no device or
// it does not start. Surfaces taken during the last frame become free here, so their users may not
// hold on to them past this call.
bool GraphicsCanvas::BeginFrame()
{
    // The kept requests describe one frame, never the whole run.
    ClearDrawnItems();
    size_t kept = 0;
    for (TemporarySurface& pooled : mTemporarySurfaces)
    {
        // A surface asked for last frame starts again at 0. One left alone counts 1, 2, 3, 4 over
        // the following frame starts and is destroyed at 5, the first value above the limit.
        pooled.idleFrames = pooled.inUse ? 0 : pooled.idleFrames + 1;
        pooled.inUse = false;
        if (pooled.idleFrames > kTemporarySurfaceIdleFrames && mDevice != nullptr)
        {
            if (pooled.surface == mColorTarget || pooled.surface == mDepthTarget)
            {
                // The mirrored targets and the device would otherwise keep pointing at a destroyed
                // surface, so the primary one is bound first.
                SetTargetSurface(nullptr);
            }
            mDevice->DestroySurface(&pooled.surface);
            continue;
        }
        // The pool keeps its order: a frame asking for what the last one asked gets the same
        // surfaces in the same order.
        mTemporarySurfaces[kept++] = pooled;
    }
    // kept cannot run ahead of the loop, so entries moved down overwrite only ones already
    // handled; the leftover tail is cut here.
    mTemporarySurfaces.resize(kept);
    return mDevice != nullptr && mDevice->BeginFrame();
}

// A free entry fits only if size, both formats and the flag are equal. It stays taken until the
// next BeginFrame, so two equal requests in one frame get two surfaces. A reused surface is not
// cleared here. When creation fails, null is returned but not pooled, and the next request tries
// again.
RenderSurface* GraphicsCanvas::CreateTemporaryTextureSurface(int width, int height, RenderTextureFormat color,
                                                             RenderTextureFormat depth, bool flag)
{
    for (TemporarySurface& pooled : mTemporarySurfaces)
    {
        if (!pooled.inUse && pooled.width == width && pooled.height == height && pooled.color == color &&
            pooled.depth == depth && pooled.flag == flag)
        {
            pooled.inUse = true;
            return pooled.surface;
        }
    }
    RenderSurface* surface =
        mDevice != nullptr ? mDevice->CreateRenderSurface(width, height, color, depth, flag) : nullptr;
    if (surface != nullptr)
    {
        mTemporarySurfaces.push_back({surface, width, height, color, depth, flag, true, 0});
    }
    return surface;
}

// Destroys surfaces in use too and leaves mColorTarget and mDepthTarget alone; PreDeviceReset
// nulls those before calling it.
void GraphicsCanvas::ReleaseTemporarySurfaces()
{
    for (TemporarySurface& pooled : mTemporarySurfaces)
    {
        if (mDevice != nullptr)
        {
            mDevice->DestroySurface(&pooled.surface);
        }
    }
    mTemporarySurfaces.clear();
}

void GraphicsCanvas::EndFrame()
{
    if (mDevice != nullptr)
    {
        mDevice->EndFrame();
    }
}

void GraphicsCanvas::QueueShaderLoads()
{
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    if (loader == nullptr)
    {
        return;
    }
    for (int i = 0; i < kQueuedShaderCount; ++i)
    {
        if (mShaders[i] != nullptr)
        {
            loader->EnqueueResource(mShaders[i], kResourcePriorityHigh, true, false);
        }
    }
}

// Lets go of surfaces, the rotation texture and the buffers before the device is reset; the
// canvas's shaders and vertex declaration are kept. PostDeviceReset does not restore the primary
// surface, so SetPrimarySurface has to supply the new one before SetTargetSurface(nullptr) can
// select it again.
bool GraphicsCanvas::PreDeviceReset()
{
    mPrimarySurface = nullptr;
    mColorTarget = nullptr;
    mDepthTarget = nullptr;
    ReleaseTemporarySurfaces();
    mSceneRenderer->PreDeviceReset();
    DestroyRotationTexture();
    // The first operation that needs the buffers makes them again on the reset device.
    DestroyDynamicBuffers();
    return true;
}

// The size returns to the device's and the offset to 0, which discards an earlier SetResolution or
// SetOffset.
void GraphicsCanvas::PostDeviceReset()
{
    mWidth = static_cast<float>(GetWidth());
    mHeight = static_cast<float>(GetHeight());
    mOffsetX = 0.0f;
    mOffsetY = 0.0f;
    CreateRotationTexture();
    mSceneRenderer->PostDeviceReset();
}

// Draws nothing: it stores a copy of the vertices while keeping is on, so the caller may reuse its
// array afterwards. The shader is held by pointer alone.
void GraphicsCanvas::RenderPrimitives(int type, GraphicsShader2* shader, const PrimitiveVertex* vertices,
                                      unsigned int count)
{
    if (count == 0 || !mKeepDrawn)
    {
        return;
    }
    DrawnPrimitives batch;
    batch.type = type;
    batch.shader = shader;
    batch.vertices.assign(vertices, vertices + count);
    mDrawnPrimitives.push_back(std::move(batch));
}

void GraphicsCanvas::SetDeferredRendering(bool deferred)
{
    if (deferred == mDeferred)
    {
        return;
    }
    // The old renderer's workers end before the new one's start.
    mSceneRenderer.reset();
    // Has to change before CreateSceneRenderer, which picks the renderer type by it.
    mDeferred = deferred;
    CreateSceneRenderer();
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics != nullptr)
    {
        // Multisampled targets differ between the two renderers: the device is reset windowed.
        const Options* options = gEngine->GetOptions();
        if (options != nullptr && options->GetInt(Options::kAntiAliasing) > 1)
        {
            graphics->ForceDeviceReset();
        }
        // The renderer's targets are sized by the engine's shadow-map sizes.
        RecreateSceneRenderTargets(static_cast<unsigned int>(graphics->GetDirectionalShadowMapSize()),
                                   static_cast<unsigned int>(graphics->GetPointShadowMapSize()));
    }
}

void GraphicsCanvas::RecreateSceneRenderTargets(unsigned int width, unsigned int height)
{
    mSceneRenderer->RecreateRenderTargets(width, height);
}

void GraphicsCanvas::SetMultithreaded(bool allowed)
{
    mSceneRenderer->SetMultithreadingAllowed(allowed);
}

// One renderer is shared by all callers. Both settings are changed on it although the method is
// const, so a reference from an earlier call sees the new mode too.
GraphicsMTRenderer& GraphicsCanvas::GetSceneRenderer(bool deferred, bool multithreaded) const
{
    mSceneRenderer->SetRenderMode(deferred ? GraphicsMTRenderer::kRenderModeDeferred
                                           : GraphicsMTRenderer::kRenderModeForward);
    mSceneRenderer->SetMultithreaded(multithreaded);
    return *mSceneRenderer;
}

int GraphicsCanvas::GetWidth() const
{
    return mDevice != nullptr ? mDevice->GetWidth() : 0;
}

int GraphicsCanvas::GetHeight() const
{
    return mDevice != nullptr ? mDevice->GetHeight() : 0;
}

// Changes the canvas's own extent, which SetClippingRect cuts against. The device is not resized,
// and GetWidth and GetHeight go on reporting its size.
void GraphicsCanvas::SetResolution(int width, int height)
{
    mWidth = static_cast<float>(width);
    mHeight = static_cast<float>(height);
    mOffsetX = 0.0f;
    mOffsetY = 0.0f;
}

// Shifts clipping rectangles that ask for it and whatever passes through AlignRect. Lines, fans
// and dynamic rectangles are placed without it.
void GraphicsCanvas::SetOffset(float x, float y)
{
    mOffsetX = x;
    mOffsetY = y;
}

void GraphicsCanvas::SetClippingRect(const Rect& rect, bool applyOffset)
{
    Rect clip = rect;
    if (applyOffset)
    {
        // The offset moves the origin, while the extent is cut at the canvas edge in unshifted
        // coordinates. At mWidth 800, a rectangle with x 700 and width 200 keeps width 100,
        // whatever the offset.
        clip = Rect(rect.x + mOffsetX, rect.y + mOffsetY, std::min(rect.x + rect.width, mWidth) - rect.x,
                    std::min(rect.y + rect.height, mHeight) - rect.y);
    }
    if (mDevice != nullptr)
    {
        mDevice->SetScissorRect(clip);
    }
    // Remembered for KeepRequest, which stamps a stored item with the clipping in force at that
    // moment.
    mClippingRect = clip;
}

void GraphicsCanvas::ClearClippingRect()
{
    // The scissor covers the viewport; the stored rectangle is the whole back buffer, which can
    // differ when the viewport is smaller.
    if (mDevice != nullptr)
    {
        const Viewport& viewport = mDevice->GetViewport();
        mDevice->SetScissorRect(
            Rect(0.0f, 0.0f, static_cast<float>(viewport.width), static_cast<float>(viewport.height)));
    }
    mClippingRect = Rect(0.0f, 0.0f, static_cast<float>(GetWidth()), static_cast<float>(GetHeight()));
}

// The source is passed on as texture coordinates, not as texels as in RenderShadedRect, and the
// destination is in viewport pixels. Shader and texture have to be set by the caller, since
// neither is chosen on the way to the draw.
void GraphicsCanvas::DrawDynamicRect(const Rect& destination, const Rect& source, const Color& color,
                                     float depth)
{
    const DeviceMarker marker(mDevice, "DrawDynamicRect");
    if (DrawnItem* item = RecordRect(DrawnItem::kDynamicRect, destination, source, color))
    {
        item->values[0] = depth;
    }
    const uint32_t packed = PackColor(color);
    const uint32_t colors[4] = {packed, packed, packed, packed};
    DrawDynamicQuad(destination, source, colors, depth);
}

void GraphicsCanvas::DrawDynamicRect(const Rect& destination, const Color& top, const Color& bottom,
                                     float depth)
{
    const DeviceMarker marker(mDevice, "DrawDynamicRect");
    if (DrawnItem* item = RecordRect(DrawnItem::kDynamicRect, destination, Rect(0, 0, 1, 1), top))
    {
        item->bottomColor = bottom;
        item->values[0] = depth;
    }
    // The order follows DrawDynamicQuad's corners, top left, bottom left, top right, bottom right,
    // so the two colours alternate.
    const uint32_t colors[4] = {PackColor(top), PackColor(bottom), PackColor(top), PackColor(bottom)};
    DrawDynamicQuad(destination, Rect(0, 0, 1, 1), colors, depth);
}

// Converts the pixel rectangle to clip space itself and draws it as a strip of two triangles from
// the dynamic buffers. Nothing is drawn when a buffer is missing, the viewport is empty or a lock
// fails.
void GraphicsCanvas::DrawDynamicQuad(const Rect& r, const Rect& uv, const uint32_t colors[4], float depth)
{
    RenderDynamicVertexBuffer* vertexBuffer = GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indexBuffer = GetDynamicIndexBuffer();
    if (vertexBuffer == nullptr || indexBuffer == nullptr)
    {
        return;
    }
    const Viewport& viewport = mDevice->GetViewport();
    // Width and height are divisors below, so an empty viewport has to stop here.
    if (viewport.width <= 0 || viewport.height <= 0)
    {
        return;
    }
    void* vertexBytes = vertexBuffer->Lock(4 * kVertexBytes);
    if (vertexBytes == nullptr)
    {
        return;
    }
    uint32_t* indices = indexBuffer->Lock(4);
    if (indices == nullptr)
    {
        // The vertex lock has already succeeded, so it has to be undone before leaving.
        vertexBuffer->Unlock();
        return;
    }
    const float w = static_cast<float>(viewport.width);
    const float h = static_cast<float>(viewport.height);
    const float p = mPixelOffset;
    // With a viewport 800 wide and no pixel offset, x 0 gives -1, 400 gives 0 and 800 gives 1. y
    // is flipped because pixels count down from the top: 0 gives 1 and the full height gives -1.
    const float x0 = (r.x - p) * 2.0f / w - 1.0f;
    const float x1 = (r.x + r.width - p) * 2.0f / w - 1.0f;
    const float y0 = 1.0f - (r.y - p) * 2.0f / h;
    const float y1 = 1.0f - (r.y + r.height - p) * 2.0f / h;
    const float u0 = uv.x;
    const float u1 = uv.x + uv.width;
    const float v0 = uv.y;
    const float v1 = uv.y + uv.height;
    const CanvasVertex vertices[4] = {
        {x0, y0, depth, colors[0], u0, v0},
        {x0, y1, depth, colors[1], u0, v1},
        {x1, y0, depth, colors[2], u1, v0},
        {x1, y1, depth, colors[3], u1, v1},
    };
    std::memcpy(vertexBytes, vertices, sizeof(vertices));
    // The vertices are stored column by column, so the strip visits top left, top right, bottom
    // left, bottom right. Its triangles 0, 2, 1 and 2, 1, 3 share a diagonal and cover the
    // rectangle.
    const uint32_t strip[4] = {0, 2, 1, 3};
    std::memcpy(indices, strip, sizeof(strip));
    vertexBuffer->Unlock();
    indexBuffer->Unlock();
    mDevice->SetVertexDeclaration(mVertexDeclaration);
    vertexBuffer->Bind(0, kVertexBytes);
    indexBuffer->Bind();
    mDevice->Draw(kRenderTriangleStrip, static_cast<int>(indexBuffer->GetStartIndex()), 4, 2, 0, 0);
}

// Null while keeping is off, so callers fill the item inside a test. The pointer leads into mDrawn
// and should not be held beyond the next kept request or the next clearing.
GraphicsCanvas::DrawnItem* GraphicsCanvas::KeepRequest(DrawnItem::Kind kind)
{
    if (!mKeepDrawn)
    {
        return nullptr;
    }
    DrawnItem& item = mDrawn.emplace_back();
    item.kind = kind;
    item.clip = mClippingRect;
    return &item;
}

GraphicsCanvas::DrawnItem* GraphicsCanvas::RecordRect(DrawnItem::Kind kind, const Rect& destination,
                                                      const Rect& source, const Color& color)
{
    DrawnItem* item = KeepRequest(kind);
    if (item != nullptr)
    {
        item->rect = destination;
        item->source = source;
        item->color = color;
    }
    return item;
}

// Stores the request and draws nothing. Values beyond the item's array are dropped, and places
// without a value keep the item's initial contents.
void GraphicsCanvas::RecordPostEffect(DrawnItem::Kind kind, Shader shader, const RenderTexture* texture,
                                      RenderSurface* surface, std::initializer_list<float> values)
{
    // The post-effect shaders' passes join here with the post-effect chain.
    if (DrawnItem* item = KeepRequest(kind))
    {
        item->texture = texture;
        item->surface = surface;
        item->shader = mShaders[shader];
        std::copy_n(values.begin(), std::min(values.size(), std::size(item->values)), item->values);
    }
}

// ---- Shapes ----

namespace
{

constexpr Name kOverwriteStyle = Name::Create("overwrite");

// Halves go up for both signs: 2.5 becomes 3 and -2.5 becomes -2.
float Nearest(float value)
{
    return std::floor(value + 0.5f);
}

// The unit vectors of the rotated top-down view on screen: world x runs along u, world z along v.
struct MapAxes
{
    Vec2 u;
    Vec2 v;
};

// Only the direction's x and z count, and they must not both be 0, since their length is the
// divisor. Direction (0, 0, 1) gives u (1, 0) and v (0, 1); (1, 0, 0) gives u (0, 1) and v (-1,
// 0), a quarter turn.
MapAxes MapAxesOf(const Vec3& dir)
{
    const float length = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    const float dx = dir.x / length;
    const float dz = dir.z / length;
    return {Vec2(dz, dx), Vec2(-dx, dz)};
}

// Positive on the side the normal points to and 0 on the plane; a true distance only when the
// normal has length 1.
float Side(const Plane& plane, const Vec3& p)
{
    return Dot(plane.normal, p) + plane.d;
}

// A quad of 10000 units on a side lying in the plane, around its dominant axis.
mem::vector<Vec3> PlaneQuad(const Plane& plane)
{
    const Vec3& n = plane.normal;
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);
    // The corners run round the square, so the four points form an outline that ClippedPolygon can
    // walk edge by edge.
    constexpr float kCorners[4][2] = {{-5000, -5000}, {5000, -5000}, {5000, 5000}, {-5000, 5000}};
    mem::vector<Vec3> quad;
    for (const auto& c : kCorners)
    {
        // Two coordinates come from the corner and the third is solved from the plane equation.
        // Dividing by the largest normal component keeps the divisor away from 0 for any real
        // normal. For normal (0, 1, 0) and d -10, y is 10 at all four corners.
        if (ax >= ay && ax >= az)
        {
            quad.emplace_back(-(n.y * c[0] + n.z * c[1] + plane.d) / n.x, c[0], c[1]);
        }
        else if (ay >= az)
        {
            quad.emplace_back(c[0], -(n.x * c[0] + n.z * c[1] + plane.d) / n.y, c[1]);
        }
        else
        {
            quad.emplace_back(c[0], c[1], -(n.x * c[0] + n.y * c[1] + plane.d) / n.z);
        }
    }
    return quad;
}

// Keeps the part of the polygon on the plane's kept side.
mem::vector<Vec3> ClippedPolygon(const mem::vector<Vec3>& polygon, const Plane& plane)
{
    // Walks the edges from p to q: a kept p is copied, and an edge that changes sides adds its
    // crossing. Points on the plane count as kept. An empty polygon, or one wholly on the other
    // side, gives an empty result.
    mem::vector<Vec3> out;
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const Vec3& p = polygon[i];
        const Vec3& q = polygon[(i + 1) % polygon.size()];
        const float sp = Side(plane, p);
        const float sq = Side(plane, q);
        // With p at 3 and q at -1 the crossing lies 3/4 of the way to q. Equal values make the
        // divisor 0, but the result is then not used, since a crossing is added only where one end
        // is kept and the other is not.
        const Vec3 crossing = p + (q - p) * (sp / (sp - sq));
        if (sp >= 0.0f)
        {
            out.push_back(p);
            if (sq < 0.0f)
            {
                out.push_back(crossing);
            }
        }
        else if (sq >= 0.0f)
        {
            out.push_back(crossing);
        }
    }
    return out;
}

} // namespace

// Rounds position and size separately, then pulls the position back by the device's pixel offset.
// With canvas offset 0 and pixel offset 0.5, x 10.4 and width 5.4 become 9.5 and 5.
Rect GraphicsCanvas::AlignRect(const Rect& rect) const
{
    return Rect(Nearest(rect.x + mOffsetX) - mPixelOffset, Nearest(rect.y + mOffsetY) - mPixelOffset,
                Nearest(rect.width), Nearest(rect.height));
}

void GraphicsCanvas::Begin2D(GraphicsPrimitiveDrawer& drawer, float depth) const
{
    drawer.Enable2DMode(GetViewport(), depth);
}

void GraphicsCanvas::RenderRect(const Rect& rect, const Color& color)
{
    RenderStyledRect(rect, kNormalStyle, color);
}

void GraphicsCanvas::RenderRect(const Rect& rect, const Rect& uv, const RenderTexture* texture,
                                const Color& color)
{
    RenderStyledRect(rect, uv, texture, kNormalStyle, color, 0.0f);
}

void GraphicsCanvas::RenderStyledRect(const Rect& rect, const Name& style, const Color& color)
{
    if (DrawnItem* item = RecordRect(DrawnItem::kRect, rect, Rect(), color))
    {
        item->style = style;
    }
    DrawStyledRect(rect, style, color);
}

// Draws without keeping a record; RenderStyledRect stores the request before handing over. The
// texture is reset because mPrimitiveDrawer is shared and an earlier rectangle may have set one.
void GraphicsCanvas::DrawStyledRect(const Rect& rect, const Name& style, const Color& color)
{
    GraphicsPrimitiveDrawer& drawer = *mPrimitiveDrawer;
    Begin2D(drawer, 0.0f);
    drawer.SetShader(mShaders[kShaderPlain], style);
    drawer.SetTexture0(nullptr);
    drawer.SetColor(color);
    Draw2DRectangle(drawer, AlignRect(rect));
    drawer.Flush();
}

void GraphicsCanvas::RenderStyledRect(const Rect& rect, const Rect& uv, const RenderTexture* texture,
                                      const Name& style, const Color& color, float depth)
{
    RenderShadedRect(rect, uv, texture, mShaders[texture != nullptr ? kShaderTextured : kShaderPlain], style,
                     color, depth);
}

void GraphicsCanvas::RenderShadedRect(const Rect& destination, const Rect& source,
                                      const RenderTexture* texture, GraphicsShader2* shader,
                                      const Name& style, const Color& color, float depth)
{
    const DeviceMarker marker(mDevice, "RenderShadedRect");
    if (DrawnItem* item = RecordRect(DrawnItem::kShadedRect, destination, source, color))
    {
        item->texture = texture;
        item->shader = shader;
        item->style = style;
    }

    Rect uv;
    if (texture != nullptr)
    {
        // Scales texels to coordinates: on a 256 by 128 texture the source (64, 32, 128, 64)
        // becomes (0.25, 0.25, 0.5, 0.5). Without a texture the source has no effect on the
        // drawing.
        const float u = 1.0f / static_cast<float>(texture->GetWidth());
        const float v = 1.0f / static_cast<float>(texture->GetHeight());
        uv = Rect(source.x * u, source.y * v, source.width * u, source.height * v);
    }
    GraphicsPrimitiveDrawer& drawer = *mPrimitiveDrawer;
    Begin2D(drawer, depth);
    drawer.SetShader(shader, style);
    drawer.SetTexture0(texture);
    drawer.SetColor(color);
    Draw2DRectangle(drawer, AlignRect(destination), uv);
    drawer.Flush();
}

// Keeps no record itself: RenderVerticalGradient stores its request before calling, while the
// horizontal form leaves none.
void GraphicsCanvas::RenderGradient(const Rect& rect, const Color& first, const Color& second, bool vertical,
                                    const Name& style)
{
    const Rect r = AlignRect(rect);
    const float x0 = r.x;
    const float y0 = r.y;
    const float x1 = x0 + r.width;
    const float y1 = y0 + r.height;
    GraphicsPrimitiveDrawer& drawer = *mPrimitiveDrawer;
    Begin2D(drawer, 0.0f);
    drawer.SetShader(mShaders[kShaderPlain], style);
    drawer.SetTexture0(nullptr);
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    // Two triangles; a vertical gradient takes its second colour on the bottom row, a horizontal
    // one on the right column.
    const struct
    {
        Vec2 corner;
        bool vertical;
        bool horizontal;
    } vertices[6] = {{{x0, y0}, false, false}, {{x1, y0}, false, true}, {{x1, y1}, true, true},
                     {{x0, y0}, false, false}, {{x1, y1}, true, true},  {{x0, y1}, true, false}};
    for (const auto& vertex : vertices)
    {
        // Colour and coordinate are set ahead of the vertex they belong to, so this order within
        // the loop matters.
        drawer.SetColor((vertical ? vertex.vertical : vertex.horizontal) ? second : first);
        drawer.SetTexCoord(Vec2(0.0f, 0.0f));
        drawer.SetVertex(vertex.corner);
    }
    drawer.Flush();
}

void GraphicsCanvas::RenderVerticalGradient(const Rect& rect, const Color& top, const Color& bottom,
                                            bool blend)
{
    const DeviceMarker marker(mDevice, "RenderVerticalGradient");
    if (DrawnItem* item = RecordRect(DrawnItem::kGradient, rect, Rect(), top))
    {
        item->bottomColor = bottom;
        item->overwrite = !blend;
        item->shader = mShaders[kShaderPlain];
    }
    RenderGradient(rect, top, bottom, true, blend ? kNormalStyle : kOverwriteStyle);
}

void GraphicsCanvas::RenderHorizontalGradient(const Rect& rect, const Color& left, const Color& right)
{
    RenderGradient(rect, left, right, false, kOverwriteStyle);
}

// Points are placed as given, without offset or rounding. The first pass pairs points[0] with
// itself and yields a triangle of no area, so n points leave n - 2 real ones.
void GraphicsCanvas::RenderTriFan(const mem::vector<Vec2>& points, const Color& color)
{
    if (points.size() < 2)
    {
        return;
    }
    GraphicsPrimitiveDrawer& drawer = *mPrimitiveDrawer;
    Begin2D(drawer, 0.0f);
    drawer.SetShader(mShaders[kShaderPlain], kNormalStyle);
    drawer.SetTexture0(nullptr);
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    for (size_t i = 1; i < points.size(); ++i)
    {
        drawer.SetVertex(points[0]);
        drawer.SetVertex(points[i - 1]);
        drawer.SetVertex(points[i]);
    }
    drawer.Flush();
}

// Covers the part not yet swept, clockwise from the top middle. At fraction 0 the fan runs all the
// way round; at 1 it has just two points and no area.
void GraphicsCanvas::RenderSquareRadialWipeEffect(const Rect& rect, const Vec2& offset, const Color& color,
                                                  float fraction)
{
    const float hw = rect.width * 0.5f;
    const float hh = rect.height * 0.5f;
    const Vec2 centre(rect.x + offset.x + hw, rect.y + offset.y + hh);
    // Half the diagonal: a point this far from the centre is at or beyond the border in at least
    // one direction, so clamping puts it on the border.
    const float reach = std::sqrt(hw * hw + hh * hh);
    const auto onBorder = [&](float angle)
    {
        // Taking off a quarter turn puts angle 0 at the top, and since y grows downwards, larger
        // angles go clockwise.
        const float x = centre.x + reach * std::cos(angle - 1.5707964f);
        const float y = centre.y + reach * std::sin(angle - 1.5707964f);
        return Vec2(std::min(std::max(x, centre.x - hw), centre.x + hw),
                    std::min(std::max(y, centre.y - hh), centre.y + hh));
    };
    const float swept = fraction * 6.2831855f;
    mem::vector<Vec2> points{centre, onBorder(swept)};
    // Adds the border points at the eighths of a turn still ahead. At fraction 0.3 the sweep is
    // about 1.885, so k from 3 to 8 add points, and k 8 ends at the top middle. In a square the
    // odd steps are the corners.
    for (int k = 0; k <= 8; ++k)
    {
        const float angle = static_cast<float>(k) * 0.7853982f;
        if (swept < angle)
        {
            points.push_back(onBorder(angle));
        }
    }
    RenderTriFan(points, color);
}

void GraphicsCanvas::RenderLine(const Vec2& from, const Vec2& to, const Color& color)
{
    // Lines always blend by alpha; whatever blending the caller had set comes back afterwards.
    RenderBlendFactor source = kRenderBlendSrcAlpha;
    RenderBlendFactor destination = kRenderBlendInvSrcAlpha;
    if (mDevice != nullptr)
    {
        source = mDevice->GetSrcBlend();
        destination = mDevice->GetDstBlend();
        mDevice->SetSrcBlend(kRenderBlendSrcAlpha);
        mDevice->SetDstBlend(kRenderBlendInvSrcAlpha);
    }
    {
        // The block ends this drawer's life before the caller's blend factors are put back, so
        // whatever it does up to its destruction still happens under line blending.
        GraphicsPrimitiveDrawer drawer(*this);
        Begin2D(drawer, 0.0f);
        drawer.SetColor(color);
        drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
        drawer.SetVertex(from);
        drawer.SetVertex(to);
        drawer.Flush();
    }
    if (mDevice != nullptr)
    {
        mDevice->SetSrcBlend(source);
        mDevice->SetDstBlend(destination);
    }
}

// The centre lies c along u and d along v from the screen point (a, b); e and f are half the
// sides. The outline runs p0, p1, p3, p2 and back, because p2 is a neighbour of p0 and p3, not of
// p1.
void GraphicsCanvas::RenderWireframeRect(float a, float b, float c, float d, float e, float f,
                                         const Color& color, const Vec3& dir)
{
    const MapAxes axes = MapAxesOf(dir);
    const Vec2 centre = Vec2(a, b) + axes.u * c + axes.v * d;
    const Vec2 p0 = centre - axes.u * e - axes.v * f;
    const Vec2 p1 = centre + axes.u * e - axes.v * f;
    const Vec2 p2 = centre - axes.u * e + axes.v * f;
    const Vec2 p3 = centre + axes.u * e + axes.v * f;
    RenderLine(p0, p1, color);
    RenderLine(p1, p3, color);
    RenderLine(p3, p2, color);
    RenderLine(p2, p0, color);
}

void GraphicsCanvas::RenderCircle(float a, float b, float c, float d, float radius, const Color& color,
                                  const Vec3& dir)
{
    const MapAxes axes = MapAxesOf(dir);
    const Vec2 centre = Vec2(a, b) + axes.u * c + axes.v * d;
    // u holds (dz, dx), so these two read back the normalised direction.
    const float dz = axes.u.x;
    const float dx = axes.u.y;
    const auto at = [&](float angle)
    {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        return centre + Vec2(c * dz + s * dx, -c * dx + s * dz) * radius;
    };
    GraphicsPrimitiveDrawer drawer(*this);
    Begin2D(drawer, 0.0f);
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    // A 32nd of a full turn, so 32 segments close the circle. A segment ends at the same angle at
    // which the next one starts, which leaves no gaps.
    constexpr float kStep = 0.19634955f;
    float angle = 0.0f;
    for (int segment = 0; segment < 32; ++segment)
    {
        drawer.SetVertex(at(angle));
        drawer.SetVertex(at(angle + kStep));
        angle += kStep;
    }
    drawer.Flush();
}

// Finds each face by laying a large quad in its plane and cutting it with the other planes; what
// is left is the face's outline. With six planes a quad is cut up to five times. Normals have to
// point inwards, as ClippedPolygon keeps the side with non-negative values. The project argument
// turns a world point into a screen point.
template <typename Project>
void GraphicsCanvas::RenderFrustumWith(const Frustum& frustum, const Color& color, Project project)
{
    GraphicsPrimitiveDrawer drawer(*this);
    Begin2D(drawer, 0.0f);
    drawer.SetColor(color);
    const uint32_t planes = frustum.GetNumPlanes();
    for (uint32_t i = 0; i < planes; ++i)
    {
        mem::vector<Vec3> polygon = PlaneQuad(frustum.planes[i]);
        // Stops once nothing is left: a plane that bounds no part of the volume gives an empty
        // polygon and no lines.
        for (uint32_t j = 0; j < planes && !polygon.empty(); ++j)
        {
            if (j != i)
            {
                polygon = ClippedPolygon(polygon, frustum.planes[j]);
            }
        }
        drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
        for (size_t k = 0; k < polygon.size(); ++k)
        {
            drawer.SetVertex(project(polygon[k]));
            // The modulo joins the last corner to the first. An edge shared by two faces is drawn
            // once for each.
            drawer.SetVertex(project(polygon[(k + 1) % polygon.size()]));
        }
    }
}

// A view from above: y is dropped, x runs along u and z along v, and the world origin lands on (a,
// b). As in MapAxesOf, the direction needs a horizontal part.
void GraphicsCanvas::RenderFrustum(float a, float b, const Frustum& frustum, const Color& color,
                                   const Vec3& dir)
{
    const MapAxes axes = MapAxesOf(dir);
    RenderFrustumWith(frustum, color,
                      [&](const Vec3& p) { return Vec2(a, b) + axes.u * p.x + axes.v * p.z; });
}

// Projects onto two axes of the caller's choice, with the world origin again at (a, b). The axes'
// lengths act as scale: with unit vectors one world unit along an axis covers one pixel.
void GraphicsCanvas::RenderFrustum3(float a, float b, const Frustum& frustum, const Color& color,
                                    const Vec3& yAxis, const Vec3& xAxis)
{
    RenderFrustumWith(frustum, color,
                      [&](const Vec3& p) { return Vec2(a + Dot(xAxis, p), b + Dot(yAxis, p)); });
}

} // namespace GAME
