#pragma once
#include "engine/core/containers.h"
#include "engine/core/singleton.h"
#include "engine/math/abbox.h"
#include "engine/math/color.h"
#include "engine/math/frustum.h"
#include "engine/math/obbox.h"
#include "engine/math/vec3.h"

#include <string>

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

    // Segments between pairs of points, one colour, queued as one item.
    struct LineList
    {
        Region* region = nullptr;
        mem::vector<Vec3> points;
        Color color;
        GraphicsShader2* shader = nullptr;
    };
    // Queues a copy of the points (pairs of end points) while the manager is enabled.
    void RenderLines(Region* region, const mem::vector<Vec3>& points, const Color& color,
                     GraphicsShader2* shader);
    const mem::vector<LineList>& GetQueuedLineLists() const { return mLineLists; }

    struct Circle
    {
        Region* region = nullptr;
        Vec3 centre;
        float radius = 0.0f;
        Color color;
    };
    // Queues a horizontal circle while the manager is enabled.
    void RenderCircleXZ(Region* region, const Vec3& centre, float radius, const Color& color);
    const mem::vector<Circle>& GetQueuedCircles() const { return mCircles; }

    struct Cone
    {
        Region* region = nullptr;
        Vec3 base;
        Vec3 direction;
        float length = 0.0f;
        float radius = 0.0f;
        Color color;
    };
    // Queues a solid cone standing on its base centre along the direction while enabled.
    void RenderCone(Region* region, const Vec3& base, const Vec3& direction, float length, float radius,
                    const Color& color);
    const mem::vector<Cone>& GetQueuedCones() const { return mCones; }

    struct Box
    {
        Region* region = nullptr;
        OBBox box;
        Color color;
    };
    // Queue a wire box in the region's frame while the manager is enabled. An axis-aligned box
    // and a box given by opposite corners (in either order) are kept with identity axes.
    void RenderBox(Region* region, const OBBox& box, const Color& color);
    void RenderBox(Region* region, const ABBox& box, const Color& color);
    void RenderBox(Region* region, const Vec3& a, const Vec3& b, const Color& color);
    const mem::vector<Box>& GetQueuedBoxes() const { return mBoxes; }

    struct FrustumShape
    {
        Region* region = nullptr;
        Frustum frustum;
        Color color;
    };
    // Queues the outline of the frustum (a copy of all its planes) while the manager is enabled.
    void RenderFrustum(Region* region, const Frustum& frustum, const Color& color);
    const mem::vector<FrustumShape>& GetQueuedFrusta() const { return mFrusta; }

    struct Text
    {
        GraphicsFont2* font = nullptr;
        int size = 0;
        std::string text;
        Color color;
        Region* region = nullptr;
        Vec3 position;
    };
    // Queues a label at a point of the region with the manager's font and size while enabled.
    void RenderText(const char* text, Region* region, const Vec3& position, const Color& color);
    const mem::vector<Text>& GetQueuedTexts() const { return mTexts; }

    void ClearQueue();

private:
    bool mEnabled = true;
    GraphicsFont2* mFont = nullptr;
    int mTextSize = 16;
    RenderVertexDeclaration* mVertexDeclaration = nullptr;
    Region* mLocalRegion = nullptr;
    mem::vector<Line> mLines;
    mem::vector<LineList> mLineLists;
    mem::vector<Circle> mCircles;
    mem::vector<Cone> mCones;
    mem::vector<Box> mBoxes;
    mem::vector<FrustumShape> mFrusta;
    mem::vector<Text> mTexts;
};

} // namespace GAME
