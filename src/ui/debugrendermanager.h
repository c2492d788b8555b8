#pragma once
#include "engine/core/containers.h"
#include "engine/core/singleton.h"
#include "engine/math/color.h"
#include "engine/math/vec3.h"

namespace GAME
{

class GraphicsFont2;
class GraphicsShader2;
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

    // A line queued for the next debug drawing pass; a null region means camera-frame
    // coordinates without region offset.
    struct Line
    {
        Region* region = nullptr;
        Vec3 from;
        Vec3 to;
        Color color;
        GraphicsShader2* shader = nullptr;
    };
    // Queues the line while the manager is enabled; nothing otherwise.
    void RenderLine(Region* region, const Vec3& from, const Vec3& to, const Color& color,
                    GraphicsShader2* shader);
    // The lines queued since the last debug drawing pass (ClearQueue), in order.
    const mem::vector<Line>& GetQueuedLines() const { return mLines; }
    void ClearQueue() { mLines.clear(); }

private:
    bool mEnabled = true;
    GraphicsFont2* mFont = nullptr;
    int mTextSize = 16;
    RenderVertexDeclaration* mVertexDeclaration = nullptr;
    Region* mLocalRegion = nullptr;
    mem::vector<Line> mLines;
};

} // namespace GAME
