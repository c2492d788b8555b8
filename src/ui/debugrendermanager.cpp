/*
 * Turns debug draw requests into heap-allocated commands on one shared queue, then draws or
 * discards them in batches. A request method fills in a command and hands it to Queue, or forwards
 * to an overload that does; nothing is drawn at that point. Flush takes the whole queue, renders
 * each command through a single drawer and deletes it, while ClearQueue and BeginFrame delete
 * commands undrawn. The queue and its two frame counters are shared state guarded by mLock, which
 * is held just long enough to move pointers and never while commands are drawn or deleted.
 */
#include "ui/debugrendermanager.h"

#include "engine/engine.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "render/viewport.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"

#include <utility>

namespace GAME
{

DebugRenderManager::DebugRenderManager()
{
    CreateVertexDeclaration();
}

// Runs ClearQueue first because the queue holds raw pointers: destroying the vector alone would
// free the pointers' storage but not the commands.
DebugRenderManager::~DebugRenderManager()
{
    ClearQueue();
    if (mVertexDeclaration != nullptr)
    {
        // The device is gone when the graphics engine went first; its resources went with it.
        if (RenderDevice* device = GetEngineRenderDevice())
        {
            device->DestroyVertexDeclaration(&mVertexDeclaration);
        }
    }
}

// Without a render device the declaration stays null. Nothing here tries again later, so the
// device has to exist before the manager is constructed for the declaration to be made.
void DebugRenderManager::CreateVertexDeclaration()
{
    if (RenderDevice* device = GetEngineRenderDevice())
    {
        const RenderVertexElement position{0, 0, 2};
        mVertexDeclaration = device->CreateVertexDeclaration(&position, 1);
    }
}

// Takes ownership of the item; from here it is deleted by Flush, ClearQueue or BeginFrame. The
// enabled check happened earlier, in Make and outside the lock, so a request already under way
// when another thread disables the manager can still arrive here.
void DebugRenderManager::Queue(DebugRenderItem* item)
{
    CriticalSectionLock lock("DebugRenderManager", mLock);
    mCommands.push_back(item);
}

void DebugRenderManager::RenderText(const char* text, const Vec2& position, const Color& color)
{
    if (auto* command = Make<DebugRenderText2D>())
    {
        // Font and size are captured now, so a later SetFont or SetTextSize affects new requests
        // but not the ones already queued. Just the pointer is kept, so the font must outlive the
        // command.
        command->font = mFont;
        command->size = mTextSize;
        // Building a std::string from a null pointer is undefined behaviour, so null becomes an
        // empty string.
        command->text = text != nullptr ? text : "";
        command->color = color;
        command->position = position;
        Queue(command);
    }
}

void DebugRenderManager::RenderText(const char* text, Region* region, const Vec3& position,
                                    const Color& color)
{
    if (auto* command = Make<DebugRenderText3D>())
    {
        command->font = mFont;
        command->size = mTextSize;
        command->text = text != nullptr ? text : "";
        command->color = color;
        // The region is held as a plain pointer until the command is drawn or deleted, so it must
        // stay alive that long. The same goes for the other commands that take a region or a
        // shader.
        command->region = region;
        command->position = position;
        Queue(command);
    }
}

void DebugRenderManager::RenderBox(Region* region, const OBBox& box, const Color& color)
{
    if (auto* command = Make<DebugRenderBox>())
    {
        command->region = region;
        command->box = box;
        command->color = color;
        Queue(command);
    }
}

void DebugRenderManager::RenderBox(Region* region, const ABBox& box, const Color& color)
{
    // Sets just the centre and half extents; the axes keep the values a default-constructed OBBox
    // gives them.
    OBBox oriented;
    oriented.center = box.center;
    oriented.halfExtents = box.halfExtents;
    RenderBox(region, oriented, color);
}

void DebugRenderManager::RenderBox(Region* region, const Vec3& a, const Vec3& b, const Color& color)
{
    // Signed half extents: the drawn edges are the same whichever corner comes first.
    const Vec3 half = (b - a) * 0.5f;
    // For a = (0,0,0) and b = (4,2,6), half is (2,1,3) and the centre is (2,1,3). With the corners
    // swapped, half is (-2,-1,-3) and the centre is still (2,1,3).
    RenderBox(region, ABBox(a + half, half), color);
}

void DebugRenderManager::RenderPlane(Region* region, const Vec3& centre, const Vec3& axis1, const Vec3& axis2,
                                     float halfSize, const Color& color)
{
    if (auto* command = Make<DebugRenderPlane>())
    {
        command->region = region;
        command->centre = centre;
        command->axis1 = axis1;
        command->axis2 = axis2;
        command->halfSize = halfSize;
        command->color = color;
        Queue(command);
    }
}

void DebugRenderManager::RenderSphere(Region* region, const Sphere& sphere, const Color& color)
{
    if (auto* command = Make<DebugRenderSphere>())
    {
        command->region = region;
        command->sphere = sphere;
        command->color = color;
        Queue(command);
    }
}

void DebugRenderManager::RenderCircleXZ(Region* region, const Vec3& centre, float radius, const Color& color)
{
    if (auto* command = Make<DebugRenderCircle>())
    {
        command->region = region;
        command->centre = centre;
        command->radius = radius;
        command->color = color;
        Queue(command);
    }
}

void DebugRenderManager::RenderCircle(Region* region, const Vec3& centre, const Vec3&, float radius,
                                      const Color& color)
{
    RenderCircleXZ(region, centre, radius, color);
}

void DebugRenderManager::RenderCylinder(Region* region, const Vec3& base, const Vec3&, float radius,
                                        float height, const Color& color)
{
    if (auto* command = Make<DebugRenderCylinder>())
    {
        command->region = region;
        command->base = base;
        command->radius = radius;
        command->height = height;
        command->color = color;
        Queue(command);
    }
}

void DebugRenderManager::RenderFrustum(Region* region, const Frustum& frustum, const Color& color)
{
    if (auto* command = Make<DebugRenderFrustum>())
    {
        command->region = region;
        command->frustum = frustum;
        command->color = color;
        Queue(command);
    }
}

void DebugRenderManager::RenderLine(Region* region, const Vec3& from, const Vec3& to, const Color& color,
                                    const GraphicsShader2* shader)
{
    if (auto* command = Make<DebugRenderLine>())
    {
        command->shader = shader;
        command->region = region;
        command->from = from;
        command->to = to;
        command->color = color;
        Queue(command);
    }
}

void DebugRenderManager::RenderLines(Region* region, const mem::vector<Vec3>& points, const Color& color,
                                     const GraphicsShader2* shader)
{
    if (auto* command = Make<DebugRenderLines>())
    {
        command->shader = shader;
        command->region = region;
        // Copies the whole vector, so the caller may change or free its own points before the next
        // Flush.
        command->points = points;
        command->color = color;
        Queue(command);
    }
}

void DebugRenderManager::RenderThickLine(Region* region, const Vec3& a, const Vec3& b, float width,
                                         const Color& color, const GraphicsShader2* shader)
{
    RenderThickLine(region, a, b, width, color, color, shader);
}

void DebugRenderManager::RenderThickLine(Region* region, const Vec3& a, const Vec3& b, float width,
                                         const Color& colorA, const Color& colorB,
                                         const GraphicsShader2* shader)
{
    if (auto* command = Make<DebugRenderThickLine>())
    {
        command->shader = shader;
        command->region = region;
        command->from = a;
        command->to = b;
        command->fromColor = colorA;
        command->toColor = colorB;
        command->width = width;
        Queue(command);
    }
}

void DebugRenderManager::RenderTri(Region* region, const Vec3& a, const Vec3& b, const Vec3& c,
                                   const Color& color, const GraphicsShader2* shader)
{
    if (auto* command = Make<DebugRenderTri>())
    {
        command->shader = shader;
        command->region = region;
        command->corners[0] = a;
        // The second and third corners are stored swapped, so the triangle winds the opposite way
        // to the argument order. Passing a, b, c queues a, c, b.
        command->corners[1] = c;
        command->corners[2] = b;
        command->color = color;
        Queue(command);
    }
}

void DebugRenderManager::RenderArrow(Region* region, const Vec3& from, const Vec3& to, const Color& color)
{
    if (auto* command = Make<DebugRenderArrow>())
    {
        command->region = region;
        command->from = from;
        command->to = to;
        command->color = color;
        Queue(command);
    }
}

void DebugRenderManager::RenderCone(Region* region, const Vec3& apex, const Vec3& direction, float halfAngle,
                                    const Color& color)
{
    if (auto* command = Make<DebugRenderCone>())
    {
        command->region = region;
        // Length and radius keep their default of 0, and a length of 0 is what marks the command
        // as the wire cone opened by halfAngle.
        command->base = apex;
        command->direction = direction;
        command->halfAngle = halfAngle;
        command->color = color;
        Queue(command);
    }
}

void DebugRenderManager::RenderCone(Region* region, const Vec3& base, const Vec3& direction, float length,
                                    float radius, const Color& color)
{
    if (auto* command = Make<DebugRenderCone>())
    {
        command->region = region;
        command->base = base;
        command->direction = direction;
        command->color = color;
        // Must not be 0 here, since 0 selects the wire form, and halfAngle is left at 0 for this
        // overload.
        command->length = length;
        command->radius = radius;
        Queue(command);
    }
}

void DebugRenderManager::Flush(GraphicsCanvas& canvas, Region* cameraRegion, const Camera& camera,
                               const Viewport& viewport)
{
    const mem::vector<DebugRenderItem*> commands = TakeQueue();
    if (commands.empty())
    {
        return;
    }
    // A canvas without a device keeps what the drawer gives it.
    RenderDevice* device = canvas.GetRenderDevice();
    if (device != nullptr)
    {
        device->SetViewport(viewport);
    }
    GraphicsPrimitiveDrawer drawer(canvas);
    drawer.SetCamera(cameraRegion, camera, viewport);
    // With no graphics engine the drawer is given a null shader.
    drawer.SetShader(GetEngineGraphics() != nullptr ? GetEngineGraphics()->GetBasicShader() : nullptr);
    if (device != nullptr)
    {
        device->SetWireframe(false);
    }
    for (DebugRenderItem* command : commands)
    {
        if (device != nullptr)
        {
            // Bound again for each command, so each starts from the same declaration whatever the
            // one before it left set.
            device->SetVertexDeclaration(mVertexDeclaration);
        }
        // The local region is read at draw time, so a command without a region uses the one set
        // now, not the one set when it was requested.
        command->Render(drawer, mLocalRegion);
        delete command;
    }
    // Runs after the commands have been deleted, so nothing the drawer still holds may point into
    // them.
    drawer.Flush();
}

// Swapping with an empty vector keeps the lock short however long the queue is. mEarlierFrames
// must be zeroed in the same locked step: BeginFrame uses it as an index into mCommands, and a
// stale value would reach past the end of the emptied queue.
mem::vector<DebugRenderItem*> DebugRenderManager::TakeQueue()
{
    mem::vector<DebugRenderItem*> commands;
    CriticalSectionLock lock("DebugRenderManager", mLock);
    commands.swap(mCommands);
    mEarlierFrames = 0;
    mUpdatesSinceEmptied = 0;
    return commands;
}

void DebugRenderManager::ClearQueue()
{
    for (DebugRenderItem* command : TakeQueue())
    {
        delete command;
    }
}

void DebugRenderManager::BeginFrame()
{
    mem::vector<DebugRenderItem*> undrawn;
    {
        CriticalSectionLock lock("DebugRenderManager", mLock);
        // Until the limit, a game that flushes every few updates draws everything it asked for.
        if (mUpdatesSinceEmptied < kUpdatesWithoutFlush)
        {
            // Counting stops at the limit, so the counter cannot wrap round to 0 and begin a new
            // grace period.
            ++mUpdatesSinceEmptied;
        }
        else
        {
            // With 3 requests a frame and no flush, the first 120 calls just count and record the
            // queue size. Call 121 removes the 357 or so commands queued before call 120, keeps
            // the 3 queued since, and records 3. Each later call then removes 3 and keeps 3.
            const auto end = mCommands.begin() + static_cast<std::ptrdiff_t>(mEarlierFrames);
            undrawn.assign(mCommands.begin(), end);
            mCommands.erase(mCommands.begin(), end);
        }
        // Everything queued so far now counts as earlier. Requests are appended at the back, so
        // this number keeps marking the same front part of the queue until the next call.
        mEarlierFrames = mCommands.size();
    }
    // Deleted after the lock is released, so threads making requests do not wait for it.
    for (DebugRenderItem* command : undrawn)
    {
        delete command;
    }
}

} // namespace GAME
