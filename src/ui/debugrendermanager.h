#pragma once
#include "engine/core/containers.h"
#include "engine/core/singleton.h"

namespace GAME
{

class GraphicsFont2;
class RenderVertexDeclaration;
class Region;

// Queues debug shapes and labels requested during a frame; the game program flushes them.
class DebugRenderManager
{
public:
    DebugRenderManager();
    virtual ~DebugRenderManager();
    DebugRenderManager(const DebugRenderManager&) = delete;
    DebugRenderManager& operator=(const DebugRenderManager&) = delete;

    void SetEnabled(bool enabled) { mEnabled = enabled; }
    bool IsEnabled() const { return mEnabled; }
    // The font copied into every text request.
    void SetFont(GraphicsFont2* font) { mFont = font; }
    GraphicsFont2* GetFont() const { return mFont; }
    void SetTextSize(int size) { mTextSize = size; }
    int GetTextSize() const { return mTextSize; }
    void SetLocalRegion(Region* region) { mLocalRegion = region; }

private:
    bool mEnabled = true;
    GraphicsFont2* mFont = nullptr;
    int mTextSize = 16;
    RenderVertexDeclaration* mVertexDeclaration = nullptr;
    Region* mLocalRegion = nullptr;
};

} // namespace GAME
