/*
 * Collects vertices in a scratch block borrowed from the canvas and turns each batch into one
 * indexed draw. Draw reads the shader, textures, matrix and vertex format only when a batch goes
 * out, so the setters of those flush the pending vertices before changing them. Colour, texture
 * coordinates and region offset are applied to each vertex as it arrives and need no flush. On a
 * device the batch limit is 0 until Begin or a change of builder computes it, and vertices before
 * that are dropped. Without a device, vertices go to mKept and Flush hands them to the canvas.
 */
#include "ui/graphicsprimitivedrawer.h"

#include "engine/core/timer.h"
#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/shaderparameters.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <algorithm>
#include <cstring>

namespace GAME
{

namespace
{

constexpr Name kNormal = Name::Create("normal");
constexpr Name kBaseTexture2 = Name::Create("baseTexture2");
constexpr Name kColor = Name::Create("color");

// The batch of a canvas that keeps what it is given: the default format's batch.
constexpr size_t kKeptBatch = GraphicsCanvas::kDynamicBufferBytes / 24;

} // namespace

GraphicsPrimitiveDrawer::GraphicsPrimitiveDrawer(GraphicsCanvas& canvas)
    : mCanvas(canvas), mDevice(canvas.GetRenderDevice()), mDefaultBuilder(canvas.GetVertexDeclaration())
{
    // Construction while the device is lost leaves the capacities 0: nothing is batched until a
    // drawer is made on a working device.
    RenderDynamicVertexBuffer* vertices = mCanvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indices = mCanvas.GetDynamicIndexBuffer();
    if (vertices != nullptr && indices != nullptr)
    {
        mVertexCapacity = vertices->GetSize();
        // The buffer's size is in bytes and an index takes four, so the shift turns it into a
        // count of indices.
        mIndexCapacity = indices->GetSize() >> 2;
    }
    // Neither may outgrow the scratch blocks they are staged in.
    mVertexCapacity = std::min(mVertexCapacity, GraphicsCanvas::kScratchBlockBytes);
    mIndexCapacity = std::min(mIndexCapacity, GraphicsCanvas::kScratchBlockBytes / 4);
    mScratchVertices = static_cast<uint8_t*>(mCanvas.AcquireScratchVertices());
    mScratchIndices = mCanvas.AcquireScratchIndices();
    // Zero capacities make every later batch limit 0, so no vertex is ever written through a null
    // block.
    if (mScratchVertices == nullptr || mScratchIndices == nullptr)
    {
        mVertexCapacity = 0;
        mIndexCapacity = 0;
    }
    if (mDevice != nullptr)
    {
        mViewport = Viewport(0, 0, mDevice->GetWidth(), mDevice->GetHeight());
    }
    GraphicsEngine* graphics = GetEngineGraphics();
    SetShader(graphics != nullptr ? graphics->GetBasicShader() : nullptr);
    // This sets only the stride and the largest batch; mBatchLimit stays 0, since the primitive
    // type is not chosen yet.
    UpdateStride();
}

GraphicsPrimitiveDrawer::~GraphicsPrimitiveDrawer()
{
    // Must come before the release: Draw copies out of both scratch blocks.
    Flush();
    mCanvas.ReleaseScratchBlock(mScratchVertices);
    mCanvas.ReleaseScratchBlock(mScratchIndices);
}

void GraphicsPrimitiveDrawer::Begin(int type)
{
    if (type != kTriangleList && type != kLineList)
    {
        return;
    }
    const RenderPrimitiveType primitive = type == kTriangleList ? kRenderTriangleList : kRenderLineList;
    if (primitive != mPrimitive)
    {
        // Flush divides by mVerticesPerPrimitive, so the old value has to stand until the pending
        // vertices are out.
        Flush();
        mPrimitive = primitive;
        mVerticesPerPrimitive = type == kTriangleList ? 3 : 2;
    }
    // Runs even when the type is unchanged, because the first Begin may ask for the type the
    // drawer already starts with while the limit is still 0.
    UpdateBatchLimit();
}

void GraphicsPrimitiveDrawer::SetCamera(const Region* region, const Camera& camera, const Viewport& viewport)
{
    // The pending vertices belong to the old matrix. mRegionOffset is not recomputed here, so call
    // SetRegion again after moving to a camera in another region.
    Flush();
    ApplyCamera(region, camera, viewport);
    m2DMode = false;
}

void GraphicsPrimitiveDrawer::ApplyCamera(const Region* region, const Camera& camera,
                                          const Viewport& viewport)
{
    mCamera = camera;
    mCameraRegion = region;
    mViewport = viewport;
    Mat4 projection;
    mCamera.GetSubCameraToScreenMatrix(projection, Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), mViewport);
    // The inverse of the camera's coordinates brings a point into camera space, then the
    // projection takes it to the screen; the factors can't be swapped.
    mObjectToScreen = mCamera.GetCoords().GetInverseMat4() * projection;
}

void GraphicsPrimitiveDrawer::Enable2DMode(const Viewport& viewport, float depth)
{
    const float halfWidth = float(viewport.width / 2);
    const float halfHeight = float(viewport.height / 2);
    // Starts from a copy of the current camera, so settings not replaced below carry over into 2-D
    // mode.
    Camera camera = mCamera;
    camera.SetType(kCameraOrthographic);
    camera.SetWidth(float(viewport.width));
    camera.SetHeight(float(viewport.height));
    // The camera hangs 25 units above the middle of the viewport and looks straight down, with -z
    // as up, so z grows down the screen. An 800 by 600 viewport puts it at (400, 25, 300), looking
    // at (400, 0, 300).
    camera.SetCoords(Coords::LookAt(Vec3(halfWidth, 25.0f, halfHeight), Vec3(halfWidth, 0.0f, halfHeight),
                                    Vec3(0.0f, 0.0f, -1.0f)));
    SetCamera(nullptr, camera, viewport);
    m2DDepth = depth;
    // Set last, because SetCamera clears the flag.
    m2DMode = true;
}

void GraphicsPrimitiveDrawer::SetWorldToScreenMatrix(const Mat4& matrix)
{
    Flush();
    // Holds until the next SetCamera or Enable2DMode computes the matrix anew.
    mObjectToScreen = matrix;
}

void GraphicsPrimitiveDrawer::SetRegion(const Region* region)
{
    if (region == nullptr)
    {
        mRegionOffset = Vec3();
    }
    else if (mCameraRegion != nullptr)
    {
        const IntVec3 from = region->GetOffsetFromWorld();
        const IntVec3 to = mCameraRegion->GetOffsetFromWorld();
        // The subtraction is done in integers, so large world offsets lose no precision before the
        // conversion. A region at x 100 seen from a camera region at x 60 gets an offset of 40,
        // which is added to each position.
        mRegionOffset = Vec3(float(from.x - to.x), float(from.y - to.y), float(from.z - to.z));
    }
}

void GraphicsPrimitiveDrawer::SetShader(const GraphicsShader2* shader)
{
    SetShader(shader, kNormal);
}

void GraphicsPrimitiveDrawer::SetShader(const GraphicsShader2* shader, const Name& style)
{
    if (shader != mShader || style != mStyle)
    {
        Flush();
        mShader = shader;
        mStyle = style;
    }
}

void GraphicsPrimitiveDrawer::SetTexture(unsigned int slot, const Name& parameter,
                                         const RenderTexture* texture)
{
    if (slot >= kTextureSlots || (mTextureParameters[slot] == parameter && mTextures[slot] == texture))
    {
        return;
    }
    Flush();
    mTextureParameters[slot] = parameter;
    mTextures[slot] = texture;
    // Only ever grows: Draw sets every slot up to this one, including lower slots never given a
    // texture, which go out with a null texture.
    mHighestTextureSlot = std::max(mHighestTextureSlot, uint32_t(slot));
}

void GraphicsPrimitiveDrawer::SetTexture0(const RenderTexture* texture)
{
    SetTexture(0, ShaderParameters::baseTexture, texture);
}

void GraphicsPrimitiveDrawer::SetTexture1(const RenderTexture* texture)
{
    SetTexture(1, kBaseTexture2, texture);
}

// The drawer keeps the pointer without owning it, so a builder must outlive its use here,
// including the flush that happens when it is replaced.
void GraphicsPrimitiveDrawer::SetVertexBuilder(const IGPDVertexBuilder* builder)
{
    const IGPDVertexBuilder* next = builder != nullptr ? builder : &mDefaultBuilder;
    if (next == mBuilder)
    {
        return;
    }
    // The pending vertices are in the old format and the old limit may not fit the new stride.
    Flush();
    mBuilder = next;
    UpdateStride();
    UpdateBatchLimit();
}

void GraphicsPrimitiveDrawer::UpdateStride()
{
    const RenderVertexDeclaration* declaration = mBuilder->GetVertexDeclaration();
    // The stride is read only when the builder changes, so a builder has to keep its vertex size
    // while in use. One index goes with each vertex: 1000 bytes at a stride of 24 hold 41
    // vertices, if the index capacity allows as many.
    mStride = declaration != nullptr ? declaration->GetVertexSize() : 0;
    // Without a declaration nothing can be drawn; a batch of 0 drops every vertex.
    mMaximumBatch = mStride != 0 ? std::min(mIndexCapacity, mVertexCapacity / mStride) : 0;
}

void GraphicsPrimitiveDrawer::UpdateBatchLimit()
{
    // Rounding down keeps a full batch from splitting a primitive: a maximum of 41 becomes 39 for
    // triangles and 40 for lines.
    mBatchLimit = mMaximumBatch - mMaximumBatch % mVerticesPerPrimitive;
    // SetVertex's fast path writes fixed default-format vertices, so it is allowed only when that
    // layout has exactly the stride Draw will use.
    const bool direct =
        mDevice != nullptr && mBuilder == &mDefaultBuilder && mStride == kGPDDefaultVertexBytes;
    mDirectLimit = direct ? mBatchLimit : 0;
}

void GraphicsPrimitiveDrawer::SetTexCoord(const Vec2& coordinate)
{
    if (mTexCoordCount < kTextureSlots)
    {
        // Only the count is reset after a vertex, not the values, so a vertex without its own
        // coordinates reuses the ones set last.
        mTexCoords[mTexCoordCount++] = coordinate;
    }
}

// Takes the vertices SetVertex can't write directly: another format, a full batch, no batch limit
// yet, or no device.
void GraphicsPrimitiveDrawer::SetVertexThroughBuilder(float x, float y, float z)
{
    const Vec3 position(x, y, z);
    if (mDevice == nullptr)
    {
        // Without a device the vertices only serve the canvas's read-back.
        if (!mCanvas.IsKeepingDrawnItems())
        {
            mTexCoordCount = 0;
            return;
        }
        // The limit is rounded down to whole primitives for the same reason as mBatchLimit.
        if (mKept.size() >= kKeptBatch - kKeptBatch % mVerticesPerPrimitive)
        {
            Flush();
        }
        mKept.push_back({position + mRegionOffset, mColor});
        mTexCoordCount = 0;
        return;
    }
    if (mVertexCount >= mBatchLimit)
    {
        // Flush resets mVertexCount to 0, which makes room unless the limit itself is 0.
        Flush();
        if (mBatchLimit == 0)
        {
            // Before the first Begin, or with nothing to draw into: the vertex has no room.
            mTexCoordCount = 0;
            return;
        }
    }
    mBuilder->SetVertex(mScratchVertices + size_t(mVertexCount) * mStride, position + mRegionOffset,
                        mTexCoords, mColor);
    ++mVertexCount;
    mTexCoordCount = 0;
}

void GraphicsPrimitiveDrawer::Flush()
{
    if (!mKept.empty())
    {
        // The canvas takes the public primitive types, so the render type is mapped back.
        const int type = mPrimitive == kRenderLineList ? kLineList : kTriangleList;
        mCanvas.RenderPrimitives(type, const_cast<GraphicsShader2*>(mShader), mKept.data(),
                                 static_cast<unsigned int>(mKept.size()));
        mKept.clear();
    }
    if (mVertexCount == 0)
    {
        return;
    }
    // Leftover vertices are lost: 8 vertices of a triangle list draw two triangles and the last 2
    // are discarded with the reset below.
    const uint32_t primitives = mVertexCount / mVerticesPerPrimitive;
    if (primitives > 0)
    {
        Draw(primitives);
    }
    mVertexCount = 0;
}

// Uploads the batch and issues the draw. Each early return loses the batch, because Flush empties
// it afterwards either way.
void GraphicsPrimitiveDrawer::Draw(uint32_t primitiveCount)
{
    RenderDynamicVertexBuffer* vertices = mCanvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indices = mCanvas.GetDynamicIndexBuffer();
    if (vertices == nullptr || indices == nullptr || mShader == nullptr)
    {
        return;
    }
    const uint32_t count = mVertexCount;
    void* vertexTarget = vertices->Lock(mStride * count);
    // The index buffer is locked only after the vertex lock succeeded, so a null indexTarget
    // stands for either failure in the test further down.
    uint32_t* indexTarget = vertexTarget != nullptr ? indices->Lock(count) : nullptr;
    if (vertexTarget != nullptr)
    {
        if (indexTarget != nullptr)
        {
            std::memcpy(vertexTarget, mScratchVertices, size_t(mStride) * count);
            std::memcpy(indexTarget, mScratchIndices, size_t(count) * 4);
            indices->Unlock();
        }
        // Unlocked even when the index lock failed, so the vertex buffer is never left locked.
        vertices->Unlock();
    }
    GraphicsShader2* shader = const_cast<GraphicsShader2*>(mShader);
    const unsigned style = shader->FindStyleByName(mStyle);
    // Begin is tried last, so no path returns between a successful Begin and its End.
    if (indexTarget == nullptr || style == GraphicsShader2::kNoStyle || !shader->Begin(style))
    {
        return;
    }
    shader->SetFloat3(ShaderParameters::cameraOrigin, 0, mCamera.GetCoords().origin);
    // Identity, because the region offset is already in the positions.
    shader->SetFloat4x4(ShaderParameters::objectToWorldMatrix, 0, Mat4::Identity());
    shader->SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0, mObjectToScreen);
    // White, since the colour is handed to the builder with each vertex.
    shader->SetFloat3(kColor, 0, Color(1.0f, 1.0f, 1.0f, 1.0f));
    // Scaled to thousandths: a game time of 2500 reaches the shader as 2.5.
    shader->SetFloat(ShaderParameters::time, 0, float(GetGameTime()) * 0.001f);
    for (uint32_t slot = 0; slot <= mHighestTextureSlot; ++slot)
    {
        shader->SetTexture(mTextureParameters[slot], 0, mTextures[slot]);
    }
    mDevice->SetVertexDeclaration(mBuilder->GetVertexDeclaration());
    vertices->Bind(0, mStride);
    indices->Bind();
    shader->Render("GraphicsPrimitiveDrawer", mDevice, mPrimitive, int(indices->GetStartIndex()), int(count),
                   int(primitiveCount), 0, 0);
    shader->End();
}

} // namespace GAME
