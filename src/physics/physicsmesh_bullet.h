#pragma once
// The physics mesh the simulation uses: the lists, and over them a collision library triangle
// array and a bounding-volume-tree shape that static mesh bodies are made of.
#include "physics/physicsmeshbase.h"

#include <memory>

class btBvhTriangleMeshShape;
class btTriangleIndexVertexArray;

namespace GAME
{

class PhysicsMesh_Bullet : public PhysicsMeshBase
{
public:
    PhysicsMesh_Bullet();
    ~PhysicsMesh_Bullet() override;

    // Reads the lists and builds the shape over them (no shape for a mesh without triangles).
    bool Initialize(const void* data, int size) override;
    int GetNumVertices() const override { return int(mLists.vertices.size()); }
    const Vec3& GetVertex(int index) const override { return mLists.vertices[size_t(index)]; }
    int GetNumFaces() const override { return int(mLists.faces.size()); }
    const Face& GetFace(int index) const override { return mLists.faces[size_t(index)]; }
    const ABBox& GetBoundingBox() const override { return mLists.box; }
    // The capacity of the face and vertex lists.
    unsigned GetAllocatedSize() const override;
    void DebugRender(const Coords&) override {}

    // The shape over the triangles; null before a successful Initialize or without triangles.
    btBvhTriangleMeshShape* GetShape() const { return mShape.get(); }

protected:
    int GetNumNodes() const override { return int(mLists.nodes.size()); }
    const Node& GetNode(int index) const override { return mLists.nodes[size_t(index)]; }

private:
    Lists mLists;
    std::unique_ptr<btTriangleIndexVertexArray> mArray;
    std::unique_ptr<btBvhTriangleMeshShape> mShape;
};

} // namespace GAME
