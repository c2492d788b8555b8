#include "physics/physicsmesh.h"

namespace GAME
{

bool PhysicsMesh::Initialize(const void* data, int size)
{
    return ReadLists(data, size);
}

unsigned PhysicsMesh::GetAllocatedSize() const
{
    return unsigned(mLists.vertices.capacity() * sizeof(Vec3) + mLists.nodes.capacity() * sizeof(Node) +
                    mLists.faces.capacity() * sizeof(Face));
}

// Nothing is drawn in this build; the walk visits the tree as a drawing one would, without
// recursion, since a tree from a file may be as deep as it has nodes.
void PhysicsMesh::DebugRender(const Coords&)
{
    mem::vector<int> pending;
    if (!mLists.nodes.empty())
    {
        pending.push_back(0);
    }
    while (!pending.empty())
    {
        const int index = pending.back();
        pending.pop_back();
        const Node& node = mLists.nodes[size_t(index)];
        if (node.faceCount > 0)
        {
            continue;
        }
        // The reader keeps every child after its parent and inside the list.
        for (const int32_t child : {node.secondChild, node.firstChild})
        {
            if (child > index)
            {
                pending.push_back(child);
            }
        }
    }
}

} // namespace GAME
