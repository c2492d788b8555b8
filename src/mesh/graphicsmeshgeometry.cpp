// Geometry questions a static mesh answers from its system-memory copy of vertices and
// triangles: the triangles in a box for the world's gatherers, the copies themselves, and the
// surface normal under a ray.
#include "engine/core/log.h"
#include "engine/math/intersect.h"
#include "engine/math/plane.h"
#include "engine/math/ray.h"
#include "engine/worldcoords.h"
#include "mesh/graphicsmesh.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace GAME
{

namespace
{

// A system-memory vertex keeps its position at bytes 0-11 and its normal at bytes 20-31.
constexpr size_t kNormalOffset = 20;
// 16-bit face indices address at most this many gathered vertices.
constexpr size_t kMaxIndexedVertices = 65536;

Vec3 ReadVec3(const GraphicsMesh::LocalVertex& vertex, size_t offset)
{
    Vec3 v;
    std::memcpy(&v.x, vertex.bytes + offset, sizeof(float) * 3);
    return v;
}

// q = W.x (p.x s.x) + W.y (p.y s.y) + W.z (p.z s.z) + origin.
Vec3 Place(const WorldCoords& w, const Vec3& s, const Vec3& p)
{
    return w.xAxis * (p.x * s.x) + w.yAxis * (p.y * s.y) + w.zAxis * (p.z * s.z) + w.origin.position;
}

Vec3 Turn(const WorldCoords& w, const Vec3& n)
{
    return w.xAxis * n.x + w.yAxis * n.y + w.zAxis * n.z;
}

// Equality counts as overlap, so a triangle touching the box at a corner is taken. A triangle
// with a corner that is not finite (placed by a scale or frame that is not) lies in no box.
bool Overlaps(const ABBox& box, const Vec3& a, const Vec3& b, const Vec3& c)
{
    if (!a.IsFinite() || !b.IsFinite() || !c.IsFinite())
    {
        return false;
    }
    for (int k = 0; k < 3; ++k)
    {
        const float low = std::fmin(a[k], std::fmin(b[k], c[k]));
        const float high = std::fmax(a[k], std::fmax(b[k], c[k]));
        // Halved before adding: corners near the float range do not overflow.
        const float centre = low * 0.5f + high * 0.5f;
        const float half = high * 0.5f - low * 0.5f;
        if (std::fabs(box.center[k] - centre) > box.halfExtents[k] + half)
        {
            return false;
        }
    }
    return true;
}

} // namespace

bool GraphicsMesh::HasLoadedLocalGeometry() const
{
    // The copies are filled while the mesh loads: wait for a load in progress, and read them
    // only once it has ended.
    if (GetLoadedState() == kLoading)
    {
        Lock();
        Unlock();
    }
    return GetLoadedState() == kLoaded && hasLocalGeometry && !localVertices.empty();
}

void GraphicsMesh::GeometryBusStop(const WorldCoords& coords, const Vec3& scale, const ABBox& box,
                                   mem::vector<GeometryBus::SimpleFace>& faces) const
{
    if (!HasLoadedLocalGeometry())
    {
        return;
    }
    mem::vector<Vec3> placed(localVertices.size());
    for (size_t i = 0; i < localVertices.size(); ++i)
    {
        placed[i] = Place(coords, scale, ReadVec3(localVertices[i], 0));
    }
    // Given the other way round, as gatherers take them; a mirroring placement has turned each
    // triangle round already.
    const bool mirrored = ReversesWinding(coords.xAxis, coords.yAxis, coords.zAxis, scale);
    for (const LocalFace& face : localFaces)
    {
        const Vec3& a = placed[face.indices[0]];
        const Vec3& b = placed[face.indices[mirrored ? 2 : 1]];
        const Vec3& c = placed[face.indices[mirrored ? 1 : 2]];
        if (Overlaps(box, a, b, c))
        {
            faces.push_back(GeometryBus::SimpleFace{{a, c, b}});
        }
    }
}

void GraphicsMesh::GeometryBusStop(const WorldCoords& coords, const Vec3& scale, const ABBox& box,
                                   mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                                   mem::vector<GeometryBusAdvanced::Face>& faces, float minNormalY) const
{
    if (!HasLoadedLocalGeometry())
    {
        return;
    }
    struct Placed
    {
        Vec3 position;
        Vec3 normal;
        int32_t output = -1;
    };
    mem::vector<Placed> placed(localVertices.size());
    for (size_t i = 0; i < localVertices.size(); ++i)
    {
        const Vec3 normal = Turn(coords, ReadVec3(localVertices[i], kNormalOffset));
        placed[i].position = Place(coords, scale, ReadVec3(localVertices[i], 0)) + normal * 0.001f;
        placed[i].normal = normal;
    }
    vertices.reserve(vertices.size() + localVertices.size());
    faces.reserve(faces.size() + localFaces.size());
    // A mirroring placement turns each triangle round: its corners are taken the other way, so
    // that a floor still faces up and keeps its front.
    const bool mirrored = ReversesWinding(coords.xAxis, coords.yAxis, coords.zAxis, scale);
    const int second = mirrored ? 2 : 1;
    const int third = mirrored ? 1 : 2;
    for (const LocalFace& face : localFaces)
    {
        Placed* corners[3] = {&placed[face.indices[0]], &placed[face.indices[second]],
                              &placed[face.indices[third]]};
        const Vec3& a = corners[0]->position;
        const Vec3& b = corners[1]->position;
        const Vec3& c = corners[2]->position;
        if (!Overlaps(box, a, b, c) || !(Normalize(Cross(Normalize(c - a), b - a)).y >= minNormalY))
        {
            continue;
        }
        int newVertices = 0;
        for (const Placed* corner : corners)
        {
            newVertices += corner->output < 0 ? 1 : 0;
        }
        if (vertices.size() + size_t(newVertices) > kMaxIndexedVertices)
        {
            LogRelease(kLogError,
                       "Mesh %s: more than %zu gathered vertices; the rest of its faces were left out.",
                       GetFileName().c_str(), kMaxIndexedVertices);
            return;
        }
        GeometryBusAdvanced::Face out{};
        for (int k = 0; k < 3; ++k)
        {
            Placed& corner = *corners[k];
            if (corner.output < 0)
            {
                corner.output = int32_t(vertices.size());
                vertices.push_back(GeometryBusAdvanced::Vertex{corner.position, corner.normal, 1});
            }
            out.indices[k] = uint16_t(corner.output);
        }
        faces.push_back(out);
    }
}

void GraphicsMesh::GetFaces(mem::vector<LocalFace>& faces) const
{
    EnsureAvailable();
    if (hasLocalGeometry)
    {
        faces = localFaces;
    }
}

void GraphicsMesh::GetVerts(mem::vector<LocalVertex>& vertices) const
{
    EnsureAvailable();
    if (hasLocalGeometry)
    {
        vertices = localVertices;
    }
}

void GraphicsMesh::GetNormal(const Ray& ray, const Vec3& scale, Vec3& normal) const
{
    normal = Vec3(0.0f, 1.0f, 0.0f);
    if (!HasLoadedLocalGeometry())
    {
        return;
    }
    float best = std::numeric_limits<float>::infinity();
    for (const LocalFace& face : localFaces)
    {
        const Vec3 a = ReadVec3(localVertices[face.indices[0]], 0);
        const Vec3 b = ReadVec3(localVertices[face.indices[1]], 0);
        const Vec3 c = ReadVec3(localVertices[face.indices[2]], 0);
        const Vec3 sa(a.x * scale.x, a.y * scale.y, a.z * scale.z);
        const Vec3 sb(b.x * scale.x, b.y * scale.y, b.z * scale.z);
        const Vec3 sc(c.x * scale.x, c.y * scale.y, c.z * scale.z);
        const Plane plane(sa, sb, sc);
        Vec3 hit;
        const float t = IntersectRayPlane(ray.origin, ray.direction, plane, hit);
        if (!std::isfinite(t) || !(t < best) || !sa.IsInsideTriangle(sb, sc, plane.normal, hit))
        {
            continue;
        }
        const Vec3 m = Cross(Normalize(c - a), Normalize(b - a));
        if (Dot(m, ray.direction) < 0.0f)
        {
            normal = m;
            best = t;
        }
    }
}

} // namespace GAME
