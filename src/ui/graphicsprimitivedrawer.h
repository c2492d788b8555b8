#pragma once
// Immediate-mode drawing of triangles and lines on a canvas: vertices are written into a scratch
// block in the vertex builder's format and drawn with one indexed draw call when the batch is
// full, when a setting of the batch changes, on Flush, and when the drawer goes.
#include "engine/core/name.h"
#include "engine/math/color.h"
#include "engine/math/mat4.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"
#include "render/camera.h"
#include "render/renderdevice.h"
#include "render/viewport.h"
#include "ui/gpdvertexbuilder.h"
#include "ui/graphicscanvas.h"

#include <cstdint>

namespace GAME
{

class GraphicsShader2;
class Region;

class GraphicsPrimitiveDrawer
{
public:
    enum PrimitiveType
    {
        kTriangleList = 0,
        kLineList = 1,
    };
    static constexpr unsigned int kTextureSlots = 8;

    explicit GraphicsPrimitiveDrawer(GraphicsCanvas& canvas);
    // Draws what is pending, then gives the scratch blocks back to the canvas.
    virtual ~GraphicsPrimitiveDrawer();
    GraphicsPrimitiveDrawer(const GraphicsPrimitiveDrawer&) = delete;
    GraphicsPrimitiveDrawer& operator=(const GraphicsPrimitiveDrawer&) = delete;

    // Triangles or lines; another value changes nothing. The batch limit becomes a whole number of
    // the type's primitives.
    void Begin(int type);
    void End() {}

    // Vertices are in the camera region's frame; leaves 2-D mode.
    void SetCamera(const Region* region, const Camera& camera, const Viewport& viewport);
    // A pixel-space camera over the viewport: SetVertex(Vec2(x, y)) lands on pixel (x, y).
    void Enable2DMode(const Viewport& viewport, float depth);
    bool Is2DMode() const { return m2DMode; }
    // Replaces the object-to-screen matrix; camera, region and 2-D mode stay.
    void SetWorldToScreenMatrix(const Mat4& matrix);
    const Camera& GetCamera() const { return mCamera; }
    Viewport GetViewport() const { return mViewport; }
    const Region* GetCameraRegion() const { return mCameraRegion; }
    GraphicsCanvas& GetCanvas() { return mCanvas; }
    // Following vertices are in this region's frame (null: the camera region's). Without a camera
    // region the offset stays as it was. Never draws the batch.
    void SetRegion(const Region* region);
    const Vec3& GetRegionOffset() const { return mRegionOffset; }

    // With the style "normal".
    void SetShader(const GraphicsShader2* shader);
    void SetShader(const GraphicsShader2* shader, const Name& style);
    const GraphicsShader2* GetShader() const { return mShader; }
    // Slots 0 to 7; a higher slot is ignored. Draws the batch only on a change.
    void SetTexture(unsigned int slot, const Name& parameter, const RenderTexture* texture);
    // Slot 0 as "baseTexture", slot 1 as "baseTexture2".
    void SetTexture0(const RenderTexture* texture);
    void SetTexture1(const RenderTexture* texture);
    // The format of following vertices (null: the default). Draws the batch first when the
    // builder changes and recomputes the batch limit, so a wider format never overruns the block.
    void SetVertexBuilder(const IGPDVertexBuilder* builder);

    // Per-vertex settings: never draw the batch.
    void SetColor(const Color& color)
    {
        mColor = color;
        // Packed once here: a colour usually serves many vertices.
        mPackedColor = PackVertexColor(color);
    }
    const Color& GetColor() const { return mColor; }
    // The next texture coordinate of the next vertex; past the eighth, ignored.
    void SetTexCoord(const Vec2& coordinate);
    void SetVertex(const Vec3& position)
    {
        // The common case, the default format with room in the batch, is written here without a
        // call through the builder; everything else takes the general path.
        if (mVertexCount < mDirectLimit)
        {
            // The scratch block comes from malloc, so its vertices are aligned.
            WriteGPDDefaultVertex(reinterpret_cast<GPDDefaultVertex*>(mScratchVertices) + mVertexCount,
                                  position + mRegionOffset, mPackedColor, mTexCoords[0]);
            ++mVertexCount;
            mTexCoordCount = 0;
            return;
        }
        // In scalars: a Vec3 argument, by reference or by value, made every call store its
        // position to memory ahead of the test above.
        SetVertexThroughBuilder(position.x, position.y, position.z);
    }
    // (x, 2-D depth, y).
    void SetVertex(const Vec2& position) { SetVertex(Vec3(position.x, m2DDepth, position.y)); }

    // Draws and empties the batch. Without buffers, shader or style, or short of one primitive,
    // the batch is dropped.
    void Flush();

private:
    void ApplyCamera(const Region* region, const Camera& camera, const Viewport& viewport);
    void UpdateStride();
    void UpdateBatchLimit();
    void SetVertexThroughBuilder(float x, float y, float z);
    void Draw(uint32_t primitiveCount);

    bool m2DMode = false;
    float m2DDepth = 0.0f;
    GraphicsCanvas& mCanvas;
    RenderDevice* mDevice;
    Name mTextureParameters[kTextureSlots];
    const RenderTexture* mTextures[kTextureSlots] = {};
    uint32_t mHighestTextureSlot = 0;
    const GraphicsShader2* mShader = nullptr;
    Name mStyle;
    uint32_t mVertexCount = 0;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t mPackedColor = PackVertexColor(mColor);
    Vec2 mTexCoords[kTextureSlots];
    uint32_t mTexCoordCount = 0;
    Camera mCamera;
    const Region* mCameraRegion = nullptr;
    Viewport mViewport{0, 0, 0, 0};
    Vec3 mRegionOffset;
    RenderPrimitiveType mPrimitive = RenderPrimitiveType(0);
    uint32_t mVerticesPerPrimitive = 3;
    uint8_t* mScratchVertices = nullptr;
    const uint32_t* mScratchIndices = nullptr;
    uint32_t mVertexCapacity = 0;
    uint32_t mStride = 0;
    uint32_t mIndexCapacity = 0;
    uint32_t mMaximumBatch = 0;
    uint32_t mBatchLimit = 0;
    // The batch limit while vertices may be written straight in the default format (a device,
    // the default builder at its own size), else 0.
    uint32_t mDirectLimit = 0;
    Mat4 mObjectToScreen;
    GPDDefaultVertexBuilder mDefaultBuilder;
    const IGPDVertexBuilder* mBuilder = &mDefaultBuilder;
    // A canvas without a device (tools, tests) keeps its batches instead of drawing them.
    mem::vector<GraphicsCanvas::PrimitiveVertex> mKept;
};

} // namespace GAME
