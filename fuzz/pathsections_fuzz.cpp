// A region's pathing blob from outside bytes: the path finder's worker reads it, keeps the layers
// it can and builds their tiles, and removing it takes everything away again, without reading or
// writing outside what the blob holds. A blob counts as loaded exactly when it gave the mesh a
// tile. While it is loaded, obstacles and searches of sizes and places near and past the float
// range (not a number, infinite, 3e38, 1e8, a float of the blob's own bytes) go through their
// first use: an obstacle is refused at once or committed while the worker keeps answering, and a
// search is refused or answers a point on the mesh near its box. Then the blob goes where the
// engine saves it, a level's pathing chunk: a level holding it saves, reads back with the same
// bytes, and those load as the first did, to the same tiles and polygons.
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "extremes.h"
#include "io/binarywriter.h"
#include "level_records.h"
#include "nav/navagenthandler.h"
#include "nav/navconfig.h"
#include "nav/navmanager.h"
#include "nav/pathfinder.h"
#include "world/level.h"

#include <recastnavigation/DetourNavMesh.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

using namespace GAME;

namespace
{

void Require(bool holds)
{
    if (!holds)
    {
        __builtin_trap();
    }
}

void Drain(PathFinder& paths)
{
    paths.Update();
    while (!paths.IsWorkComplete())
    {
        paths.Update();
    }
    paths.Update();
}

// The tiles the mesh holds and the polygons they have.
std::pair<int, int> MeshTiles(const dtNavMesh& mesh)
{
    std::pair<int, int> held(0, 0);
    for (int i = 0; i < mesh.getMaxTiles(); ++i)
    {
        const dtMeshTile* tile = mesh.getTile(i);
        if (tile != nullptr && tile->header != nullptr)
        {
            ++held.first;
            held.second += tile->header->polyCount;
        }
    }
    return held;
}

// The blob through a level's save and load: what the save wrote reads back whole, and the blob
// read back loads into the path finder as the blob itself did.
void RoundTrip(PathFinder& paths, const IntVec3& offset, const uint8_t* data, size_t size, bool loaded,
               const std::pair<int, int>& tiles)
{
    fuzz::LevelObjects();
    BinaryWriter saved(1024);
    bool wrote = false;
    {
        Level level(nullptr);
        level.SetNavigationData(data, unsigned(size));
        wrote = level.Save(saved, false);
        level.Unload(false);
    }
    if (!wrote)
    {
        return;
    }
    Level reloaded(nullptr);
    Require(reloaded.Load(saved.GetBuffer(), int(saved.GetLength()), false, true));
    const uint8_t* blob = reloaded.GetNavigationData();
    Require(reloaded.GetNavigationDataSize() == size && (size == 0 || std::memcmp(blob, data, size) == 0));
    if (blob != nullptr)
    {
        paths.AddData(&offset, blob, int(size), "fuzz again");
        Drain(paths);
        Require(paths.IsNavDataLoaded(blob) && paths.HasNavMeshTiles(blob) == loaded);
        Require(MeshTiles(*paths.GetNavMesh()) == tiles);
        paths.RemoveData(blob);
        Drain(paths);
    }
    reloaded.Unload(false);
}

// Horizontally within the search's box widened by two tiles, give or take the rounding of floats
// that large: the nearest point lies on a polygon whose bounds the box overlaps, and a polygon
// stays within its tile.
bool Within(const Vec3& point, const Vec3& centre, float extent)
{
    const double reach = double(extent) * (1.0 + 1e-6) + 2.0 * NavConfig().tileSize;
    return std::fabs(double(point.x) - centre.x) <= reach && std::fabs(double(point.z) - centre.z) <= reach;
}

// In x and z inside the bounds of one of the mesh's tiles. Not in y: a layer's own heights may
// stand above the top its header records.
bool OnTheMesh(const dtNavMesh& mesh, const Vec3& point)
{
    for (int i = 0; i < mesh.getMaxTiles(); ++i)
    {
        const dtMeshTile* tile = mesh.getTile(i);
        if (tile == nullptr || tile->header == nullptr)
        {
            continue;
        }
        const float* lo = tile->header->bmin;
        const float* hi = tile->header->bmax;
        if (point.x >= lo[0] - 0.01f && point.x <= hi[0] + 0.01f && point.z >= lo[2] - 0.01f &&
            point.z <= hi[2] + 0.01f)
        {
            return true;
        }
    }
    return false;
}

// The searches of the manager and of the crowd's service with the half extent `extent` around the
// centre (a world position, with no region).
void Search(NavManager& nav, const Vec3& centre, float extent)
{
    const dtNavMesh& mesh = *nav.GetPathFinder()->GetNavMesh();
    const bool finite = centre.IsFinite() && std::isfinite(extent);
    const WorldVec3 at(nullptr, centre);
    WorldVec3 out;
    if (nav.FindClosestPointOnPathMesh(at, out, extent) == kNavFound)
    {
        Require(finite && Within(out.GetWorldPosition(), centre, extent) &&
                OnTheMesh(mesh, out.GetWorldPosition()));
    }
    // Detour's random point may lie outside the circle, but never off the mesh.
    if (nav.FindRandomPointInRadius(at, extent, out) == kNavFound)
    {
        Require(finite && OnTheMesh(mesh, out.GetWorldPosition()));
    }
    Vec3 point;
    if (nav.GetAgentHandler()->FindClosestPoint(centre, extent, &point))
    {
        Require(finite && Within(point, centre, extent) && OnTheMesh(mesh, point));
    }
    if (nav.FindPath(WorldVec3(nullptr, centre), WorldVec3(nullptr, centre + Vec3(8.0f, 0.0f, 0.0f)), extent,
                     nullptr, nullptr, nullptr, nullptr, nullptr, true))
    {
        Require(finite);
    }
}

// Obstacles sized and placed by the two values: one whose values are not all numbers is refused
// at once, one within the world is taken; each is committed and removed again, and the worker
// ends both commits (a stuck one fails the run by its time-out).
void Obstacles(PathFinder& paths, const Vec3& centre, float a, float b)
{
    // Not a number fails every comparison, so it is in no world either.
    const bool finite = std::isfinite(a) && std::isfinite(b);
    const auto inWorld = [](float v) { return std::fabs(v) <= 1e6f; };
    const bool small = inWorld(a) && inWorld(b);
    const bool central = inWorld(centre.x) && inWorld(centre.y) && inWorld(centre.z);
    OBBox box;
    box.center = centre;
    box.halfExtents = Vec3(a, b, a);
    const struct
    {
        unsigned id;
        bool finite;
        bool inWorld;
    } added[] = {
        {paths.AddObstacle(centre, a, b), finite, small && central},
        {paths.AddObstacle(Vec3(a, centre.y, b), 2.0f, 2.0f), finite, small && inWorld(centre.y)},
        {paths.AddObstacle(box), finite, small && central},
    };
    for (const auto& obstacle : added)
    {
        Require(obstacle.finite || obstacle.id == 0);
        Require(!obstacle.inWorld || obstacle.id != 0);
    }
    Drain(paths);
    for (const auto& obstacle : added)
    {
        paths.RemoveObstacle(obstacle.id);
    }
    Drain(paths);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    // One manager for the run, the one a level's unload tells: its workers and mesh are costly to
    // make.
    static NavManager* nav = Singleton<NavManager>::Get();
    PathFinder* paths = nav->GetPathFinder();
    int key = 0;
    // The region sits where the header's first tile says, so that headers anywhere in the world
    // pass the location check and reach the tile range; a place no region offset can name stays
    // at the origin and is refused there.
    IntVec3 offset(0, 0, 0);
    if (size >= 16)
    {
        int32_t first[2];
        std::memcpy(first, data + 8, sizeof first);
        const int64_t x = int64_t(first[0]) * NavConfig().tileSize;
        const int64_t z = int64_t(first[1]) * NavConfig().tileSize;
        if (x >= INT32_MIN && x <= INT32_MAX && z >= INT32_MIN && z <= INT32_MAX)
        {
            offset = IntVec3(int(x), 0, int(z));
        }
    }
    paths->AddData(&offset, data, int(size), "fuzz");
    paths->RemoveData(&key);
    Drain(*paths);
    // Loaded exactly when some tile came of it; refused, it leaves the mesh as it was.
    const bool loaded = paths->HasNavMeshTiles(data);
    const std::pair<int, int> tiles = MeshTiles(*paths->GetNavMesh());
    Require(paths->IsNavDataLoaded(data) && loaded == (tiles.first != 0));

    const fuzz::PickedExtremes picked = fuzz::PickExtremes(data, size);
    const Vec3 middle = ToVec3(offset) + Vec3(16.0f, 0.0f, 16.0f);
    for (const float extent : {picked.first, picked.second, picked.own})
    {
        Search(*nav, middle, extent);
    }
    Search(*nav, Vec3(picked.first, 0.0f, picked.own), 10.0f);
    Search(*nav, Vec3(middle.x, picked.second, middle.z), 1.0f);
    Obstacles(*paths, middle, picked.first, picked.own);

    paths->RemoveData(data);
    Drain(*paths);
    Require(MeshTiles(*paths->GetNavMesh()).first == 0);
    RoundTrip(*paths, offset, data, size, loaded, tiles);
    return 0;
}
