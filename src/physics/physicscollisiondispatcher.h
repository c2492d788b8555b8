#pragma once
// The world's collision dispatcher: before the library pairs two bodies it asks whether they
// may collide and whether the collision may push them apart; owners answer through IPhysics2.
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

namespace GAME
{

class PhysicsObject2;

class PhysicsCollisionDispatcher : public btCollisionDispatcher
{
public:
    explicit PhysicsCollisionDispatcher(btCollisionConfiguration* configuration)
        : btCollisionDispatcher(configuration)
    {
    }

    // False when both sleep or are disabled, or a no-collision joint links them; true when either
    // is static; else both owners, still attached, must allow it (PhysicsTest).
    bool needsCollision(const btCollisionObject* body0, const btCollisionObject* body1) override;
    // False without contact response on either side or between two static or kinematic bodies;
    // true when either is static; else both attached owners must allow it (PhysicsResponse).
    bool needsResponse(const btCollisionObject* body0, const btCollisionObject* body1) override;

    // The object owning a body; null for static bodies and for bodies the engine did not make.
    static PhysicsObject2* GetObject(const btCollisionObject* body);
};

} // namespace GAME
