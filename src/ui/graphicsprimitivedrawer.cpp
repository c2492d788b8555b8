#include "ui/graphicsprimitivedrawer.h"

namespace GAME
{

GraphicsPrimitiveDrawer::GraphicsPrimitiveDrawer(GraphicsCanvas& canvas) : mCanvas(canvas)
{
    mBatch.reserve(kBatchVertices);
}

GraphicsPrimitiveDrawer::~GraphicsPrimitiveDrawer()
{
    Flush();
}

void GraphicsPrimitiveDrawer::SetShader(GraphicsShader2* shader)
{
    if (shader != mShader)
    {
        Flush();
        mShader = shader;
    }
}

void GraphicsPrimitiveDrawer::SetCamera(Region* region, const Camera& camera, const Viewport& viewport)
{
    Flush();
    mRegion = region;
    mCamera = camera;
    mViewport = viewport;
}

void GraphicsPrimitiveDrawer::Begin(int type)
{
    if (type != mType)
    {
        Flush();
        mType = type;
    }
}

void GraphicsPrimitiveDrawer::SetVertex(const Vec3& position)
{
    mBatch.push_back({position, mColor});
    if (mBatch.size() >= kBatchVertices)
    {
        Flush();
    }
}

void GraphicsPrimitiveDrawer::Flush()
{
    if (mBatch.empty())
    {
        return;
    }
    mCanvas.RenderPrimitives(mType, mShader, mBatch.data(), static_cast<unsigned int>(mBatch.size()));
    mBatch.clear();
}

} // namespace GAME
