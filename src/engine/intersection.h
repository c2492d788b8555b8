#pragma once
#include "engine/worldvec3.h"

#include <cstdint>
#include <limits>

namespace GAME
{

class Entity;
// The surface kind of ground and objects, defined with the physics layer.
enum PhysicsSurface : int32_t;
// 100: no surface.
constexpr PhysicsSurface kNoPhysicsSurface = static_cast<PhysicsSurface>(100);

// The result of a ray query against scene objects: the nearest hit is kept.
struct Intersection
{
    float distance = std::numeric_limits<float>::infinity(); // ray parameter; +infinity for no hit
    Vec3 point;
    PhysicsSurface surface = kNoPhysicsSurface;
};

// The result of a ray query against the world.
struct WorldIntersection
{
    float distance = std::numeric_limits<float>::infinity();
    WorldVec3 point;
    Entity* entity = nullptr; // not owned
    PhysicsSurface surface = kNoPhysicsSurface;
};

} // namespace GAME
