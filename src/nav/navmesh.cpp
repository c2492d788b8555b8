#include "nav/navmesh.h"

#include <algorithm>
#include <utility>

namespace GAME
{

namespace
{

// The array itself when borrowed, else a fresh copy for the new owner.
template <class T> const T* Adopt(const T* data, uint32_t count, bool owns)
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
    : vertices(Adopt(other.vertices, other.vertexCount, other.ownsVertices)), vertexCount(other.vertexCount),
      ownsVertices(other.ownsVertices), indices(Adopt(other.indices, other.indexCount, other.ownsIndices)),
      indexCount(other.indexCount), ownsIndices(other.ownsIndices),
      faceKinds(Adopt(other.faceKinds, other.faceKindCount, other.ownsFaceKinds)),
      faceKindCount(other.faceKindCount), ownsFaceKinds(other.ownsFaceKinds), bounds(other.bounds)
{
}

NavMesh& NavMesh::operator=(const NavMesh& other)
{
    NavMesh copy(other);
    Swap(copy);
    return *this;
}

NavMesh::NavMesh(NavMesh&& other) noexcept
{
    Swap(other);
}

NavMesh& NavMesh::operator=(NavMesh&& other) noexcept
{
    NavMesh taken(std::move(other));
    Swap(taken);
    return *this;
}

void NavMesh::Swap(NavMesh& other) noexcept
{
    std::swap(vertices, other.vertices);
    std::swap(vertexCount, other.vertexCount);
    std::swap(ownsVertices, other.ownsVertices);
    std::swap(indices, other.indices);
    std::swap(indexCount, other.indexCount);
    std::swap(ownsIndices, other.ownsIndices);
    std::swap(faceKinds, other.faceKinds);
    std::swap(faceKindCount, other.faceKindCount);
    std::swap(ownsFaceKinds, other.ownsFaceKinds);
    std::swap(bounds, other.bounds);
}

NavMesh::~NavMesh()
{
    Release();
}

void NavMesh::Release()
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
    ownsVertices = ownsIndices = ownsFaceKinds = false;
}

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
