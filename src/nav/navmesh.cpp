#include "nav/navmesh.h"

namespace GAME
{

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
