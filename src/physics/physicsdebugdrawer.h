#pragma once
// The world's debug drawing, queued on the debug render manager: single lines as line items,
// composite drawings (spheres, triangles, boxes) batched into one line list each.
#include "engine/core/containers.h"
#include "engine/math/color.h"
#include "engine/math/vec3.h"

#include <LinearMath/btIDebugDraw.h>

#include <cstdint>

namespace GAME
{

class PhysicsDebugDrawer : public btIDebugDraw
{
public:
    PhysicsDebugDrawer();

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    // One line from the point along its normal, whatever the distance.
    void drawContactPoint(const btVector3& point, const btVector3& normal, btScalar distance, int lifeTime,
                          const btVector3& color) override;
    void reportErrorWarning(const char* text) override;
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { mDebugMode = mode; }
    int getDebugMode() const override { return mDebugMode; }

    void drawSphere(btScalar radius, const btTransform& transform, const btVector3& color) override;
    void drawSphere(const btVector3& centre, btScalar radius, const btVector3& color) override;
    void drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& color,
                      btScalar alpha) override;
    void drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& n0,
                      const btVector3& n1, const btVector3& n2, const btVector3& color,
                      btScalar alpha) override;
    void drawAabb(const btVector3& from, const btVector3& to, const btVector3& color) override;
    void drawBox(const btVector3& min, const btVector3& max, const btVector3& color) override;
    void drawBox(const btVector3& min, const btVector3& max, const btTransform& transform,
                 const btVector3& color) override;

private:
    void BeginBatch() { mBatching = true; }
    // Queues the batch's lines as one list and starts afresh.
    void Flush();

    int32_t mDebugMode = 0;
    bool mBatching = false;
    mem::vector<Vec3> mPoints;
    Color mBatchColor;
};

} // namespace GAME
