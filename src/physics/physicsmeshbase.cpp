#include "physics/physicsmeshbase.h"

#include "engine/core/log.h"
#include "engine/math/intersect.h"
#include "engine/math/plane.h"
#include "engine/math/ray.h"
#include "io/binaryreader.h"

#include <algorithm>
#include <limits>

namespace GAME
{

namespace
{

Vec3 ScaledPoint(const Vec3& v, const Vec3& scale)
{
    return Vec3(v.x * scale.x, v.y * scale.y, v.z * scale.z);
}

} // namespace

PhysicsMeshBase::~PhysicsMeshBase() = default;

// The collision payload of a mesh file, little-endian: i32 version (1 or 2), i32 face count F,
// i32 vertex count V, in version 2 an i32 node count N; then F faces of 16 bytes (three i32
// vertex indices, i32 surface kind), V vertices of 12 bytes (three f32) and, in version 2, N
// nodes of 40 bytes (box centre and half extents as six f32, i32 first face, i32 face count,
// i32 first child, i32 second child; -1 for no child). Version 1 has a single leaf over all
// faces. Node 0 is the root and every child comes after its parent, so the tree has no cycle.
bool PhysicsMeshLists::ReadLists(const void* data, int size)
{
    Lists& lists = mLists;
    constexpr uint32_t kFaceBytes = 16;
    constexpr uint32_t kVertexBytes = 12;
    constexpr uint32_t kNodeBytes = 40;
    static_assert(sizeof(Face) == kFaceBytes, "faces are handed to the collision library as stored");
    static_assert(sizeof(Vec3) == kVertexBytes, "vertices are handed to the collision library as stored");

    lists = Lists();
    const char* const fileName = GetFileName().empty() ? "(unnamed)" : GetFileName().c_str();
    auto refuse = [&](const char* fault)
    {
        LogRelease(kLogError, "Physics mesh of %s refused: %s.", fileName, fault);
        lists = Lists();
        return false;
    };
    if (size < 0 || (data == nullptr && size > 0))
    {
        return refuse("no payload");
    }
    BinaryReader reader(data, uint32_t(size));
    const int32_t version = reader.ReadInt32();
    const int32_t faceCount = reader.ReadInt32();
    const int32_t vertexCount = reader.ReadInt32();
    const int32_t nodeCount = version == 2 ? reader.ReadInt32() : 0;
    if (reader.HasFailed())
    {
        return refuse("header cut short");
    }
    if (version != 1 && version != 2)
    {
        return refuse("unknown version");
    }
    if (faceCount < 0 || vertexCount < 0 || nodeCount < 0)
    {
        return refuse("negative count");
    }
    if (uint64_t(faceCount) * kFaceBytes + uint64_t(vertexCount) * kVertexBytes > reader.GetRemaining())
    {
        return refuse("faces and vertices run past the end");
    }
    lists.faces.resize(size_t(faceCount));
    reader.ReadBytes(lists.faces.data(), uint32_t(faceCount) * kFaceBytes);
    lists.vertices.resize(size_t(vertexCount));
    reader.ReadBytes(lists.vertices.data(), uint32_t(vertexCount) * kVertexBytes);
    for (const Face& face : lists.faces)
    {
        for (const int32_t index : face.indices)
        {
            if (index < 0 || index >= vertexCount)
            {
                return refuse("face index outside the vertices");
            }
        }
    }
    if (uint64_t(nodeCount) * kNodeBytes > reader.GetRemaining())
    {
        return refuse("nodes run past the end");
    }
    lists.nodes.resize(size_t(nodeCount));
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        Node& node = lists.nodes[size_t(i)];
        reader.ReadVec3(node.box.center);
        reader.ReadVec3(node.box.halfExtents);
        node.firstFace = reader.ReadInt32();
        node.faceCount = reader.ReadInt32();
        node.firstChild = reader.ReadInt32();
        node.secondChild = reader.ReadInt32();
        for (const int32_t child : {node.firstChild, node.secondChild})
        {
            if (child != -1 && (child <= i || child >= nodeCount))
            {
                return refuse("node link out of range");
            }
        }
        if (node.faceCount > 0 &&
            (node.firstFace < 0 || int64_t(node.firstFace) + node.faceCount > int64_t(faceCount)))
        {
            return refuse("node faces outside the faces");
        }
    }

    if (!lists.vertices.empty())
    {
        Vec3 low = lists.vertices.front();
        Vec3 high = low;
        for (const Vec3& v : lists.vertices)
        {
            low = Vec3(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z));
            high = Vec3(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z));
        }
        const Vec3 half = (high - low) * 0.5f;
        lists.box = ABBox(low + half, half);
    }
    if (version == 1)
    {
        Node root;
        root.box = lists.box;
        root.faceCount = faceCount;
        lists.nodes.push_back(root);
    }
    return true;
}

void PhysicsMeshBase::GetIntersection(const Ray& ray, Intersection& result, PhysicsSurface ignored,
                                      const Vec3& scale, float maxDistance) const
{
    result.distance = std::numeric_limits<float>::infinity();
    result.surface = kNoPhysicsSurface;
    const int nodeCount = GetNumNodes();
    if (nodeCount == 0)
    {
        return;
    }
    // Depth first, the first child before the second, on a stack of our own: a tree from a file
    // may be as deep as it has nodes. Usual trees fit the fixed part.
    constexpr int kFixedDepth = 64;
    int fixed[kFixedDepth];
    mem::vector<int> spilled;
    int depth = 0;
    auto push = [&](int index)
    {
        if (depth < kFixedDepth)
        {
            fixed[depth] = index;
        }
        else
        {
            spilled.push_back(index);
        }
        ++depth;
    };
    auto pop = [&]()
    {
        --depth;
        if (depth < kFixedDepth)
        {
            return fixed[depth];
        }
        const int index = spilled.back();
        spilled.pop_back();
        return index;
    };
    push(0);
    while (depth > 0)
    {
        const int index = pop();
        const Node& node = GetNode(index);
        // A mirroring scale moves the node's box; its size is the scale's magnitude.
        const ABBox box(ScaledPoint(node.box.center, scale), ScaledPoint(node.box.halfExtents, Abs(scale)));
        if (!(box.GetIntersection(ray) < std::min(result.distance, maxDistance)))
        {
            continue;
        }
        if (node.faceCount > 0)
        {
            IntersectFaces(node, ray, result, ignored, scale);
            continue;
        }
        // Indices come from the mesh file: a link back up or past the list leads nowhere.
        if (node.secondChild > index && node.secondChild < nodeCount)
        {
            push(node.secondChild);
        }
        if (node.firstChild > index && node.firstChild < nodeCount)
        {
            push(node.firstChild);
        }
    }
}

void PhysicsMeshBase::IntersectFaces(const Node& node, const Ray& ray, Intersection& result,
                                     PhysicsSurface ignored, const Vec3& scale) const
{
    const int first = std::max(node.firstFace, 0);
    const int end = int(std::min<int64_t>(int64_t(node.firstFace) + node.faceCount, GetNumFaces()));
    const int vertexCount = GetNumVertices();
    for (int f = first; f < end; ++f)
    {
        const Face& face = GetFace(f);
        if (face.surface == ignored || face.indices[0] < 0 || face.indices[1] < 0 || face.indices[2] < 0 ||
            face.indices[0] >= vertexCount || face.indices[1] >= vertexCount ||
            face.indices[2] >= vertexCount)
        {
            continue;
        }
        const Vec3 a = ScaledPoint(GetVertex(face.indices[0]), scale);
        const Vec3 b = ScaledPoint(GetVertex(face.indices[1]), scale);
        const Vec3 c = ScaledPoint(GetVertex(face.indices[2]), scale);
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
}

} // namespace GAME
