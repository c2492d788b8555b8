/*
 * Gathers world-space triangles from terrain, grid cells, entities and portals and hands them out
 * as a NavMesh. The Add functions append to shared vertex, index and kind arrays, and
 * CreateNavMesh copies these into a new mesh. Each Create ends with a Reset, because the next one
 * expects empty arrays. Throughout, three indices go with one kind byte, and region positions are
 * moved into the world by the region's offset.
 */
#include "nav/navmeshbuilder.h"

#include "engine/math/intvec3.h"
#include "engine/math/mathconstants.h"
#include "engine/math/obbox.h"
#include "engine/worldcoords.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "nav/pathfinder.h"
#include "objects/actor.h"
#include "objects/entity.h"
#include "physics/physicsmeshbase.h"
#include "terrain/terrain.h"
#include "world/gridregion.h"
#include "world/level.h"
#include "world/portal.h"
#include "world/region.h"

#include <algorithm>
#include <limits>

namespace GAME
{

namespace
{

// Faces of this surface kind are never walked on.
constexpr PhysicsSurface kUnwalkableSurface = static_cast<PhysicsSurface>(0);

} // namespace

NavMeshBuilder::NavMeshBuilder()
    : mBoundsMin(kInfinity, kInfinity, kInfinity), mBoundsMax(-kInfinity, -kInfinity, -kInfinity)
{
}

void NavMeshBuilder::Extend(const Vec3& p)
{
    mBoundsMin = Vec3(std::min(mBoundsMin.x, p.x), std::min(mBoundsMin.y, p.y), std::min(mBoundsMin.z, p.z));
    mBoundsMax = Vec3(std::max(mBoundsMax.x, p.x), std::max(mBoundsMax.y, p.y), std::max(mBoundsMax.z, p.z));
}

void NavMeshBuilder::Reset()
{
    mVertices.clear();
    mIndices.clear();
    mFaceKinds.clear();
    mBoundsMin = Vec3(kInfinity, kInfinity, kInfinity);
    mBoundsMax = Vec3(-kInfinity, -kInfinity, -kInfinity);
}

// On success the caller owns the new mesh, which has its own copies of the arrays. On false `out`
// is left as it was. The builder keeps its data, which is why the callers reset it.
bool NavMeshBuilder::CreateNavMesh(NavMesh*& out) const
{
    if (mVertices.empty() || mIndices.empty() || mFaceKinds.empty())
    {
        return false;
    }
    NavMesh* mesh = new NavMesh;
    Vec3* vertices = new Vec3[mVertices.size()];
    std::copy(mVertices.begin(), mVertices.end(), vertices);
    int32_t* indices = new int32_t[mIndices.size()];
    std::copy(mIndices.begin(), mIndices.end(), indices);
    uint8_t* kinds = new uint8_t[mFaceKinds.size()];
    std::copy(mFaceKinds.begin(), mFaceKinds.end(), kinds);
    mesh->SetVertexData(vertices, unsigned(mVertices.size()), true);
    mesh->SetIndexData(indices, unsigned(mIndices.size()), true);
    mesh->SetFaceData(kinds, unsigned(mFaceKinds.size()), true);
    // Turns the corners into centre and half size: (2, 0, 0) and (6, 2, 6) give centre (4, 1, 3)
    // and half extents (2, 1, 3).
    mesh->bounds = ABBox((mBoundsMin + mBoundsMax) * 0.5f, (mBoundsMax - mBoundsMin) * 0.5f);
    out = mesh;
    return true;
}

void NavMeshBuilder::AddBox(const OBBox& box, NavMesh::Face kind)
{
    static constexpr int kTriangles[12][3] = {{0, 4, 5}, {5, 1, 0}, {1, 5, 6}, {6, 2, 1},
                                              {3, 2, 6}, {6, 7, 3}, {0, 3, 7}, {7, 4, 0},
                                              {0, 1, 2}, {2, 3, 0}, {4, 5, 6}, {6, 7, 4}};
    // Shifts the box's indices past the vertices already there: with 8 present, the triangle 0, 4,
    // 5 becomes 8, 12, 13.
    const int32_t base = int32_t(mVertices.size());
    Vec3 corners[8];
    box.GetCorners(corners);
    for (const Vec3& corner : corners)
    {
        mVertices.push_back(corner);
        Extend(corner);
    }
    for (const auto& triangle : kTriangles)
    {
        for (int index : triangle)
        {
            mIndices.push_back(base + index);
        }
        mFaceKinds.push_back(kind);
    }
}

void NavMeshBuilder::AddQuadXZ(const Vec3& c, float h)
{
    // Sets the bounds instead of extending them, so the quad is meant to be the only shape in the
    // mesh.
    mBoundsMin = Vec3(c.x - h, c.y, c.z - h);
    mBoundsMax = Vec3(c.x + h, c.y, c.z + h);
    const int32_t base = int32_t(mVertices.size());
    // Corners wound so that both triangles face up: the rasteriser's facing test makes only
    // those walkable.
    mVertices.push_back(Vec3(c.x - h, c.y, c.z - h));
    mVertices.push_back(Vec3(c.x - h, c.y, c.z + h));
    mVertices.push_back(Vec3(c.x + h, c.y, c.z + h));
    mVertices.push_back(Vec3(c.x + h, c.y, c.z - h));
    // Two triangles sharing the diagonal from corner 0 to corner 2.
    for (int index : {0, 1, 2, 2, 3, 0})
    {
        mIndices.push_back(base + index);
    }
    mFaceKinds.push_back(NavMesh::kWalkable);
    mFaceKinds.push_back(NavMesh::kWalkable);
}

// Takes the ground of the level's region: terrain first, then the floors of its grid cells.
// Without a region, or with nothing collected, it returns false.
bool NavMeshBuilder::Create(Level& level, NavMesh*& out)
{
    Region* region = level.GetRegion();
    if (region != nullptr)
    {
        const Vec3 offset = ToVec3(region->GetOffsetFromWorld());
        const ABBox& box = region->GetBoundingBox();
        // The bounds are the region's whole box, not the extent of the triangles found.
        mBoundsMin = offset + box.center - box.halfExtents;
        mBoundsMax = offset + box.center + box.halfExtents;
        // Loaded on this thread if need be, and marked used so that it stays meanwhile. A level
        // being unloaded gives nothing to collect.
        Level* current = region->IsUnloading() ? nullptr : region->GuaranteedGetLevel(false);
        region->MarkAsUsedThisFrame();
        // Only the editable terrain carries the impassable cells the build needs.
        const Terrain* terrain = current != nullptr ? current->GetEditableTerrain() : nullptr;
        const unsigned w = terrain != nullptr ? terrain->GetNumXSamples() : 0;
        const unsigned h = terrain != nullptr ? terrain->GetNumYSamples() : 0;
        // A cell needs two samples each way, so fewer give no terrain.
        if (w > 1 && h > 1)
        {
            const IntVec3& o = region->GetOffsetFromWorld();
            for (unsigned z = 0; z < h; ++z)
            {
                for (unsigned x = 0; x < w; ++x)
                {
                    // Samples lie one unit apart, counted from the region's corner.
                    mVertices.push_back(Vec3(float(o.x + int(x)), terrain->GetHeight(x, z) + float(o.y),
                                             float(o.z + int(z))));
                }
            }
            // Samples are stored row by row: with w = 5, sample (2, 1) is vertex 7. No base is
            // added, so the terrain must go in before anything else.
            const auto v = [w](unsigned x, unsigned z) { return int32_t(z * w + x); };
            for (unsigned z = 0; z + 1 < h; ++z)
            {
                for (unsigned x = 0; x + 1 < w; ++x)
                {
                    // Leaves a hole in the ground; the cell's vertices stay, which keeps the
                    // numbering regular.
                    if (terrain->IsImpassable(x, z))
                    {
                        continue;
                    }
                    // Two triangles a cell, wound to face up like those of AddQuadXZ.
                    for (int32_t index :
                         {v(x, z), v(x, z + 1), v(x + 1, z + 1), v(x + 1, z + 1), v(x + 1, z), v(x, z)})
                    {
                        mIndices.push_back(index);
                    }
                    mFaceKinds.push_back(NavMesh::kWalkable);
                    mFaceKinds.push_back(NavMesh::kWalkable);
                }
            }
        }
        if (current != nullptr)
        {
            if (const auto* grid = DynamicCast<const GridRegion>(current->GetGrid()))
            {
                AddGridCells(*grid, box, offset);
            }
        }
    }
    const bool made = CreateNavMesh(out);
    // Also runs when no mesh was made, so that leftover vertices do not reach the next build.
    Reset();
    return made;
}

bool NavMeshBuilder::Create(Entity& entity, bool usePhysicsMesh, NavMesh*& out)
{
    // An entity with a parent takes its world offset from the parent's region.
    const Entity& placed = entity.GetParent() != nullptr ? *entity.GetParent() : entity;
    Region* region = placed.GetCoords().GetRegion();
    const Vec3 offset = region != nullptr ? ToVec3(region->GetOffsetFromWorld()) : Vec3();
    if (!usePhysicsMesh)
    {
        for (int i = 0; i < entity.GetNumHitBoxes(); ++i)
        {
            // The box keeps its top and reaches 1.0 lower, so it cuts through the ground.
            OBBox box = entity.GetHitBox(i);
            // For an upright box with centre height 3 and half height 1, the top stays at 4 and
            // the bottom goes from 2 to 1.
            box.halfExtents.y += 0.5f;
            box.center = box.center + offset - Vec3(0.0f, 0.5f, 0.0f);
            AddBox(box, NavMesh::kBlocked);
        }
    }
    else if (const PhysicsMeshBase* mesh = entity.GetPhysicsMesh())
    {
        const Actor* actor = DynamicCast<const Actor>(&entity);
        const Vec3 scale = actor != nullptr ? actor->GetCurrentScale() : Vec3(1.0f, 1.0f, 1.0f);
        // The bounds are the mesh's own box, scaled and moved into the world but not placed.
        const ABBox& own = mesh->GetBoundingBox();
        // A mirroring scale is negative, and without Abs it would give negative half extents.
        const Vec3 half = Modulate(own.halfExtents, Abs(scale));
        mBoundsMin = own.center + offset - half;
        mBoundsMax = own.center + offset + half;
        const WorldCoords coords = entity.GetCoords();
        // The origin is relative to the region, so the offset goes along separately. Unwalkable
        // faces are kept here and marked blocked.
        AddPhysicsMesh(*mesh, Coords(coords.xAxis, coords.yAxis, coords.zAxis, coords.origin.position), scale,
                       offset, true);
    }
    const bool made = CreateNavMesh(out);
    Reset();
    return made;
}

// Appends one mesh, each vertex scaled first, then placed, then moved by the offset. It leaves the
// bounds to the caller.
void NavMeshBuilder::AddPhysicsMesh(const PhysicsMeshBase& mesh, const Coords& placement, const Vec3& scale,
                                    const Vec3& offset, bool keepUnwalkable)
{
    // Several cell meshes may share the arrays, so each one's indices start after the vertices
    // already there.
    const int32_t base = int32_t(mVertices.size());
    const int vertexCount = mesh.GetNumVertices();
    for (int i = 0; i < vertexCount; ++i)
    {
        mVertices.push_back(placement.TransformPoint(Modulate(mesh.GetVertex(i), scale)) + offset);
    }
    // The rasteriser tells up-facing ground by its winding, which a mirroring placement turns
    // round: its faces are taken the other way, or a mirrored floor would face down.
    const bool mirrored = ReversesWinding(placement.xAxis, placement.yAxis, placement.zAxis, scale);
    for (int f = 0; f < mesh.GetNumFaces(); ++f)
    {
        const PhysicsMeshBase::Face& face = mesh.GetFace(f);
        const bool walkable = face.surface != kUnwalkableSurface;
        // A face naming a vertex the mesh does not have would send the rasteriser out of the array.
        if ((!walkable && !keepUnwalkable) ||
            std::any_of(face.indices, face.indices + 3,
                        [vertexCount](int32_t i) { return i < 0 || i >= vertexCount; }))
        {
            // Drops the whole face, indices and kind together, so the two arrays stay in step.
            continue;
        }
        mIndices.push_back(base + face.indices[0]);
        // Swapping the last two corners turns the face round: 0, 1, 2 becomes 0, 2, 1.
        mIndices.push_back(base + face.indices[mirrored ? 2 : 1]);
        mIndices.push_back(base + face.indices[mirrored ? 1 : 2]);
        mFaceKinds.push_back(walkable ? NavMesh::kWalkable : NavMesh::kBlocked);
    }
}

void NavMeshBuilder::AddGridCells(const GridRegion& grid, const ABBox& regionBox, const Vec3& offset)
{
    mem::vector<const GraphicsMeshInstance*> instances;
    grid.GetCellMeshesInBox(regionBox, instances);
    for (const GraphicsMeshInstance* instance : instances)
    {
        GraphicsMesh* mesh = instance != nullptr ? instance->GetMesh() : nullptr;
        if (mesh == nullptr)
        {
            continue;
        }
        // Comes before the physics mesh is asked for, as that belongs to the mesh being made
        // available.
        mesh->EnsureAvailable();
        // Only the floors people walk on; walls and ceilings stay out of the ground soup.
        if (const PhysicsMeshBase* physics = mesh->GetPhysicsMesh())
        {
            AddPhysicsMesh(*physics, instance->GetObjectToRegionCoords(), instance->GetScale(), offset,
                           false);
        }
    }
}

bool NavMeshBuilder::Create(Portal& portal, NavMesh*& out)
{
    Region* region = portal.GetRegion();
    const Vec3 offset = region != nullptr ? ToVec3(region->GetOffsetFromWorld()) : Vec3();
    // Only the origin of this placement is used, so the quad lies flat and along the world axes
    // however the portal is turned. With a half size of 1.0 it measures 2 by 2.
    const Coords placement = portal.GetCoords() * portal.GetLocalChokePoint();
    AddQuadXZ(placement.origin + offset, 1.0f);
    const bool made = CreateNavMesh(out);
    Reset();
    return made;
}

} // namespace GAME
