#pragma once
// Immediate-mode drawing of coloured triangles and lines on a canvas: vertices are batched and
// handed to the canvas when the batch is full, on Flush, and when the drawer goes.
#include "engine/math/color.h"
#include "engine/math/vec3.h"
#include "render/camera.h"
#include "ui/graphicscanvas.h"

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

    explicit GraphicsPrimitiveDrawer(GraphicsCanvas& canvas);
    ~GraphicsPrimitiveDrawer();
    GraphicsPrimitiveDrawer(const GraphicsPrimitiveDrawer&) = delete;
    GraphicsPrimitiveDrawer& operator=(const GraphicsPrimitiveDrawer&) = delete;

    void SetShader(GraphicsShader2* shader);
    // The camera whose view and projection transform the vertices; a null region means the
    // vertices are in the camera's frame without region offset.
    void SetCamera(Region* region, const Camera& camera, const Viewport& viewport);
    // The region the following vertices are given in: each is offset by that region's position
    // relative to the camera's region (a null region counts as the world origin). SetCamera
    // resets it to the camera's region.
    void SetRegion(Region* region);
    // Starts a run of the primitive type; what is batched of another type is drawn first.
    void Begin(int type);
    int GetPrimitiveType() const { return mType; }
    // The colour of the following vertices.
    void SetColor(const Color& color) { mColor = color; }
    void SetVertex(const Vec3& position);
    // Draws what is batched.
    void Flush();

    const Camera& GetCamera() const { return mCamera; }
    const Viewport& GetViewport() const { return mViewport; }
    // The camera's region.
    Region* GetRegion() const { return mRegion; }
    Region* GetVertexRegion() const { return mVertexRegion; }
    const Vec3& GetRegionOffset() const { return mRegionOffset; }

private:
    // Whole triangles and lines fit a full batch.
    static constexpr unsigned int kBatchVertices = 3 * 2 * 256;

    GraphicsCanvas& mCanvas;
    GraphicsShader2* mShader = nullptr;
    Region* mRegion = nullptr;
    Region* mVertexRegion = nullptr;
    Vec3 mRegionOffset;
    Camera mCamera;
    Viewport mViewport{0, 0, 0, 0};
    int mType = kTriangleList;
    Color mColor;
    mem::vector<GraphicsCanvas::PrimitiveVertex> mBatch;
};

} // namespace GAME
