#pragma once
// A physics mesh kept only as its lists: for rays and for tools that read the geometry.
#include "physics/physicsmeshbase.h"

namespace GAME
{

class PhysicsMesh : public PhysicsMeshBase
{
public:
    PhysicsMesh() = default;

    bool Initialize(const void* data, int size) override;
    int GetNumVertices() const override { return int(mLists.vertices.size()); }
    const Vec3& GetVertex(int index) const override { return mLists.vertices[size_t(index)]; }
    int GetNumFaces() const override { return int(mLists.faces.size()); }
    const Face& GetFace(int index) const override { return mLists.faces[size_t(index)]; }
    const ABBox& GetBoundingBox() const override { return mLists.box; }
    // The capacity of the vertex, node and face lists.
    unsigned GetAllocatedSize() const override;
    // Walks the box tree; this build draws nothing.
    void DebugRender(const Coords& coords) override;

protected:
    int GetNumNodes() const override { return int(mLists.nodes.size()); }
    const Node& GetNode(int index) const override { return mLists.nodes[size_t(index)]; }

private:
    Lists mLists;
};

} // namespace GAME
