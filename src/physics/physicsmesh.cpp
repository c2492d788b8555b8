#include "physics/physicsmesh.h"

namespace GAME
{

bool PhysicsMesh::Initialize(const void* data, int size)
{
    return ReadLists(data, size, mLists);
}

unsigned PhysicsMesh::GetAllocatedSize() const
{
    return unsigned(mLists.vertices.capacity() * sizeof(Vec3) + mLists.nodes.capacity() * sizeof(Node) +
                    mLists.faces.capacity() * sizeof(Face));
}

void PhysicsMesh::DebugRender(const Coords& coords)
{
    if (!mLists.nodes.empty())
    {
        DebugRenderNode(0, coords);
    }
}

void PhysicsMesh::DebugRenderNode(int index, const Coords& coords) const
{
    // The reader guarantees children come after their parent, so the walk ends.
    const Node& node = mLists.nodes[size_t(index)];
    if (node.faceCount > 0)
    {
        return;
    }
    if (node.firstChild > index)
    {
        DebugRenderNode(node.firstChild, coords);
    }
    if (node.secondChild > index)
    {
        DebugRenderNode(node.secondChild, coords);
    }
}

} // namespace GAME
