/*
 * Pairs loading and unloading of textures and shaders through the graphics engine, with null
 * results when there is no engine. The overloads taking an existing object load it again by its
 * file name, so that each holder has an acquire of its own to match with one release.
 */
#include "ui/texturereference.h"

#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"

namespace GAME
{

GraphicsTexture* AcquireTexture(const std::string& name)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    return graphics != nullptr ? graphics->LoadTexture(name) : nullptr;
}

GraphicsTexture* AcquireTexture(const GraphicsTexture* texture)
{
    return texture != nullptr ? AcquireTexture(texture->GetFileName()) : nullptr;
}

void ReleaseTexture(GraphicsTexture*& texture)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (texture != nullptr && graphics != nullptr)
    {
        graphics->UnloadTexture(texture);
    }
    // Cleared even when there is no engine to unload it, so releasing the same variable twice does
    // nothing the second time.
    texture = nullptr;
}

GraphicsShader2* AcquireShader(const std::string& name)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    return graphics != nullptr ? graphics->LoadShader2(name) : nullptr;
}

GraphicsShader2* AcquireShader(const GraphicsShader2* shader)
{
    return shader != nullptr ? AcquireShader(shader->GetFileName()) : nullptr;
}

void ReleaseShader(GraphicsShader2*& shader)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (shader != nullptr && graphics != nullptr)
    {
        graphics->UnloadShader2(shader);
    }
    shader = nullptr;
}

} // namespace GAME
