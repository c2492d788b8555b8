#pragma once
// A joint of a physics system: two bodies held together, or one body pinned to a point of the
// world (an anchor).
#include "engine/core/name.h"
#include "engine/math/vec3.h"

namespace GAME
{

class PhysicsJoint2
{
public:
    explicit PhysicsJoint2(const Name& name) : mName(name) {}
    virtual ~PhysicsJoint2() = default;
    PhysicsJoint2(const PhysicsJoint2&) = delete;
    PhysicsJoint2& operator=(const PhysicsJoint2&) = delete;

    const Name& GetName() const { return mName; }
    // Moves the pivot of the second frame (for an anchor, the world point it hangs from); ball
    // joints and anchors only.
    virtual void SetPivot(const Vec3& pivot) = 0;

private:
    Name mName;
};

} // namespace GAME
