#include "physics/physicsmesh_bullet.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

namespace GAME
{

static_assert(sizeof(btScalar) == sizeof(float), "vertices are handed over as 32-bit floats");

PhysicsMesh_Bullet::PhysicsMesh_Bullet() = default;

// The shape refers to the array, which refers to the lists: freed in that order.
PhysicsMesh_Bullet::~PhysicsMesh_Bullet()
{
    mShape.reset();
    mArray.reset();
}

bool PhysicsMesh_Bullet::Initialize(const void* data, int size)
{
    mShape.reset();
    mArray.reset();
    if (!ReadLists(data, size))
    {
        return false;
    }
    // The library cannot build a tree over no triangles; such a mesh collides with nothing.
    if (mLists.faces.empty())
    {
        return true;
    }
    mArray = std::make_unique<btTriangleIndexVertexArray>(
        int(mLists.faces.size()), mLists.faces.front().indices, int(sizeof(Face)),
        int(mLists.vertices.size()), &mLists.vertices.front().x, int(sizeof(Vec3)));
    mShape = std::make_unique<btBvhTriangleMeshShape>(mArray.get(), true, true);
    return true;
}

unsigned PhysicsMesh_Bullet::GetAllocatedSize() const
{
    return unsigned(mLists.faces.capacity() * sizeof(Face) + mLists.vertices.capacity() * sizeof(Vec3));
}

} // namespace GAME
