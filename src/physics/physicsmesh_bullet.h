#pragma once
// The physics mesh the simulation uses: the lists, and over them a collision library triangle
// array and a bounding-volume-tree shape that static mesh bodies are made of.
#include "physics/physicsmeshbase.h"

#include <memory>

class btBvhTriangleMeshShape;
class btTriangleIndexVertexArray;

namespace GAME
{

class PhysicsMesh_Bullet : public PhysicsMeshLists
{
public:
    PhysicsMesh_Bullet();
    ~PhysicsMesh_Bullet() override;

    // Reads the lists and builds the shape over them (no shape for a mesh without triangles).
    bool Initialize(const void* data, int size) override;
    // The capacity of the face and vertex lists.
    unsigned GetAllocatedSize() const override;
    void DebugRender(const Coords&) override {}

    // The shape over the triangles; null before a successful Initialize or without triangles.
    btBvhTriangleMeshShape* GetShape() const { return mShape.get(); }

private:
    std::unique_ptr<btTriangleIndexVertexArray> mArray;
    std::unique_ptr<btBvhTriangleMeshShape> mShape;
};

} // namespace GAME
