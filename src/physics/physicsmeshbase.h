#pragma once
// The collision geometry of a mesh: triangles with a surface kind each, and a tree of boxes
// over them. Shared between mesh resources through the physics mesh cache, which frees only
// meshes no physics system references.
#include "engine/intersection.h"
#include "engine/math/abbox.h"
#include "engine/math/vec3.h"

#include "engine/core/containers.h"

#include <cstdint>
#include <string>

namespace GAME
{

struct Coords;
struct Ray;

class PhysicsMeshBase
{
public:
    struct Face
    {
        int32_t indices[3];
        PhysicsSurface surface;
    };
    // A leaf holds faces firstFace .. firstFace + faceCount - 1; an inner node has children
    // (-1 for none). Node 0 is the root.
    struct Node
    {
        ABBox box;
        int32_t firstChild = -1;
        int32_t secondChild = -1;
        int32_t firstFace = 0;
        int32_t faceCount = 0;
    };

    PhysicsMeshBase() = default;
    PhysicsMeshBase(const PhysicsMeshBase&) = default;
    PhysicsMeshBase& operator=(const PhysicsMeshBase&) = delete;
    virtual ~PhysicsMeshBase();

    // Reads the mesh file's collision chunk; false, with one line naming the file in the log,
    // for a payload that is not a whole, consistent mesh.
    virtual bool Initialize(const void* data, int size) = 0;
    virtual int GetNumVertices() const = 0;
    virtual const Vec3& GetVertex(int index) const = 0;
    virtual int GetNumFaces() const = 0;
    virtual const Face& GetFace(int index) const = 0;
    // The nearest triangle the ray (in the mesh's own frame, the mesh scaled componentwise)
    // meets, skipping triangles of the ignored surface; the limit only prunes the box tree.
    // Distance +infinity and surface 100 when nothing is hit.
    virtual void GetIntersection(const Ray& ray, Intersection& result, PhysicsSurface ignored,
                                 const Vec3& scale, float maxDistance) const;
    virtual const ABBox& GetBoundingBox() const = 0;
    virtual unsigned GetAllocatedSize() const = 0;
    virtual void DebugRender(const Coords&) {}

    // Unsynchronised: physics systems count their use on the physics thread.
    void IncRefCount() { ++mRefCount; }
    void DecRefCount() { --mRefCount; }
    int GetRefCount() const { return mRefCount; }

    // The mesh file the payload comes from, named by the refusal lines of Initialize.
    void SetFileName(const std::string& fileName) { mFileName = fileName; }
    const std::string& GetFileName() const { return mFileName; }

protected:
    // The box tree the ray walk descends.
    virtual int GetNumNodes() const = 0;
    virtual const Node& GetNode(int index) const = 0;

private:
    // The ray against a leaf's triangles.
    void IntersectFaces(const Node& node, const Ray& ray, Intersection& result, PhysicsSurface ignored,
                        const Vec3& scale) const;

    int32_t mRefCount = 0;
    std::string mFileName;
};

// The lists both kinds of physics mesh keep, read from a payload.
class PhysicsMeshLists : public PhysicsMeshBase
{
public:
    int GetNumVertices() const override { return int(mLists.vertices.size()); }
    const Vec3& GetVertex(int index) const override { return mLists.vertices[size_t(index)]; }
    int GetNumFaces() const override { return int(mLists.faces.size()); }
    const Face& GetFace(int index) const override { return mLists.faces[size_t(index)]; }
    const ABBox& GetBoundingBox() const override { return mLists.box; }

protected:
    struct Lists
    {
        mem::vector<Face> faces;
        mem::vector<Vec3> vertices;
        mem::vector<Node> nodes;
        ABBox box;
    };

    int GetNumNodes() const override { return int(mLists.nodes.size()); }
    const Node& GetNode(int index) const override { return mLists.nodes[size_t(index)]; }
    // Reads a payload into the lists: on a refusal logs one line and returns false, the lists
    // then empty.
    bool ReadLists(const void* data, int size);

    Lists mLists;
};

} // namespace GAME
