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

} // namespace GAME
