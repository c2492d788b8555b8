/*
 * Serialises a triangle mesh into a flat collision payload and can first build the box tree stored
 * with it. BuildPhysicsMeshTree rewrites the nodes and reorders the faces of the source in place,
 * so it belongs before WritePhysicsMesh when a version 2 payload needs a tree. A leaf refers to
 * its faces as a run of the face array, so reordering faces after the build makes the leaves point
 * at the wrong triangles.
 */
#include "physicsmeshwriter.h"

#include "io/binarywriter.h"

#include <algorithm>

namespace GAME
{

std::string WritePhysicsMesh(const PhysicsMeshSource& mesh, int32_t version)
{
    // Sized at once: the writer grows in small steps, which large meshes would make quadratic.
    const uint64_t size = 16 + 16 * uint64_t(mesh.faces.size()) + 12 * uint64_t(mesh.vertices.size()) +
                          40 * uint64_t(mesh.nodes.size());
    // The sum is an upper bound: 2 faces, 4 vertices and 1 node give 16 + 32 + 48 + 40 = 136
    // bytes, of which version 1 uses 92.
    BinaryWriter writer(uint32_t(std::min<uint64_t>(size, UINT32_MAX)));
    writer.WriteInt32(version);
    writer.WriteInt32(int32_t(mesh.faces.size()));
    writer.WriteInt32(int32_t(mesh.vertices.size()));
    if (version == 2)
    {
        writer.WriteInt32(int32_t(mesh.nodes.size()));
    }
    for (const PhysicsMeshBase::Face& face : mesh.faces)
    {
        writer.WriteInt32(face.indices[0]);
        writer.WriteInt32(face.indices[1]);
        writer.WriteInt32(face.indices[2]);
        writer.WriteInt32(int32_t(face.surface));
    }
    for (const Vec3& v : mesh.vertices)
    {
        writer.WriteVec3(v);
    }
    if (version == 2)
    {
        for (const PhysicsMeshBase::Node& node : mesh.nodes)
        {
            writer.WriteVec3(node.box.center);
            writer.WriteVec3(node.box.halfExtents);
            writer.WriteInt32(node.firstFace);
            writer.WriteInt32(node.faceCount);
            writer.WriteInt32(node.firstChild);
            writer.WriteInt32(node.secondChild);
        }
    }
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

namespace
{

// Starting from a real vertex avoids sentinel extremes. Face indices must be valid for the vertex
// list, as they are not checked.
ABBox BoxOf(const PhysicsMeshSource& mesh, size_t first, size_t end)
{
    if (first == end)
    {
        return ABBox();
    }
    Vec3 low = mesh.vertices[size_t(mesh.faces[first].indices[0])];
    Vec3 high = low;
    for (size_t f = first; f < end; ++f)
    {
        for (const int32_t index : mesh.faces[f].indices)
        {
            const Vec3& v = mesh.vertices[size_t(index)];
            low = Vec3(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z));
            high = Vec3(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z));
        }
    }
    const Vec3 half = (high - low) * 0.5f;
    return ABBox(low + half, half);
}

// The sum is left undivided: a third of it would sort the faces the same way.
float CentreAlong(const PhysicsMeshSource& mesh, const PhysicsMeshBase::Face& face, int axis)
{
    float sum = 0.0f;
    for (const int32_t index : face.indices)
    {
        const Vec3& v = mesh.vertices[size_t(index)];
        sum += axis == 0 ? v.x : axis == 1 ? v.y : v.z;
    }
    return sum;
}

// Appends the node before its children, so the first call yields node 0. Nodes are reached by
// index because the recursion grows the vector and may move it.
int32_t AddNode(PhysicsMeshSource& mesh, size_t first, size_t end, size_t leafSize)
{
    const int32_t index = int32_t(mesh.nodes.size());
    mesh.nodes.emplace_back();
    mesh.nodes.back().box = BoxOf(mesh, first, end);
    if (end - first <= leafSize)
    {
        mesh.nodes[size_t(index)].firstFace = int32_t(first);
        mesh.nodes[size_t(index)].faceCount = int32_t(end - first);
        return index;
    }
    const Vec3 h = mesh.nodes[size_t(index)].box.halfExtents;
    const int axis = h.x >= h.y && h.x >= h.z ? 0 : h.y >= h.z ? 1 : 2;
    // Ten faces with leaves of four split 5 and 5, then each 5 into 2 and 3.
    const size_t middle = first + (end - first) / 2;
    std::nth_element(mesh.faces.begin() + long(first), mesh.faces.begin() + long(middle),
                     mesh.faces.begin() + long(end),
                     [&](const PhysicsMeshBase::Face& a, const PhysicsMeshBase::Face& b)
                     { return CentreAlong(mesh, a, axis) < CentreAlong(mesh, b, axis); });
    const int32_t firstChild = AddNode(mesh, first, middle, leafSize);
    const int32_t secondChild = AddNode(mesh, middle, end, leafSize);
    mesh.nodes[size_t(index)].firstChild = firstChild;
    mesh.nodes[size_t(index)].secondChild = secondChild;
    return index;
}

} // namespace

void BuildPhysicsMeshTree(PhysicsMeshSource& mesh, int leafSize)
{
    mesh.nodes.clear();
    // A leaf size of 0 would split a single face into nothing and itself without end.
    AddNode(mesh, 0, mesh.faces.size(), size_t(std::max(leafSize, 1)));
}

} // namespace GAME
