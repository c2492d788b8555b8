#pragma once
// One new contact of a step, as handed to the receiving owner.
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

class PhysicsObject2;
class PhysicsRigidBody2;

struct PhysicsCollision2
{
    PhysicsObject2* object = nullptr;  // the receiver
    PhysicsRigidBody2* body = nullptr; // the receiver's body that was touched
    PhysicsObject2* other = nullptr;   // what touched it; null for static bodies
    Vec3 position;                     // on the receiver's body, physics frame
    Vec3 normal;                       // from the other body toward the receiver
    int32_t otherIndex = 0;            // for the other owner's PhysicsGetSurfaceType
};

} // namespace GAME
