#pragma once
// Debug shapes and labels requested at any point of a frame, from any thread, and drawn in the
// order of the requests by the next Flush, through one primitive drawer, however many updates run
// before it. A program that stops flushing (a dedicated server, a game without a debug view) does
// not gather them for the whole run: once the queue has gone unemptied for
// DebugRenderManager::kUpdatesWithoutFlush updates, what no Flush drew within a frame of its
// request is deleted undrawn.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/singleton.h"
#include "engine/math/abbox.h"
#include "engine/math/color.h"
#include "engine/math/frustum.h"
#include "engine/math/obbox.h"
#include "engine/math/sphere.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"
#include "ui/debugrenderitem.h"

#include <atomic>
#include <cstddef>

namespace GAME
{

class Camera;
class GraphicsCanvas;
class GraphicsFont2;
class GraphicsShader2;
class RenderVertexDeclaration;
class Region;
struct Viewport;

// Every request copies its arguments into one queued command while the manager is enabled and
// does nothing otherwise; none touches the device. Positions are relative to the region; a null
// region means world positions, drawn relative to the local region (skipped while none is set).
class DebugRenderManager : public Singleton<DebugRenderManager>
{
public:
    DebugRenderManager();
    // Deletes what is queued without drawing it.
    virtual ~DebugRenderManager();
    DebugRenderManager(const DebugRenderManager&) = delete;
    DebugRenderManager& operator=(const DebugRenderManager&) = delete;

    // Queued commands stay queued either way.
    void Enable() { mEnabled = true; }
    void Disable() { mEnabled = false; }
    void SetEnabled(bool enabled) { mEnabled = enabled; }
    bool IsEnabled() const { return mEnabled; }
    // The font and size copied into every text request.
    void SetFont(const GraphicsFont2* font) { mFont = const_cast<GraphicsFont2*>(font); }
    GraphicsFont2* GetFont() const { return mFont; }
    void SetTextSize(int size) { mTextSize = size; }
    int GetTextSize() const { return mTextSize; }
    void SetLocalRegion(Region* region) { mLocalRegion = region; }
    Region* GetLocalRegion() const { return mLocalRegion; }

    // Text at a screen position in pixels, or at a point of the region.
    void RenderText(const char* text, const Vec2& position, const Color& color);
    void RenderText(const char* text, Region* region, const Vec3& position, const Color& color);
    // An axis-aligned box and a box by opposite corners (in either order) get identity axes.
    void RenderBox(Region* region, const OBBox& box, const Color& color);
    void RenderBox(Region* region, const ABBox& box, const Color& color);
    void RenderBox(Region* region, const Vec3& a, const Vec3& b, const Color& color);
    void RenderPlane(Region* region, const Vec3& centre, const Vec3& axis1, const Vec3& axis2, float halfSize,
                     const Color& color);
    void RenderSphere(Region* region, const Sphere& sphere, const Color& color);
    // Circles and cylinders are horizontal: the normal and the axis do not turn them.
    void RenderCircleXZ(Region* region, const Vec3& centre, float radius, const Color& color);
    void RenderCircle(Region* region, const Vec3& centre, const Vec3& normal, float radius,
                      const Color& color);
    void RenderCylinder(Region* region, const Vec3& base, const Vec3& axis, float radius, float height,
                        const Color& color);
    void RenderFrustum(Region* region, const Frustum& frustum, const Color& color);
    // The shader's "normal" style draws these; a null shader leaves them undrawn.
    void RenderLine(Region* region, const Vec3& from, const Vec3& to, const Color& color,
                    const GraphicsShader2* shader);
    // Segments between pairs of the points.
    void RenderLines(Region* region, const mem::vector<Vec3>& points, const Color& color,
                     const GraphicsShader2* shader);
    void RenderThickLine(Region* region, const Vec3& a, const Vec3& b, float width, const Color& color,
                         const GraphicsShader2* shader);
    void RenderThickLine(Region* region, const Vec3& a, const Vec3& b, float width, const Color& colorA,
                         const Color& colorB, const GraphicsShader2* shader);
    void RenderTri(Region* region, const Vec3& a, const Vec3& b, const Vec3& c, const Color& color,
                   const GraphicsShader2* shader);
    void RenderArrow(Region* region, const Vec3& from, const Vec3& to, const Color& color);
    // A wire cone from the apex along the direction, whose length is its height.
    void RenderCone(Region* region, const Vec3& apex, const Vec3& direction, float halfAngle,
                    const Color& color);
    // A solid cone on its base centre, `length` times the direction high.
    void RenderCone(Region* region, const Vec3& base, const Vec3& direction, float length, float radius,
                    const Color& color);

    // Draws every queued command in request order with one primitive drawer and forgets them.
    // The queue is taken under the lock and drawn outside it, so requests made meanwhile wait for
    // the next Flush. An empty queue touches no device state.
    void Flush(GraphicsCanvas& canvas, Region* cameraRegion, const Camera& camera, const Viewport& viewport);
    // Deletes every queued command without drawing it.
    void ClearQueue();
    // Engine::Update calls this as each frame begins. Once kUpdatesWithoutFlush updates have run
    // since the queue was last emptied (by Flush or ClearQueue), it deletes, undrawn, what was
    // queued before the previous frame began: a game that flushes at least that often draws every
    // request, whatever its updates per render, and one that never flushes holds that many
    // updates' requests at first and two frames' from then on.
    void BeginFrame();
    // Two seconds of updates at sixty a second: far more than a fixed-step loop runs per render.
    static constexpr unsigned kUpdatesWithoutFlush = 120;

    // Copies of the queued commands of one kind, in order, for inspection: each stays valid until
    // the same accessor is called again.
    using Line = DebugRenderLine;
    using LineList = DebugRenderLines;
    using Circle = DebugRenderCircle;
    using Cone = DebugRenderCone;
    using Box = DebugRenderBox;
    using FrustumShape = DebugRenderFrustum;
    using Text = DebugRenderText3D;
    using Cylinder = DebugRenderCylinder;
    using SphereShape = DebugRenderSphere;
    const mem::vector<Line>& GetQueuedLines() const { return Snapshot(mLineView); }
    const mem::vector<LineList>& GetQueuedLineLists() const { return Snapshot(mLineListView); }
    const mem::vector<Circle>& GetQueuedCircles() const { return Snapshot(mCircleView); }
    const mem::vector<Cone>& GetQueuedCones() const { return Snapshot(mConeView); }
    const mem::vector<Box>& GetQueuedBoxes() const { return Snapshot(mBoxView); }
    const mem::vector<FrustumShape>& GetQueuedFrusta() const { return Snapshot(mFrustumView); }
    const mem::vector<Text>& GetQueuedTexts() const { return Snapshot(mTextView); }
    const mem::vector<Cylinder>& GetQueuedCylinders() const { return Snapshot(mCylinderView); }
    const mem::vector<SphereShape>& GetQueuedSpheres() const { return Snapshot(mSphereView); }

private:
    // Creates the position-only declaration the commands are drawn with.
    void CreateVertexDeclaration();
    // Appends under the lock; every request goes through here.
    void Queue(DebugRenderItem* item);
    // Takes every queued command under the lock and starts the count of updates afresh.
    mem::vector<DebugRenderItem*> TakeQueue();
    template <class T> T* Make() { return mEnabled ? new T() : nullptr; }
    template <class T> const mem::vector<T>& Snapshot(mem::vector<T>& view) const
    {
        CriticalSectionLock lock("DebugRenderManager", mLock);
        view.clear();
        for (const DebugRenderItem* item : mCommands)
        {
            if (const T* command = dynamic_cast<const T*>(item))
            {
                view.push_back(*command);
            }
        }
        return view;
    }

    // Read by requests from any thread.
    std::atomic<bool> mEnabled{true};
    GraphicsFont2* mFont = nullptr;
    int mTextSize = 16;
    RenderVertexDeclaration* mVertexDeclaration = nullptr;
    mem::vector<DebugRenderItem*> mCommands;
    // How many commands at the front of the queue were requested before the current frame.
    size_t mEarlierFrames = 0;
    // Frame starts since Flush or ClearQueue last emptied the queue, up to kUpdatesWithoutFlush.
    unsigned mUpdatesSinceEmptied = 0;
    Region* mLocalRegion = nullptr;
    mutable CriticalSection mLock;
    mutable mem::vector<Line> mLineView;
    mutable mem::vector<LineList> mLineListView;
    mutable mem::vector<Circle> mCircleView;
    mutable mem::vector<Cone> mConeView;
    mutable mem::vector<Box> mBoxView;
    mutable mem::vector<FrustumShape> mFrustumView;
    mutable mem::vector<Text> mTextView;
    mutable mem::vector<Cylinder> mCylinderView;
    mutable mem::vector<SphereShape> mSphereView;
};

} // namespace GAME
