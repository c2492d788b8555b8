// A mesh file's collision payload from outside bytes: the load answers false, or leaves a mesh
// whose every face names vertices it holds, whose tree a ray can walk, and over which the
// collision library's shape answers rays.
#include "engine/math/coords.h"
#include "engine/math/ray.h"
#include "physics/physicsmesh_bullet.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace GAME;

namespace
{

struct Counting : btTriangleRaycastCallback
{
    using btTriangleRaycastCallback::btTriangleRaycastCallback;
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override { return fraction; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
    {
        return 0;
    }
    PhysicsMesh_Bullet mesh;
    mesh.SetFileName("fuzz.msh");
    if (!mesh.Initialize(data, int(size)))
    {
        return 0;
    }
    for (int f = 0; f < mesh.GetNumFaces(); ++f)
    {
        for (const int32_t index : mesh.GetFace(f).indices)
        {
            if (index < 0 || index >= mesh.GetNumVertices())
            {
                std::abort();
            }
            (void)mesh.GetVertex(index);
        }
    }
    const ABBox& box = mesh.GetBoundingBox();
    const float inf = std::numeric_limits<float>::infinity();
    const Vec3 origins[] = {box.center + Vec3(0, box.halfExtents.y + 1, 0), box.center};
    for (const Vec3& origin : origins)
    {
        Intersection hit;
        mesh.GetIntersection(Ray(origin, Vec3(0, -1, 0)), hit, static_cast<PhysicsSurface>(7), Vec3(1, 2, 1),
                             inf);
    }
    if (mesh.GetShape() != nullptr)
    {
        const btVector3 from(box.center.x, box.center.y + box.halfExtents.y + 1, box.center.z);
        const btVector3 to(box.center.x, box.center.y - box.halfExtents.y - 1, box.center.z);
        Counting callback(from, to);
        mesh.GetShape()->performRaycast(&callback, from, to);
    }
    mesh.DebugRender(Coords::Identity());
    return 0;
}
