/*
 * Copies, replaces and frees the three arrays of a triangle mesh, each by its own ownership flag.
 * An array handed over as owned must come from new[], because the destructor frees it with
 * delete[]. A borrowed one must outlive the mesh and its copies.
 */
#include "nav/navmesh.h"

#include <algorithm>

namespace GAME
{

namespace
{

// Gives back the same pointer for a borrowed or null array; `count` is in elements, not bytes.
template <typename T> const T* Own(const T* data, uint32_t count, bool owns)
{
    if (!owns || data == nullptr)
    {
        return data;
    }
    T* copy = new T[count];
    std::copy(data, data + count, copy);
    return copy;
}

} // namespace

NavMesh::NavMesh(const NavMesh& other)
    : vertices(Own(other.vertices, other.vertexCount, other.ownsVertices)), vertexCount(other.vertexCount),
      ownsVertices(other.ownsVertices), indices(Own(other.indices, other.indexCount, other.ownsIndices)),
      indexCount(other.indexCount), ownsIndices(other.ownsIndices),
      faceKinds(Own(other.faceKinds, other.faceKindCount, other.ownsFaceKinds)),
      faceKindCount(other.faceKindCount), ownsFaceKinds(other.ownsFaceKinds), bounds(other.bounds)
{
}

NavMesh& NavMesh::operator=(const NavMesh& other)
{
    if (this != &other)
    {
        // The copy is made before anything changes, so a failed allocation leaves this mesh whole.
        // After the swaps its destructor frees the old arrays.
        NavMesh copy(other);
        std::swap(vertices, copy.vertices);
        std::swap(vertexCount, copy.vertexCount);
        std::swap(ownsVertices, copy.ownsVertices);
        std::swap(indices, copy.indices);
        std::swap(indexCount, copy.indexCount);
        std::swap(ownsIndices, copy.ownsIndices);
        std::swap(faceKinds, copy.faceKinds);
        std::swap(faceKindCount, copy.faceKindCount);
        std::swap(ownsFaceKinds, copy.ownsFaceKinds);
        bounds = copy.bounds;
    }
    return *this;
}

NavMesh::~NavMesh()
{
    if (ownsVertices)
    {
        delete[] vertices;
    }
    if (ownsIndices)
    {
        delete[] indices;
    }
    if (ownsFaceKinds)
    {
        delete[] faceKinds;
    }
}

// Meant for a mesh that owns no such array yet: the former pointer is overwritten, not freed.
void NavMesh::SetVertexData(const Vec3* data, unsigned count, bool owns)
{
    vertices = data;
    vertexCount = count;
    ownsVertices = owns;
}

void NavMesh::SetIndexData(const int* data, unsigned count, bool owns)
{
    indices = data;
    indexCount = count;
    ownsIndices = owns;
}

void NavMesh::SetFaceData(const uint8_t* data, unsigned count, bool owns)
{
    faceKinds = data;
    faceKindCount = count;
    ownsFaceKinds = owns;
}

} // namespace GAME
