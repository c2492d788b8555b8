#include "ui/graphicsprimitivedrawer.h"

#include "world/region.h"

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
    mVertexRegion = region;
    mRegionOffset = Vec3();
}

void GraphicsPrimitiveDrawer::SetRegion(Region* region)
{
    mVertexRegion = region;
    const IntVec3 from = region != nullptr ? region->GetOffsetFromWorld() : IntVec3();
    const IntVec3 to = mRegion != nullptr ? mRegion->GetOffsetFromWorld() : IntVec3();
    mRegionOffset = Vec3(float(from.x - to.x), float(from.y - to.y), float(from.z - to.z));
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
    mBatch.push_back({position + mRegionOffset, mColor});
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
