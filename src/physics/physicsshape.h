#pragma once
// The shape kinds of rigid bodies; extents are half extents.
#include <cstdint>

namespace GAME
{

enum PhysicsShape : int32_t
{
    kPhysicsShapeBox = 0,
    kPhysicsShapeCylinder = 1,
    kPhysicsShapeSphere = 2,
    kPhysicsShapeCapsule = 3,
    kPhysicsShapeCapsuleX = 4,
    kPhysicsShapeCapsuleY = 5,
    kPhysicsShapeCapsuleZ = 6,
    kPhysicsShapeConvexHull = 7,
    kPhysicsShapeTriangleMesh = 8,
    kPhysicsShapePlane = 9,
    kPhysicsShapeHeightfield = 10,
    kPhysicsShapeBox2D = 11,
};

} // namespace GAME
