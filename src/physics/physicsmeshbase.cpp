#include "physics/physicsmeshbase.h"

#include "engine/math/intersect.h"
#include "engine/math/plane.h"
#include "engine/math/ray.h"

#include <algorithm>
#include <limits>

namespace GAME
{

namespace
{

Vec3 Scaled(const Vec3& v, const Vec3& scale)
{
    return Vec3(v.x * scale.x, v.y * scale.y, v.z * scale.z);
}

} // namespace

PhysicsMeshBase::~PhysicsMeshBase() = default;

void PhysicsMeshBase::GetIntersection(const Ray& ray, Intersection& result, PhysicsSurface ignored,
                                      const Vec3& scale, float maxDistance) const
{
    result.distance = std::numeric_limits<float>::infinity();
    result.surface = kNoPhysicsSurface;
    if (GetNumNodes() > 0)
    {
        IntersectNode(0, ray, result, ignored, scale, maxDistance);
    }
}

void PhysicsMeshBase::IntersectNode(int index, const Ray& ray, Intersection& result, PhysicsSurface ignored,
                                    const Vec3& scale, float maxDistance) const
{
    // Indices come from the mesh file: anything outside the lists is no geometry.
    if (index < 0 || index >= GetNumNodes())
    {
        return;
    }
    const Node& node = GetNode(index);
    const ABBox box(Scaled(node.box.center, scale), Scaled(node.box.halfExtents, scale));
    if (!(box.GetIntersection(ray) < std::min(result.distance, maxDistance)))
    {
        return;
    }
    if (node.faceCount > 0)
    {
        const int first = std::max(node.firstFace, 0);
        const int end = int(std::min<int64_t>(int64_t(node.firstFace) + node.faceCount, GetNumFaces()));
        const int vertexCount = GetNumVertices();
        for (int f = first; f < end; ++f)
        {
            const Face& face = GetFace(f);
            if (face.surface == ignored || face.indices[0] < 0 || face.indices[1] < 0 ||
                face.indices[2] < 0 || face.indices[0] >= vertexCount || face.indices[1] >= vertexCount ||
                face.indices[2] >= vertexCount)
            {
                continue;
            }
            const Vec3 a = Scaled(GetVertex(face.indices[0]), scale);
            const Vec3 b = Scaled(GetVertex(face.indices[1]), scale);
            const Vec3 c = Scaled(GetVertex(face.indices[2]), scale);
            const Plane plane(a, b, c);
            Vec3 hit;
            const float t = IntersectRayPlane(ray.origin, ray.direction, plane, hit);
            if (t < result.distance && a.IsInsideTriangle(b, c, plane.normal, hit))
            {
                result.distance = t;
                result.point = hit;
                result.surface = face.surface;
            }
        }
        return;
    }
    // A malformed tree could point back up; the depth of a real tree is far below the node count.
    if (node.firstChild > index)
    {
        IntersectNode(node.firstChild, ray, result, ignored, scale, maxDistance);
    }
    if (node.secondChild > index)
    {
        IntersectNode(node.secondChild, ray, result, ignored, scale, maxDistance);
    }
}

} // namespace GAME
