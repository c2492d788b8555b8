#pragma once
// Collects the triangle soups the navigation build rasterises, in world coordinates (region
// offsets added): the walkable ground of a level, the obstacles of one entity, or the landing
// square of a portal. A builder is reused: every Create leaves it empty again.
#include "engine/math/vec3.h"
#include "nav/navmesh.h"

#include <cstdint>
#include <vector>

namespace GAME
{

class Entity;
class GridRegion;
class Level;
class PhysicsMeshBase;
class Portal;
struct ABBox;
struct Coords;
struct OBBox;

class NavMeshBuilder
{
public:
    NavMeshBuilder();

    // The level's editable terrain, its impassable cells left out, and the walkable faces of its
    // grid cells' physics meshes. On success the caller owns the new mesh; false when nothing
    // was collected.
    bool Create(Level& level, NavMesh*& out);
    // The entity's obstacles as blocked solids: with `usePhysicsMesh` the triangles of its
    // physics mesh as it stands, else its hit boxes, each reaching 1.0 lower than the box.
    bool Create(Entity& entity, bool usePhysicsMesh, NavMesh*& out);
    // A walkable 2 x 2 square at the foot of the portal.
    bool Create(Portal& portal, NavMesh*& out);

    // Owned copies of what was collected, with the collected bounds; false (and `out`
    // untouched) when any array is empty.
    bool CreateNavMesh(NavMesh*& out) const;
    // Empties the soup, keeping its storage.
    void Reset();
    // The box's eight corners and twelve triangles of the given kind.
    void AddBox(const OBBox& box, NavMesh::Face kind);
    // A walkable square of half size h around c, on an empty builder.
    void AddQuadXZ(const Vec3& center, float halfSize);

    const std::vector<Vec3>& GetVertices() const { return mVertices; }
    const std::vector<int32_t>& GetIndices() const { return mIndices; }
    const std::vector<uint8_t>& GetFaceKinds() const { return mFaceKinds; }

private:
    void Extend(const Vec3& p);
    // The mesh's vertices scaled, placed and moved by the offset, then its faces: unwalkable
    // ones as blocked triangles when kept, else left out.
    void AddPhysicsMesh(const PhysicsMeshBase& mesh, const Coords& placement, const Vec3& scale,
                        const Vec3& offset, bool keepUnwalkable);
    void AddGridCells(const GridRegion& grid, const ABBox& regionBox, const Vec3& offset);

    std::vector<Vec3> mVertices;
    std::vector<int32_t> mIndices;
    std::vector<uint8_t> mFaceKinds;
    Vec3 mBoundsMin;
    Vec3 mBoundsMax;
};

} // namespace GAME
