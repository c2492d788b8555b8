#include "ui/debugrendermanager.h"

#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"

namespace GAME
{

namespace
{

RenderDevice* GetDevice()
{
    if (gEngine == nullptr || gEngine->GetGraphicsEngine() == nullptr)
    {
        return nullptr;
    }
    return gEngine->GetGraphicsEngine()->GetRenderDevice();
}

} // namespace

DebugRenderManager::DebugRenderManager()
{
    if (RenderDevice* device = GetDevice())
    {
        const RenderVertexElement position{0, 0, 2};
        mVertexDeclaration = device->CreateVertexDeclaration(&position, 1);
    }
}

DebugRenderManager::~DebugRenderManager()
{
    if (mVertexDeclaration != nullptr)
    {
        // The device is gone when the graphics engine went first; its resources went with it.
        if (RenderDevice* device = GetDevice())
        {
            device->DestroyVertexDeclaration(&mVertexDeclaration);
        }
    }
}

void DebugRenderManager::RenderLine(Region* region, const Vec3& from, const Vec3& to, const Color& color,
                                    GraphicsShader2* shader)
{
    if (mEnabled)
    {
        // The debug drawing pass that draws and empties the queue comes with the canvas's debug
        // drawing.
        mLines.push_back({region, from, to, color, shader});
    }
}

void DebugRenderManager::RenderLines(Region* region, const mem::vector<Vec3>& points, const Color& color,
                                     GraphicsShader2* shader)
{
    if (mEnabled)
    {
        mLineLists.push_back({region, points, color, shader});
    }
}

void DebugRenderManager::RenderCircleXZ(Region* region, const Vec3& centre, float radius, const Color& color)
{
    if (mEnabled)
    {
        mCircles.push_back({region, centre, radius, color});
    }
}

void DebugRenderManager::RenderCone(Region* region, const Vec3& base, const Vec3& direction, float length,
                                    float radius, const Color& color)
{
    if (mEnabled)
    {
        mCones.push_back({region, base, direction, length, radius, color});
    }
}

void DebugRenderManager::RenderBox(Region* region, const OBBox& box, const Color& color)
{
    if (mEnabled)
    {
        mBoxes.push_back({region, box, color});
    }
}

void DebugRenderManager::RenderBox(Region* region, const ABBox& box, const Color& color)
{
    OBBox oriented;
    oriented.center = box.center;
    oriented.halfExtents = box.halfExtents;
    RenderBox(region, oriented, color);
}

void DebugRenderManager::RenderBox(Region* region, const Vec3& a, const Vec3& b, const Color& color)
{
    // Signed half extents: the drawn edges are the same whichever corner comes first.
    const Vec3 half = (b - a) * 0.5f;
    RenderBox(region, ABBox(a + half, half), color);
}

void DebugRenderManager::RenderFrustum(Region* region, const Frustum& frustum, const Color& color)
{
    if (mEnabled)
    {
        mFrusta.push_back({region, frustum, color});
    }
}

void DebugRenderManager::RenderText(const char* text, Region* region, const Vec3& position,
                                    const Color& color)
{
    if (mEnabled)
    {
        mTexts.push_back({mFont, mTextSize, text != nullptr ? text : "", color, region, position});
    }
}

void DebugRenderManager::ClearQueue()
{
    mLines.clear();
    mLineLists.clear();
    mCircles.clear();
    mCones.clear();
    mBoxes.clear();
    mFrusta.clear();
    mTexts.clear();
}

} // namespace GAME
