/*
 * Turns the Bullet world's debug shapes into line requests on the debug render manager. Each
 * composite override opens a batch, runs the library's own drawing, whose edges come back through
 * drawLine, and flushes the collected points as one list. Outside a batch drawLine sends its line
 * at once. The flag, points and colour are shared state, so every batch must end in Flush before
 * single lines are drawn again.
 */
#include "physics/physicsdebugdrawer.h"

#include "engine/core/singleton.h"
#include "physics/bulletconvert.h"
#include "ui/debugrendermanager.h"

namespace GAME
{

namespace
{

// Bullet passes three colour components; alpha is fixed at opaque.
Color ToColor(const btVector3& color)
{
    return Color(color.x(), color.y(), color.z(), 1.0f);
}

} // namespace

PhysicsDebugDrawer::PhysicsDebugDrawer()
{
    // Room for 512 lines at two points each; Flush clears the vector but keeps its capacity.
    mPoints.reserve(1024);
}

void PhysicsDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& color)
{
    if (mBatching)
    {
        mPoints.push_back(FromBullet(from));
        mPoints.push_back(FromBullet(to));
        // One colour serves the whole batch and the last line's wins, so a batch must hold lines
        // of a single colour.
        mBatchColor = ToColor(color);
        return;
    }
    // The manager's own drawing pass picks the line shader: the engine keeps none for it.
    Singleton<DebugRenderManager>::Get()->RenderLine(nullptr, FromBullet(from), FromBullet(to),
                                                     ToColor(color), nullptr);
}

void PhysicsDebugDrawer::drawContactPoint(const btVector3& point, const btVector3& normal, btScalar, int,
                                          const btVector3& color)
{
    drawLine(point, point + normal, color);
}

// The physics library's warnings are dropped here: they name its internals, not the game's data.
void PhysicsDebugDrawer::reportErrorWarning(const char*) {}

void PhysicsDebugDrawer::drawSphere(btScalar radius, const btTransform& transform, const btVector3& color)
{
    BeginBatch();
    // The qualified name runs the library's version; an unqualified call would come back to this
    // override without end.
    btIDebugDraw::drawSphere(radius, transform, color);
    Flush();
}

void PhysicsDebugDrawer::drawSphere(const btVector3& centre, btScalar radius, const btVector3& color)
{
    BeginBatch();
    btIDebugDraw::drawSphere(centre, radius, color);
    Flush();
}

void PhysicsDebugDrawer::drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c,
                                      const btVector3& color, btScalar alpha)
{
    BeginBatch();
    btIDebugDraw::drawTriangle(a, b, c, color, alpha);
    Flush();
}

void PhysicsDebugDrawer::drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c,
                                      const btVector3& n0, const btVector3& n1, const btVector3& n2,
                                      const btVector3& color, btScalar alpha)
{
    BeginBatch();
    // The library ignores the normals and forwards to the overload above, which queues three edges
    // as six points.
    btIDebugDraw::drawTriangle(a, b, c, n0, n1, n2, color, alpha);
    Flush();
}

void PhysicsDebugDrawer::drawAabb(const btVector3& from, const btVector3& to, const btVector3& color)
{
    BeginBatch();
    btIDebugDraw::drawAabb(from, to, color);
    Flush();
}

void PhysicsDebugDrawer::drawBox(const btVector3& min, const btVector3& max, const btVector3& color)
{
    BeginBatch();
    btIDebugDraw::drawBox(min, max, color);
    Flush();
}

void PhysicsDebugDrawer::drawBox(const btVector3& min, const btVector3& max, const btTransform& transform,
                                 const btVector3& color)
{
    BeginBatch();
    // The library moves the corners through the transform, so the twelve edges arrive as 24 points
    // already in world space.
    btIDebugDraw::drawBox(min, max, transform, color);
    Flush();
}

void PhysicsDebugDrawer::Flush()
{
    // A composite drawing built on another (a sphere at a point) flushes once, from the inner one.
    if (!mPoints.empty())
    {
        Singleton<DebugRenderManager>::Get()->RenderLines(nullptr, mPoints, mBatchColor, nullptr);
    }
    mPoints.clear();
    mBatching = false;
}

} // namespace GAME
