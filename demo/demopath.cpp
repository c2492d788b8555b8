/*
 * Builds pathing data for two fields side by side, gives it to the running navigation manager and
 * queries one path across both. Order matters: each level gets its data before AddData hands over
 * its region, and the first Cleanup has to return before the mesh is queried. The query, filter
 * and buffers are borrowed from the path finder, while the world is a local that is unloaded
 * before the function returns.
 */
#include "demopath.h"

#include "engine/core/singleton.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "lib/navground.h"
#include "nav/navmanager.h"
#include "nav/navtilebuilder.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <cstdio>

bool RunDemoPath()
{
    GAME::NavManager* nav = GAME::Singleton<GAME::NavManager>::Get();
    GAME::World world;
    const GAME::Vec3 half(16.0f, 8.0f, 16.0f);
    const char* names[2] = {"westfield", "eastfield"};
    GAME::Region* regions[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        const GAME::IntVec3 offset(32 * i, 0, 0);
        regions[i] =
            world.GetRegion(world.AddRegion(names[i], offset, GAME::ABBox(half, half), GAME::RegionId()));
        regions[i]->SetLevel(new GAME::Level(regions[i]));
        // Each field's build reaches into its neighbour's ground, so that the two join.
        GAME::NavGround ground;
        // The ground reaches 8 units past the field on each side, while the build box below keeps
        // to the field in x and z. For the east field the ground spans x from 24 to 72 and the box
        // x from 32 to 64.
        ground.AddQuad(float(offset.x) - 8.0f, -8.0f, float(offset.x) + 40.0f, 40.0f, 0.0f);
        void* data = nullptr;
        unsigned size = 0;
        nav->GetTileBuilder().BuildPathingData(GAME::Vec3(float(offset.x), -1.0f, 0.0f),
                                               GAME::Vec3(float(offset.x) + 32.0f, 8.0f, 32.0f),
                                               {ground.GetMesh()}, {}, {}, {}, data, size);
        regions[i]->GetLevelPtr()->SetNavigationData(data, size);
        // The build's buffer is released here; from now on the code goes by the level's
        // GetNavigationData.
        delete[] static_cast<uint8_t*>(data);
        nav->AddData(regions[i]);
    }
    // The worker builds both fields; the manager's cleanup waits for it.
    nav->Cleanup();
    GAME::PathFinder* paths = nav->GetPathFinder();
    const bool loaded = paths->HasNavMeshTiles(regions[0]->GetLevelPtr()->GetNavigationData()) &&
                        paths->HasNavMeshTiles(regions[1]->GetLevelPtr()->GetNavigationData());
    dtNavMeshQuery* query = paths->GetQuery();
    const float from[3] = {4.0f, 0.0f, 10.0f};
    const float to[3] = {60.0f, 0.0f, 22.0f};
    const float extents[3] = {1.0f, 3.0f, 1.0f};
    dtPolyRef start = 0;
    dtPolyRef end = 0;
    float a[3], b[3];
    // Snaps each point to the mesh within the half extents. The reference stays 0 when no polygon
    // is near, and the test below then keeps a and b from being read.
    query->findNearestPoly(from, extents, &paths->GetFilter(), &start, a);
    query->findNearestPoly(to, extents, &paths->GetFilter(), &end, b);
    int polygons = 0;
    int corners = 0;
    float length = 0.0f;
    if (start != 0 && end != 0 &&
        dtStatusSucceed(query->findPath(start, end, a, b, &paths->GetFilter(), paths->GetPolygonBuffer(),
                                        &polygons, GAME::PathFinder::kMaxPathPolys)) &&
        polygons > 0)
    {
        float* points = paths->GetCornerBuffer();
        query->findStraightPath(a, b, paths->GetPolygonBuffer(), polygons, points, paths->GetCornerFlags(),
                                nullptr, &corners, GAME::PathFinder::kMaxCorners);
        for (int i = 1; i < corners; ++i)
        {
            // On open flat ground the sum should come near the straight distance, sqrt(56 * 56 +
            // 12 * 12), about 57.27.
            length += dtVdist(&points[(i - 1) * 3], &points[i * 3]);
        }
    }
    std::printf("demo: pathing data of %s and %s %s; a path from (%.0f, %.0f) in the west to (%.0f, %.0f) "
                "in the east crosses %d polygons, %d corners, %.2f units long\n",
                names[0], names[1], loaded ? "loaded on the path finder's worker" : "did not load", from[0],
                from[2], to[0], to[2], polygons, corners, length);
    // Unloading the levels hands their data back.
    world.Unload();
    nav->Cleanup();
    // A path needs a start and an end corner, and the fields are built separately, so a crossing
    // takes at least two polygons.
    return loaded && corners >= 2 && polygons > 1;
}
