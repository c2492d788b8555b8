// The world's spatial questions over a small world: region, entity and ray queries across
// region offsets, the floor, effects, and what a portal pair carries between two regions.
#include "engine/math/convexvolume.h"
#include "engine/math/intvec3.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "engine/math/vec2.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fx/decalset.h"
#include "fx/decaltype.h"
#include "io/options.h"
#include "world/level.h"
#include "world/portal.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;

namespace
{

// Returns the writer it was given, so the record can be added inside a member initializer, before
// the EntityWorld is built from it.
DatabaseWriter& QueryRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/probe.dbr", "Class,ProbeEntity,");
    return writer;
}

// Allows 1e-4 on each axis, enough for rounding after a change of frame. `what` appears in the
// message when a check fails.
void ExpectNear(const Vec3& a, const Vec3& b, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Six inward planes around a box.
Frustum BoxFrustum(const Vec3& centre, const Vec3& half)
{
    // A point p is inside a plane when normal · p + distance >= 0. For x from -1 to 1 the first
    // two planes are (1, 0, 0) with 1 and (-1, 0, 0) with 1, that is x + 1 >= 0 and 1 - x >= 0.
    Frustum f;
    const Vec3 lo = centre - half;
    const Vec3 hi = centre + half;
    f.AddPlane(Plane(Vec3(1, 0, 0), -lo.x));
    f.AddPlane(Plane(Vec3(-1, 0, 0), hi.x));
    f.AddPlane(Plane(Vec3(0, 1, 0), -lo.y));
    f.AddPlane(Plane(Vec3(0, -1, 0), hi.y));
    f.AddPlane(Plane(Vec3(0, 0, 1), -lo.z));
    f.AddPlane(Plane(Vec3(0, 0, -1), hi.z));
    return f;
}

// The axes are those of the region, so the result moves a thing to p without turning it.
Coords CoordsAt(const Vec3& p)
{
    return Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), p);
}

// A 4 x 4 opening in its own plane z = 0, facing +z, its choke point at its foot (0, 0, 0).
const mem::vector<Triangle> kOpening = {Triangle(Vec3(-2, 0, 0), Vec3(2, 0, 0), Vec3(2, 4, 0)),
                                        Triangle(Vec3(-2, 0, 0), Vec3(2, 4, 0), Vec3(-2, 4, 0))};

// Exposes the protected look through a portal.
class TestWorld : public World
{
public:
    using World::GetIntersectionThroughPortals;
};

// Three loaded regions:
//   west (index 0): offset (0, 0, 0), box half 50 around its origin;
//   east (index 1): offset (100, 10, 0), box half 50, touching west at x = 50 of west's frame;
//                   a flat 40 x 40 terrain at height 0 from its origin;
//   cave (index 2): offset (0, 0, 1000), box half 20, joined to west only through a portal pair.
// West's portal stands in its plane z = 40 facing -z (into west); the cave's in its plane
// z = -15 facing +z. Through the pair a point (x, y, z) of west lands on (x, y, z - 55) in the cave.
class WorldQueries : public ::testing::Test
{
protected:
    // `writer` is declared before `kit`, so it already exists when QueryRecords fills it here.
    WorldQueries() : kit(QueryRecords(writer))
    {
        world.AddRegion("west", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId());
        world.AddRegion("east", IntVec3(100, 10, 0), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId());
        world.AddRegion("cave", IntVec3(0, 0, 1000), ABBox(Vec3(), Vec3(20, 20, 20)), RegionId());
        const float halves[] = {50.0f, 50.0f, 20.0f};
        // Each level gets its space and its post-load before the region receives it. Without
        // PostLoad the region would not count as loaded, and queries for loaded levels would pass
        // it by.
        for (int i = 0; i < 3; ++i)
        {
            Level* level = new Level(world.GetRegion(i));
            level->NewSpace(Vec2(halves[i], halves[i]));
            level->PostLoad(false);
            world.GetRegion(i)->SetLevel(level);
            // The space's own box is flat; keep the region's.
            world.GetRegion(i)->SetBoundingBox(ABBox(Vec3(), Vec3(halves[i], halves[i], halves[i])));
        }
        // Only east gets ground. West and the cave stay without, which the floor tests use for
        // their "nothing below" cases.
        east()->GetLevelPtr()->NewTerrain(40, 40);
        // Runs after the boxes have their final size, since neighbours are found by boxes that
        // touch: west and east share the face x = 50, while the cave lies far off and gets no
        // neighbour.
        world.BuildConnectivity();

        westPortal = west()->CreatePortal();
        // X and Z are both reversed, which is a half turn about Y and not a mirror image. The
        // opening then faces -z and spans x from -2 to 2 and y from 0 to 4 at z = 40.
        westPortal->SetCoords(Coords(Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1), Vec3(0, 0, 40)));
        westPortal->SetTriangles(kOpening);
        cavePortal = cave()->CreatePortal();
        cavePortal->SetCoords(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, -15)));
        cavePortal->SetTriangles(kOpening);
        // Joined by ids only, as a map file joins them.
        westPortal->SetConnectedRegionId(cave()->GetId());
        // The ids are taken after the levels were set, because a region's id changes with its
        // level. Each side names the other; one direction alone would join only one portal.
        westPortal->SetConnectedPortalId(cavePortal->GetId());
        cavePortal->SetConnectedRegionId(west()->GetId());
        cavePortal->SetConnectedPortalId(westPortal->GetId());
    }
    ~WorldQueries() override
    {
        for (Region* region : world.GetRegions())
        {
            // Destroying a portal shortens the list, so the loop takes the first one until none is
            // left.
            while (region->GetNumPortals() > 0)
            {
                region->DestroyPortal(region->GetPortal(0));
            }
            if (Level* level = region->GetLevelPtr())
            {
                // The entities are copied into a vector of their own first, since RemoveEntity
                // changes the lists they were gathered from. They were made by the kit's manager,
                // and the world is destroyed before the kit, so they leave their levels here.
                mem::vector<Entity*> entities;
                level->GetEntities(entities, kEntityListAll);
                for (Entity* entity : entities)
                {
                    level->RemoveEntity(entity, false);
                }
            }
        }
    }

    Region* west() const { return world.GetRegion(0); }
    Region* east() const { return world.GetRegion(1); }
    Region* cave() const { return world.GetRegion(2); }

    // A probe (box half 0.5) at p of the region, after its first update.
    ProbeEntity* Place(Region* region, const Vec3& p)
    {
        auto* entity =
            static_cast<ProbeEntity*>(kit.manager->CreateObjectFromFile<ProbeEntity>("records/probe.dbr"));
        // Makes the probe answer picks and intersections, which the ray tests depend on.
        entity->hitByRays = true;
        // Adding through the world gives the probe its first update. A direct Level::AddEntity
        // does not, and some tests use that to get an entity that is not initialized yet.
        EXPECT_TRUE(world.AddEntity(entity, WorldCoords(region, CoordsAt(p)), false));
        return entity;
    }

    // The order of these members matters: the engine comes first and goes last, the writer has to
    // exist before the kit, and the world is destroyed before the kit whose entities it held.
    test::CapturingEngine log;
    DatabaseWriter writer;
    EntityWorld kit;
    TestWorld world;
    Portal* westPortal = nullptr;
    Portal* cavePortal = nullptr;
};

} // namespace

// ---- Regions -------------------------------------------------------------------------------

TEST_F(WorldQueries, RegionQueriesCarryShapesByTheOffsets)
{
    struct BoxCase
    {
        const char* what;
        Vec3 centre, half;
        std::vector<int> regions;
    };
    // Touching counts. The box at x = 55 with half 5 starts at 50, exactly on west's face, and
    // finds both regions; at 55.01 it starts at 50.01 and finds east alone.
    const BoxCase boxes[] = {
        {"inside west", {0, 0, 0}, {1, 1, 1}, {0}},
        {"touching west's face, inside east", {55, 0, 0}, {5, 5, 5}, {0, 1}},
        {"just past west's face", {55.01f, 0, 0}, {5, 5, 5}, {1}},
        {"the cave, far along z", {0, 0, 1000}, {1, 1, 1}, {2}},
        {"nowhere", {500, 0, 0}, {1, 1, 1}, {}},
    };
    for (const BoxCase& c : boxes)
    {
        SCOPED_TRACE(c.what);
        mem::vector<Region*> found;
        world.GetRegionsInBox(found, west(), ABBox(c.centre, c.half));
        std::vector<int> indices;
        for (const Region* r : found)
        {
            // Indices make a failed comparison readable. Their order is checked too: without a
            // grid, regions come in the order they were added.
            indices.push_back(r->GetWorldIndex());
        }
        EXPECT_EQ(indices, c.regions);
    }
    mem::vector<Region*> none;
    // Without an origin the box has no frame, so even one large enough for the whole world finds
    // nothing.
    world.GetRegionsInBox(none, nullptr, ABBox(Vec3(), Vec3(1000, 1000, 1000)));
    EXPECT_TRUE(none.empty());

    struct PointCase
    {
        const char* what;
        Region* origin;
        Vec3 point;
        Region* expected;
    };
    // The last case shows what a null origin does: the point is ignored and each region is asked
    // about its own zero, so the first region answers although x = 500 lies outside every box.
    const PointCase points[] = {
        {"on the shared face: the lower index", west(), {50, 0, 0}, west()},
        {"just inside east", west(), {50.5f, 0, 0}, east()},
        {"from east's frame", east(), {0, 0, 0}, east()},
        {"on east's top face", east(), {0, 50, 0}, east()},
        {"the cave", west(), {0, 0, 1000}, cave()},
        {"outside every box", west(), {500, 0, 0}, nullptr},
        {"no origin: each region's own zero", nullptr, {500, 0, 0}, west()},
    };
    for (const PointCase& c : points)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(world.GetRegionContainingPoint(c.origin, c.point), c.expected);
    }
    // The XZ form ignores the height; the world-point form takes whole world units.
    EXPECT_EQ(world.GetRegionContainingXZ(west(), 0, 0), west());
    // The same x and z as above, but a height of 900 against west's half of 50: the full test
    // refuses what the XZ test accepts.
    EXPECT_EQ(world.GetRegionContainingPoint(west(), Vec3(0, 900, 0)), nullptr);
    EXPECT_EQ(world.GetRegionContainingXZ(west(), 120, 0), east());
    EXPECT_EQ(world.GetRegionContainingPoint(IntVec3(100, 10, 0)), east());
    // Along x and z this point is inside the cave, whose z runs from 980 to 1020, but y = 1000 is
    // far above its top at 20.
    EXPECT_EQ(world.GetRegionContainingPoint(IntVec3(3, 1000, 1000)), nullptr);
    EXPECT_EQ(world.GetRegionContainingPoint(IntVec3(3, 0, 1010)), cave());

    // Spheres are given in world coordinates; touching counts.
    mem::vector<Region*> inSphere;
    // A radius of zero on the shared face still touches both boxes.
    world.GetRegionsInSphere(inSphere, Sphere(Vec3(50, 0, 0), 0.0f));
    EXPECT_EQ(inSphere, (mem::vector<Region*>{west(), east()}));
    inSphere.clear();
    world.GetRegionsInSphere(inSphere, Sphere(Vec3(0, 0, 1000), 1.0f));
    EXPECT_EQ(inSphere, (mem::vector<Region*>{cave()}));
}

// Through the region grid the queries decide the same regions, now in region-address order; a
// point on a face two regions share goes to the one first in that order.
TEST_F(WorldQueries, TheRegionGridNarrowsRegionQueriesToTheSameRegions)
{
    // The fixture does not build the grid, so the other tests run on the plain region list and
    // this one repeats their questions through the grid.
    world.CreateWorldGrid();
    ASSERT_NE(world.GetRegionGrid(), nullptr);
    // The order of addresses depends on the allocator, so expected lists cannot be written down in
    // order. They are taken by value and sorted the way the grid delivers them.
    const auto byAddress = [](mem::vector<Region*> regions)
    {
        std::sort(regions.begin(), regions.end());
        return regions;
    };

    struct Case
    {
        const char* what;
        Vec3 centre, half;
        mem::vector<Region*> expected;
    };
    const Case cases[] = {
        {"inside west", {0, 0, 0}, {1, 1, 1}, {west()}},
        {"across the shared face", {52, 0, 0}, {5, 5, 5}, {west(), east()}},
        {"touching west's face from east", {55, 0, 0}, {5, 5, 5}, {west(), east()}},
        {"the cave", {0, 0, 1000}, {1, 1, 1}, {cave()}},
        {"nowhere", {500, 0, 0}, {1, 1, 1}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mem::vector<Region*> inBox;
        world.GetRegionsInBox(inBox, west(), ABBox(c.centre, c.half));
        EXPECT_EQ(inBox, byAddress(c.expected));
        mem::vector<Region*> inSphere;
        // The radius is the box's half extent, so the sphere reaches as far along x as the box
        // does: 55 - 5 = 50 still touches west.
        world.GetRegionsInSphere(inSphere, Sphere(c.centre, c.half.x));
        EXPECT_EQ(inSphere, byAddress(c.expected));
        mem::vector<Region*> inView;
        world.GetRegionsInFrustum(inView, west(), BoxFrustum(c.centre, c.half), false);
        EXPECT_EQ(inView, byAddress(c.expected));
    }

    // Both regions hold this point. Through the grid the lower address wins, where the plain list
    // gave west for its lower index.
    EXPECT_EQ(world.GetRegionContainingPoint(west(), Vec3(50, 0, 0)), std::min(west(), east()));
    EXPECT_EQ(world.GetRegionContainingPoint(west(), Vec3(50.5f, 0, 0)), east());
    EXPECT_EQ(world.GetRegionContainingPoint(east(), Vec3(0, 50, 0)), east());
    EXPECT_EQ(world.GetRegionContainingPoint(west(), Vec3(0, 0, 1000)), cave());
    EXPECT_EQ(world.GetRegionContainingPoint(west(), Vec3(0, 900, 0)), nullptr);
    EXPECT_EQ(world.GetRegionContainingXZ(west(), 120, 0), east());
    // Without an origin the point has no place on the grid: each region's own zero, as before.
    EXPECT_EQ(world.GetRegionContainingPoint(nullptr, Vec3(500, 0, 0)), west());
}

TEST_F(WorldQueries, RegionFrustumQueries)
{
    struct Case
    {
        const char* what;
        Frustum frustum;
        bool connectedOnly;
        mem::vector<Region*> expected;
    };
    // The fourth and fifth cases ask for connected regions only. A portal pair does not make two
    // regions neighbours, so the cave stays out even when the view covers nothing else.
    const Case cases[] = {
        // The view lies wholly inside west: it touches none of west's faces, yet west holds it.
        {"a small view inside west", BoxFrustum(Vec3(1, 1, 1), Vec3(2, 2, 2)), false, {west()}},
        {"across the shared face", BoxFrustum(Vec3(50, 0, 0), Vec3(10, 10, 10)), false, {west(), east()}},
        {"the cave", BoxFrustum(Vec3(0, 0, 1000), Vec3(5, 5, 5)), false, {cave()}},
        {"the cave is no neighbour of west", BoxFrustum(Vec3(0, 0, 1000), Vec3(5, 5, 5)), true, {}},
        {"east is", BoxFrustum(Vec3(100, 0, 0), Vec3(5, 5, 5)), true, {east()}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mem::vector<Region*> found;
        world.GetRegionsInFrustum(found, west(), c.frustum, c.connectedOnly);
        EXPECT_EQ(found, c.expected);
    }
    mem::vector<Region*> none;
    world.GetRegionsInFrustum(none, nullptr, BoxFrustum(Vec3(), Vec3(5, 5, 5)), false);
    EXPECT_TRUE(none.empty());

    // Loaded regions, optionally only the origin and its neighbours.
    const Frustum everything = BoxFrustum(Vec3(0, 0, 500), Vec3(600, 600, 600));
    mem::vector<const Region*> loaded;
    world.GetLoadedRegionsInFrustum(loaded, west(), everything, false);
    EXPECT_EQ(loaded, (mem::vector<const Region*>{west(), east(), cave()}));
    loaded.clear();
    world.GetLoadedRegionsInFrustum(loaded, west(), everything, true);
    // The view covers the cave as well, reaching z = 1100, but the cave is neither the origin nor
    // a neighbour of it.
    EXPECT_EQ(loaded, (mem::vector<const Region*>{west(), east()}));
}

// ---- Entities ------------------------------------------------------------------------------

TEST_F(WorldQueries, SphereAndBoxQueriesGatherAcrossRegionsAndFilterByListType)
{
    ProbeEntity* home = Place(west(), Vec3(10, 0, 0));
    ProbeEntity* across = Place(east(), Vec3(-45, -10, 0)); // (55, 0, 0) in west's frame
    ProbeEntity* deep = Place(cave(), Vec3(0, 0, 0));
    auto* fresh =
        static_cast<ProbeEntity*>(kit.manager->CreateObjectFromFile<ProbeEntity>("records/probe.dbr"));
    east()->GetLevelPtr()->AddEntity(fresh, CoordsAt(Vec3(-44, -10, 0))); // no first update

    struct Case
    {
        const char* what;
        Sphere sphere;
        EntityListType type;
        std::vector<Entity*> expected;
    };
    // The first sphere covers x from 4 to 56 in west's frame. `home` lies at 10, `across` at 55,
    // and `fresh` at -44 + 100 = 56, so its box from 55.5 to 56.5 is partly inside. In the last
    // two cases the probe's box ends at z = 0.5: a sphere at 1.5 with radius 1 just reaches it,
    // one at 1.51 stops at 0.51.
    const Case cases[] = {
        {"west and east", {{30, 0, 0}, 26}, kEntityListAll, {home, fresh, across}},
        {"only entities that had their first update",
         {{30, 0, 0}, 26},
         kEntityListInitialized,
         {home, across}},
        {"only level entities", {{30, 0, 0}, 26}, kEntityListLevelOnly, {}},
        {"the cave through its offset", {{0, 0, 1000}, 1}, kEntityListAll, {deep}},
        {"touching the box counts", {{10, 0, 1.5f}, 1}, kEntityListAll, {home}},
        {"just apart", {{10, 0, 1.51f}, 1}, kEntityListAll, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mem::vector<Entity*> found;
        world.GetEntitiesInSphere(found, west(), c.sphere, false, c.type);
        // The order of the result is not part of this check, so both lists are sorted by address
        // before they are compared.
        std::sort(found.begin(), found.end());
        std::vector<Entity*> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(std::vector<Entity*>(found.begin(), found.end()), expected);
    }

    // The box query appends after what the vector held.
    mem::vector<Entity*> inBox{nullptr};
    // The box covers x from 54.6 to 55.4 and so stops short of `fresh`, whose box starts at 55.5.
    world.GetEntitiesInBox(inBox, ABBox(Vec3(55, 0, 0), Vec3(0.4f, 0.4f, 0.4f)), west(), false, false,
                           kEntityListAll);
    EXPECT_EQ(inBox, (mem::vector<Entity*>{nullptr, across}));
    mem::vector<Entity*> nothing;
    world.GetEntitiesInBox(nothing, ABBox(Vec3(55, 0, 0), Vec3(1, 1, 1)), nullptr, true, false,
                           kEntityListAll);
    world.GetEntitiesInSphere(nothing, nullptr, Sphere(Vec3(), 1000), false, kEntityListAll);
    EXPECT_TRUE(nothing.empty());

    mem::vector<Entity*> all;
    // `fresh` had no first update, which leaves home, across and deep.
    world.GetEntities(all, kEntityListInitialized);
    EXPECT_EQ(all.size(), 3u);
}

TEST_F(WorldQueries, BoxQueryTakesLevelsStillInPostLoadOnlyWhenForced)
{
    // A fourth region whose level has not finished its post-load.
    world.AddRegion("late", IntVec3(0, 0, -1000), ABBox(Vec3(), Vec3(20, 20, 20)), RegionId());
    // The region is added after the fixture's three, so it has index 3. The fixture's destructor
    // walks all regions and cleans this one up as well.
    Region* late = world.GetRegion(3);
    // No PostLoad is called on this level, and that is the whole difference from the fixture's
    // regions.
    Level* level = new Level(late);
    level->NewSpace(Vec2(20.0f, 20.0f));
    late->SetLevel(level);
    late->SetBoundingBox(ABBox(Vec3(), Vec3(20, 20, 20)));
    ASSERT_FALSE(late->IsLevelLoaded());
    auto* waiting =
        static_cast<ProbeEntity*>(kit.manager->CreateObjectFromFile<ProbeEntity>("records/probe.dbr"));
    level->AddEntity(waiting, Coords::Identity());

    // Given in west's frame. West's offset is zero, so z = -1000 is the origin of the late region,
    // where the entity stands.
    const ABBox box(Vec3(0, 0, -1000), Vec3(1, 1, 1));
    mem::vector<Entity*> found;
    world.GetEntitiesInBox(found, box, west(), false, false, kEntityListAll);
    EXPECT_TRUE(found.empty());
    // The first flag forces levels that are still in post-load; the call above differs in nothing
    // else.
    world.GetEntitiesInBox(found, box, west(), true, false, kEntityListAll);
    EXPECT_EQ(found, (mem::vector<Entity*>{waiting}));
}

TEST_F(WorldQueries, ConeSelectsByAngleAndOrdersNearestTheAxisFirst)
{
    // The probe's box spans y from 0 to 1, so its lower face lies on the axis y = 0. That is what
    // lets a cone of zero angle keep it.
    ProbeEntity* onAxis = Place(west(), Vec3(10, 0.5f, 0));
    ProbeEntity* aside = Place(west(), Vec3(10, 0.5f, 5));   // about 27 degrees off the axis
    ProbeEntity* wide = Place(west(), Vec3(10, 0.5f, 12));   // about 50 degrees
    ProbeEntity* behind = Place(west(), Vec3(-10, 0.5f, 0)); // straight back
    ProbeEntity* anchored = Place(west(), Vec3(12, 0.5f, 0));
    // This probe is within range and close to the axis, but being static it appears in none of the
    // expected lists.
    anchored->isStatic = true;
    ProbeEntity* across = Place(east(), Vec3(-88, -9.5f, 0)); // (12, 0.5, 0) of west, beyond range
    (void)across;

    const float pi = std::numbers::pi_v<float>;
    struct Case
    {
        const char* what;
        float angle;
        std::vector<Entity*> expected;
    };
    // The angle is the full opening, half of it to each side. A right angle reaches 45 degrees off
    // the axis, which takes in `aside` at 27 and leaves out `wide` at 50. At 1.5 pi the cone
    // reaches 135 degrees, so only what lies straight back is dropped.
    const Case cases[] = {
        {"a zero angle keeps what straddles the axis", 0.0f, {onAxis}},
        {"a right angle", pi / 2, {onAxis, aside}},
        {"a wide cone", 2.0f * pi / 3, {onAxis, aside, wide}},
        {"wider than a half space drops only what lies deep behind", 1.5f * pi, {onAxis, aside, wide}},
        {"a full turn keeps everything gathered", 2.0f * pi, {onAxis, aside, wide, behind}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The vector starts with an entity that is not expected back: unlike the box query, the
        // cone replaces what the vector held.
        mem::vector<Entity*> found{anchored};
        world.GetEntitiesInCone(found, WorldVec3(west(), Vec3(0, 0, 0)), Vec3(1, 0, 0), c.angle, 15.0f, false,
                                kEntityListAll);
        // Compared without sorting, because the order by angle from the axis is part of the
        // result. `wide` has its centre 15.6 away but the near edge of its box at about 14.9, so
        // it still falls within the range of 15.
        EXPECT_EQ(std::vector<Entity*>(found.begin(), found.end()), c.expected);
    }
    // An apex without a region also empties the vector and does not leave the old entry in it.
    mem::vector<Entity*> lost{onAxis};
    world.GetEntitiesInCone(lost, WorldVec3(), Vec3(1, 0, 0), pi, 15.0f, false, kEntityListAll);
    EXPECT_TRUE(lost.empty());
}

TEST_F(WorldQueries, FrustumQueryLooksThroughPortalsIntoThePartnerRegion)
{
    ProbeEntity* home = Place(west(), Vec3(0, 1, 20));
    ProbeEntity* beyond = Place(cave(), Vec3(0, 1, -5)); // (0, 1, 50) seen from west
    ProbeEntity* aside = Place(cave(), Vec3(15, 1, 15)); // outside the carried view
    (void)aside;
    // A narrow view along +z through west's opening.
    const WorldFrustum view(west(), BoxFrustum(Vec3(0, 2, 30), Vec3(1.5f, 1.5f, 30)));

    struct Case
    {
        const char* what;
        bool throughPortals;
        bool neighboursOnly;
        bool closed;
        std::vector<Entity*> expected;
    };
    // The view spans x from -1.5 to 1.5 and y from 0.5 to 3.5, so it fits through the 4 x 4
    // opening at z = 40 and goes on to z = 60. `beyond` appears at -5 + 55 = 50 and is in view;
    // `aside` would be at x = 15 and is not.
    const Case cases[] = {
        {"through the portal", true, false, false, {home, beyond}},
        {"not through portals", false, false, false, {home}},
        {"neighbours only never looks through", true, true, false, {home}},
        {"a closed portal is not looked through", true, false, true, {home}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        westPortal->SetIsOpen(!c.closed);
        mem::vector<Entity*> found;
        world.GetEntitiesInFrustum(found, view, false, kEntityListAll, c.neighboursOnly, c.throughPortals);
        EXPECT_EQ(std::vector<Entity*>(found.begin(), found.end()), c.expected);
    }
    // The last case left the portal closed; the checks below need it open.
    westPortal->SetIsOpen(true);

    // The region's own form goes through the world.
    mem::vector<Entity*> found;
    west()->GetEntitiesInFrustum(found, view.frustum, false, kEntityListAll, true);
    EXPECT_EQ(found, (mem::vector<Entity*>{home, beyond}));

    // With the loaded-only list type, a partner whose level has not finished loading is skipped.
    found.clear();
    // This level gets no PostLoad, so the cave no longer counts as loaded once it is set.
    Level* pending = new Level(cave());
    pending->NewSpace(Vec2(20.0f, 20.0f));
    cave()->SetLevel(pending); // a new level: a new id, so re-join the pair
    cave()->SetBoundingBox(ABBox(Vec3(), Vec3(20, 20, 20)));
    westPortal->SetConnectedRegionId(cave()->GetId());
    world.GetEntitiesInFrustum(found, view, false, kEntityListLoadedOnly, false, true);
    EXPECT_EQ(found, (mem::vector<Entity*>{home}));
}

TEST(WorldPortalCycle, FrustumQueryEndsOnARingOfThreeRegions)
{
    DatabaseWriter writer;
    EntityWorld kit(QueryRecords(writer));
    World world;
    const char* const names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i)
    {
        // The regions lie 1000 apart with a half size of 20, so no view of this size reaches from
        // one to the next except through portals.
        world.AddRegion(names[i], IntVec3(0, 0, 1000 * i), ABBox(Vec3(), Vec3(20, 20, 20)), RegionId());
        Level* level = new Level(world.GetRegion(i));
        level->NewSpace(Vec2(20.0f, 20.0f));
        level->PostLoad(false);
        world.GetRegion(i)->SetLevel(level);
        world.GetRegion(i)->SetBoundingBox(ABBox(Vec3(), Vec3(20, 20, 20)));
    }
    // Every region has two openings at its origin, each joined to one of the other two: a view
    // symmetric under the half turn about Y maps onto itself through every pair.
    const mem::vector<Triangle> big = {Triangle(Vec3(-8, -8, 0), Vec3(8, -8, 0), Vec3(0, 8, 0))};
    Portal* portals[3][2];
    for (int i = 0; i < 3; ++i)
    {
        for (int k = 0; k < 2; ++k)
        {
            portals[i][k] = world.GetRegion(i)->CreatePortal();
            portals[i][k]->SetTriangles(big);
            // The opening's foot is at y = -8. With the choke point there the view would shift at
            // each pass, so it is placed at the origin.
            portals[i][k]->SetLocalChokePoint(Coords());
        }
    }
    // The pairs close a ring: region 0 to 1, 1 to 2 and 2 back to 0. Each pair is set from both
    // sides. A walk that did not limit itself could go round without end.
    portals[0][0]->SetConnectedPortal(portals[1][1]);
    portals[1][1]->SetConnectedPortal(portals[0][0]);
    portals[1][0]->SetConnectedPortal(portals[2][1]);
    portals[2][1]->SetConnectedPortal(portals[1][0]);
    portals[2][0]->SetConnectedPortal(portals[0][1]);
    portals[0][1]->SetConnectedPortal(portals[2][0]);
    std::vector<ProbeEntity*> entities;
    for (int i = 0; i < 3; ++i)
    {
        auto* entity =
            static_cast<ProbeEntity*>(kit.manager->CreateObjectFromFile<ProbeEntity>("records/probe.dbr"));
        // The half turn takes z = 1 to z = -1, and the view reaches 3 units to both sides, so it
        // holds the entity however often it was carried through.
        ASSERT_TRUE(world.AddEntity(entity, WorldCoords(world.GetRegion(i), CoordsAt(Vec3(0, 0, 1))), false));
        entities.push_back(entity);
    }

    mem::vector<Entity*> found;
    world.GetEntitiesInFrustum(found, WorldFrustum(world.GetRegion(0), BoxFrustum(Vec3(), Vec3(3, 3, 3))),
                               false, kEntityListAll, false, true);
    // Each entity has to be present, but it may be found more than once, since a region can be
    // entered by more than one way.
    for (ProbeEntity* entity : entities)
    {
        EXPECT_NE(std::find(found.begin(), found.end(), entity), found.end());
    }
    // The walk is bounded: each step of the ring adds a region's entity once.
    EXPECT_LE(found.size(), 64u);

    // There is no fixture here, so the entities are taken off their levels and the portals
    // destroyed by hand before the world and the kit go out of scope.
    for (int i = 0; i < 3; ++i)
    {
        world.GetRegion(i)->GetLevelPtr()->RemoveEntity(entities[size_t(i)], false);
        for (Portal* portal : portals[i])
        {
            world.GetRegion(i)->DestroyPortal(portal);
        }
    }
}

// ---- Rays ----------------------------------------------------------------------------------

TEST_F(WorldQueries, PicksTakeTheFirstRegionWhileIntersectionsTakeTheNearestHit)
{
    ProbeEntity* far = Place(west(), Vec3(10, 10, 0));
    ProbeEntity* near = Place(east(), Vec3(-45, 0, 0)); // (55, 10, 0) of west
    // From east of both along -x, in west's frame: east's entity is nearer.
    const WorldRay ray(WorldVec3(west(), Vec3(140, 10, 0)), Vec3(-1, 0, 0));

    // A pick stops at the first region in the list that has a hit, even if a later region holds
    // something nearer: `far` is 129.5 away and `near` 84.5.
    EXPECT_EQ(world.PickEntity(ray), far) << "west is first in the loaded list";
    WorldIntersection hit;
    world.GetIntersection(ray, hit, kNoPhysicsSurface, false, kInfinity, false);
    EXPECT_EQ(hit.entity, near);
    // `near` stands at x = 55 of west and its box ends at 55.5, so the ray from 140 travels 84.5.
    // In east's frame the same point is 55.5 - 100 = -44.5.
    EXPECT_NEAR(hit.distance, 84.5f, 1e-3f);
    EXPECT_EQ(hit.point.GetRegion(), east());
    ExpectNear(hit.point.position, Vec3(-44.5f, 0, 0));
    // Without entities nothing is hit; beyond the limit neither.
    world.GetIntersection(ray, hit, kNoPhysicsSurface, true, kInfinity, false);
    // `hit` still held the 84.5 from before, so this shows that GetIntersection starts its answer
    // afresh.
    EXPECT_EQ(hit.distance, kInfinity);
    EXPECT_EQ(hit.entity, nullptr);
    // The limit of 80 lies just short of the nearest hit at 84.5.
    world.GetIntersection(ray, hit, kNoPhysicsSurface, false, 80.0f, false);
    EXPECT_EQ(hit.entity, nullptr);

    mem::vector<Entity*> all;
    world.PickEntities(ray, all);
    std::sort(all.begin(), all.end());
    mem::vector<Entity*> both{far, near};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(all, both);

    // A ray without region answers nothing (or a clear line of sight).
    const WorldRay lost(WorldVec3(nullptr, Vec3(140, 10, 0)), Vec3(-1, 0, 0));
    mem::vector<Entity*> none;
    world.GetAllIntersections(lost, none, false, kInfinity);
    world.GetEntitiesAroundRay(lost, none, false, kInfinity, 1.0f);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(world.CheckLOS(lost, kInfinity));
    // Around the ray: the margin reaches an entity 1.2 off the line.
    ProbeEntity* offLine = Place(west(), Vec3(0, 11.2f, 0));
    // The line runs at y = 10. The probe's centre is 1.2 above it, more than the margin of 1, but
    // its box starts at 10.7 and so lies within reach.
    world.GetEntitiesAroundRay(ray, none, false, kInfinity, 1.0f);
    EXPECT_NE(std::find(none.begin(), none.end(), offLine), none.end());
}

TEST_F(WorldQueries, FloorTerrainHeightAndPickRegion)
{
    // East's terrain spans x and z from 0 to 40 of east's frame at height 0: y = 10 in west's.
    struct HeightCase
    {
        const char* what;
        Region* origin;
        float x, z;
        float expected;
    };
    // There are two different answers for "no ground": -kInfinity where a region was found but has
    // no terrain, and kNoTerrainHeight where no region was found or no origin given. In the first
    // case 0 in east's frame becomes 10 in west's, by the offset.
    const HeightCase heights[] = {
        {"east's ground seen from west", west(), 120, 20, 10.0f},
        {"east's ground in its own frame", east(), 20, 20, 0.0f},
        {"only regions without ground", west(), 0, 0, -kInfinity},
        {"no region there", west(), 500, 500, World::kNoTerrainHeight},
        {"no origin", nullptr, 0, 0, World::kNoTerrainHeight},
    };
    for (const HeightCase& c : heights)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(world.GetHighestTerrainHeight(c.origin, c.x, c.z), c.expected);
    }

    struct FloorCase
    {
        const char* what;
        WorldVec3 point;
        bool found;
        Vec3 after;
    };
    // When no floor is found the point has to stay as it was, so the last three cases expect their
    // own input back. The fourth lies inside east's box, but the terrain starts at x = 0.
    const FloorCase floors[] = {
        {"just above the ground", {east(), {20, 1, 20}}, true, {20, 0, 20}},
        {"high above: no limit below the start", {east(), {20, 30, 20}}, true, {20, 0, 20}},
        {"a little under the ground", {east(), {20, -1, 20}}, true, {20, 0, 20}},
        {"past the terrain's edge", {east(), {-20, 1, 20}}, false, {-20, 1, 20}},
        {"a region without ground", {west(), {0, 1, 0}}, false, {0, 1, 0}},
        {"no region", {nullptr, {20, 1, 20}}, false, {20, 1, 20}},
    };
    for (const FloorCase& c : floors)
    {
        SCOPED_TRACE(c.what);
        // PutOnFloor changes its argument, so each form works on a copy of the case.
        WorldVec3 p = c.point;
        EXPECT_EQ(world.PutOnFloor(p), c.found);
        EXPECT_EQ(p.GetRegion(), c.point.GetRegion());
        ExpectNear(p.position, c.after);
        // The value's own form reaches the world.
        WorldVec3 q = c.point;
        EXPECT_EQ(q.PutOnFloor(), c.found);
        ExpectNear(q.position, c.after);
    }

    // The height comes back in the frame of the point asked about: the same ground is 10 for west
    // and 0 for east.
    EXPECT_FLOAT_EQ(world.GetNearestFloorHeight(WorldVec3(west(), Vec3(120, 11, 20))), 10.0f);
    EXPECT_FLOAT_EQ(world.GetNearestFloorHeight(WorldVec3(east(), Vec3(20, 2, 20))), 0.0f);
    EXPECT_EQ(world.GetNearestFloorHeight(WorldVec3(west(), Vec3(0, 0, 0))), -kInfinity);

    // The result is a region index. A ray that meets no terrain gives -1, although this second one
    // starts inside west's box.
    EXPECT_EQ(world.PickRegion(WorldRay(WorldVec3(west(), Vec3(120, 40, 20)), Vec3(0, -1, 0))), 1);
    EXPECT_EQ(world.PickRegion(WorldRay(WorldVec3(west(), Vec3(0, 40, 0)), Vec3(0, -1, 0))), -1);
}

TEST_F(WorldQueries, CollisionGeometryComesBackInTheOriginsFrame)
{
    // One cell of east's terrain, asked from west: the triangles come back moved by (100, 10, 0).
    const ABBox cell(Vec3(120.5f, 10, 20.5f), Vec3(0.5f, 1, 0.5f));
    mem::vector<GeometryBus::SimpleFace> faces;
    world.GeometryBusStop(cell, faces, west(), true);
    // One cell is two triangles. The box ends exactly on the cell's borders, x from 120 to 121 and
    // z from 20 to 21, and neighbouring cells that only share a border are not returned.
    ASSERT_EQ(faces.size(), 2u);
    for (const GeometryBus::SimpleFace& face : faces)
    {
        for (const Vec3& corner : face.corners)
        {
            EXPECT_TRUE(corner.x == 120 || corner.x == 121);
            EXPECT_TRUE(corner.z == 20 || corner.z == 21);
            // The ground is at 0 + 10 in west's frame, and the faces are raised by another 0.01.
            EXPECT_NEAR(corner.y, 10.01f, 1e-4f) << "lifted off the ground";
        }
    }

    mem::vector<GeometryBusAdvanced::Vertex> vertices(1); // indices follow what the list held
    mem::vector<GeometryBusAdvanced::Face> indexed;
    world.GeometryBusStop(west(), cell, vertices, indexed, true, 0.5f);
    ASSERT_EQ(indexed.size(), 2u);
    EXPECT_EQ(vertices.size(), 5u) << "the cell's four samples, each once";
    for (const GeometryBusAdvanced::Face& face : indexed)
    {
        for (uint16_t index : face.indices)
        {
            // Index 0 belongs to the vertex that was in the list before the call, so the new faces
            // use 1 to 4.
            ASSERT_GE(index, 1u);
            ASSERT_LT(index, 5u);
            EXPECT_NEAR(vertices[index].position.y, 10.01f, 1e-4f);
            ExpectNear(vertices[index].normal, Vec3(0, 1, 0));
        }
    }

    // West has no ground; a box past every region reaches nothing.
    faces.clear();
    // `faces` is shared by both calls, so one check covers a region without ground and a place
    // without region.
    world.GeometryBusStop(ABBox(Vec3(0, 0, 0), Vec3(5, 5, 5)), faces, west(), true);
    world.GeometryBusStop(ABBox(Vec3(900, 0, 0), Vec3(5, 5, 5)), faces, west(), true);
    EXPECT_TRUE(faces.empty());
}

// ---- Effects -------------------------------------------------------------------------------

TEST_F(WorldQueries, LineDisturbancesFollowTheSegmentOneUnitApart)
{
    struct Case
    {
        const char* what;
        WorldVec3 from, to;
        std::vector<Vec3> points;
    };
    // The whole part of the length gives the number of points: 3.7 gives three, at 0, 1 and 2, and
    // 0.5 gives none. The end point itself gets no disturbance.
    const Case cases[] = {
        {"a point", {west(), {1, 0, 0}}, {west(), {1, 0, 0}}, {}},
        {"half a unit", {west(), {1, 0, 0}}, {west(), {1.5f, 0, 0}}, {}},
        {"3.7 units: three", {west(), {0, 0, 0}}, {west(), {3.7f, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
        {"an end without region", {west(), {0, 0, 0}}, {nullptr, {3.7f, 0, 0}}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Requests pile up in the world until they are cleared, so each case starts from an empty
        // list.
        world.ClearPendingRequests();
        world.CreateLineDisturbance(c.from, c.to, 2.0f, kSplashSmall);
        const auto& made = world.GetPendingDisturbances();
        ASSERT_EQ(made.size(), c.points.size());
        for (size_t i = 0; i < made.size(); ++i)
        {
            ExpectNear(made[i].position.position, c.points[i]);
            // The radius is 1 whatever is passed in; the 2.0 of the call is the strength.
            EXPECT_EQ(made[i].radius, 1.0f);
            EXPECT_EQ(made[i].strength, 2.0f);
            EXPECT_EQ(made[i].splash, kSplashSmall);
        }
    }
}

TEST_F(WorldQueries, DecalsWaitForDetailObjectsAndAPostLoadedLevel)
{
    DecalType type;
    const WorldCoords at(west(), CoordsAt(Vec3(1, 0, 1)));
    Options* options = log.GetOptions();
    ASSERT_NE(options, nullptr);

    options->SetBool(Options::kDetailObjects, false);
    world.PlaceDecal(at, &type, 0);
    // With detail objects off, the level's decal set receives nothing.
    EXPECT_EQ(west()->GetLevelPtr()->GetDecalSet().GetCount(), 0);

    options->SetBool(Options::kDetailObjects, true);
    world.PlaceDecal(at, &type, 0);
    EXPECT_EQ(west()->GetLevelPtr()->GetDecalSet().GetCount(), 1);
    world.PlaceDecal(WorldCoords(), &type, 0);
    // The two are the request made with detail objects off, which was kept although no decal was
    // placed, and the one made with them on.
    EXPECT_EQ(world.GetPendingDecals().size(), 2u) << "the request without region is not kept";

    // On the ground: dropped onto east's terrain first.
    world.PlaceDecalOnGround(WorldCoords(east(), CoordsAt(Vec3(20, 1.5f, 20))), &type, 0);
    EXPECT_EQ(east()->GetLevelPtr()->GetDecalSet().GetCount(), 1);
    // The request was made at y = 1.5 and is stored at y = 0, so the drop happens before the
    // request is kept.
    ExpectNear(world.GetPendingDecals().back().coords.origin.position, Vec3(20, 0, 20));
}

// ---- Portals -------------------------------------------------------------------------------

TEST_F(WorldQueries, PortalPairCarriesPointsDirectionsRaysAndFrusta)
{
    EXPECT_EQ(westPortal->GetConnectedRegion(), cave());
    EXPECT_EQ(westPortal->GetConnectedPortal(), cavePortal);
    EXPECT_EQ(cave()->GetPortal(cavePortal->GetId()), cavePortal);
    // Looking a portal up by id searches the region's own portals and no others.
    EXPECT_EQ(cave()->GetPortal(westPortal->GetId()), nullptr);

    Coords through;
    Region* far = nullptr;
    // The carried position is worked out relative to the portals. (1, 2, 45) is (-1, 2, -5) in the
    // frame of west's portal, that is 5 behind it. A half turn gives (1, 2, 5), and the cave's
    // portal at z = -15 puts that at (1, 2, -10).
    ASSERT_TRUE(westPortal->GetFrontToBackCoords(through, far));
    EXPECT_EQ(far, cave());
    ExpectNear(through.TransformPoint(Vec3(1, 2, 45)), Vec3(1, 2, -10), "a point");
    ExpectNear(through.TransformVector(Vec3(0, 0, 1)), Vec3(0, 0, 1),
               "into west's opening, out of the cave's");
    // A ray is its origin and direction carried.
    const Ray ray(Vec3(1, 1, 30), Vec3(0, 0, 1));
    const Ray carried(through.TransformPoint(ray.origin), through.TransformVector(ray.direction));
    // The transform turns and moves but does not scale, so 20 units along the carried ray is the
    // same place as 20 units along the first one, carried.
    ExpectNear(carried.GetPoint(20.0f), through.TransformPoint(ray.GetPoint(20.0f)), "a ray");
    // A frustum keeps holding the same points.
    Frustum frustum = BoxFrustum(Vec3(0, 2, 45), Vec3(1, 1, 1));
    frustum.Transform(through);
    EXPECT_TRUE(frustum.ContainsPoint(Vec3(0, 2, -10)));
    // After the transform the frustum belongs to the cave's frame, so the point that was its
    // middle in west is outside now.
    EXPECT_FALSE(frustum.ContainsPoint(Vec3(0, 2, 45)));
    // Back again: the inverse.
    ASSERT_TRUE(westPortal->GetBackToFrontCoords(through, far));
    ExpectNear(through.TransformPoint(Vec3(1, 2, -10)), Vec3(1, 2, 45));

    // The choke point is the foot of the opening, in its region.
    const WorldCoords choke = westPortal->GetChokePoint();
    EXPECT_EQ(choke.GetRegion(), west());
    ExpectNear(choke.origin.position, Vec3(0, 0, 40));
    ExpectNear(choke.zAxis, Vec3(0, 0, -1));
    // Frusta meet the opening's box.
    EXPECT_TRUE(westPortal->TestIntersection(BoxFrustum(Vec3(0, 2, 40), Vec3(1, 1, 1))));
    // This box ends at z = 31 and so does not reach the opening's plane at z = 40.
    EXPECT_FALSE(westPortal->TestIntersection(BoxFrustum(Vec3(0, 2, 30), Vec3(1, 1, 1))));
}

TEST_F(WorldQueries, MissingPartnersGiveNoTransform)
{
    struct Case
    {
        const char* what;
        RegionId region;
        UniqueId portal;
    };
    // In the third case both ids are real, but the portal is looked up in the region that was
    // named, and west has no portal with the cave's id.
    const Case cases[] = {
        {"no partner region", RegionId(), cavePortal->GetId()},
        {"an unknown partner portal", cave()->GetId(), UniqueId(1, 2, 3, 4)},
        {"the partner's id names a portal of another region", west()->GetId(), cavePortal->GetId()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        westPortal->SetConnectedRegionId(c.region);
        westPortal->SetConnectedPortalId(c.portal);
        Coords through;
        Region* far = nullptr;
        EXPECT_FALSE(westPortal->GetFrontToBackCoords(through, far));
        EXPECT_FALSE(westPortal->GetBackToFrontCoords(through, far));
        // On failure the output region stays null, so a caller cannot pick up a region that does
        // not belong to a transform.
        EXPECT_EQ(far, nullptr);
        EXPECT_EQ(westPortal->GetConnectedPortal(), nullptr);
    }
    // Without a partner nothing is seen through the opening either.
    ProbeEntity* beyond = Place(cave(), Vec3(0, 1, -5));
    (void)beyond;
    // The loop's last case is still in force, so westPortal is open but has no partner.
    mem::vector<Entity*> found;
    world.GetEntitiesInFrustum(found, WorldFrustum(west(), BoxFrustum(Vec3(0, 2, 30), Vec3(1.5f, 1.5f, 30))),
                               false, kEntityListAll, false, true);
    EXPECT_TRUE(found.empty());
}

TEST_F(WorldQueries, DistancesAndDirectionsTakeTheShorterWayThroughPortals)
{
    const WorldVec3 inWest(west(), Vec3(0, 1, 35));
    const WorldVec3 inCave(cave(), Vec3(0, 1, -15)); // at the cave's opening: 5 away through it
    EXPECT_FLOAT_EQ(World::GetDistanceSquared(inWest, inCave), 25.0f);
    // By the offsets alone the cave's point would lie at z = 985 of west, 950 away. Through the
    // pair it lies at z = 40, and 40 - 35 = 5.
    EXPECT_FLOAT_EQ(World::GetDistance(inWest, inCave), 5.0f);
    // The direction keeps its length and is not a unit vector; it is expressed in the frame of the
    // first point.
    ExpectNear(World::GetDirection(inWest, inCave), Vec3(0, 0, 5));
    // With the opening far off, the offsets are shorter.
    const WorldVec3 nearWest(east(), Vec3(-45, -10, 0));
    // East's (-45, -10, 0) is (55, 0, 0) in west's frame, 5 from the start. West's opening is
    // about 64 away, so the way through it cannot be shorter.
    EXPECT_FLOAT_EQ(World::GetDistanceSquared(WorldVec3(west(), Vec3(50, 0, 0)), nearWest), 25.0f);
    ExpectNear(World::GetDirection(WorldVec3(west(), Vec3(50, 0, 0)), nearWest), Vec3(5, 0, 0));
    // In one region, and without region.
    EXPECT_FLOAT_EQ(World::GetDistanceSquared(inWest, WorldVec3(west(), Vec3(3, 5, 35))), 25.0f);
    EXPECT_EQ(World::GetDistanceSquared(inWest, WorldVec3(nullptr, Vec3())), kInfinity);
    EXPECT_EQ(World::GetDistanceSquared(WorldVec3(), inWest), kInfinity);
    // If one side has no region, the offsets are left out and the positions are simply subtracted:
    // (0, 1, -15) - (1, 1, 1).
    ExpectNear(World::GetDirection(WorldVec3(nullptr, Vec3(1, 1, 1)), inCave), Vec3(-1, 0, -16));
}

TEST_F(WorldQueries, TracingFindsTheNearestPortalBelowTheStartDistance)
{
    // A second opening nearer along the same line, and a closed one nearer still.
    Portal* nearer = west()->CreatePortal();
    nearer->SetCoords(Coords(Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1), Vec3(0, 0, 30)));
    nearer->SetTriangles(kOpening);
    Portal* closed = west()->CreatePortal();
    closed->SetCoords(Coords(Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1), Vec3(0, 0, 25)));
    closed->SetTriangles(kOpening);
    // The closed opening at 25 is the nearest on the line. It has to be passed over, or the trace
    // would stop there and not at 30.
    closed->SetIsOpen(false);

    const WorldRay ray(WorldVec3(west(), Vec3(0, 1, 0)), Vec3(0, 0, 1));
    float distance = 0.0f;
    // `distance` goes in as 0 and comes back as 30, so the value passed in does not limit the
    // search.
    EXPECT_EQ(world.TraceRayAgainstPortals(ray, distance, false), nearer);
    EXPECT_FLOAT_EQ(distance, 30.0f);
    // Facing: from beyond the openings looking back, only when facing is ignored.
    const WorldRay back(WorldVec3(west(), Vec3(0, 1, 45)), Vec3(0, 0, -1));
    EXPECT_EQ(world.TraceRayAgainstPortals(back, distance, false), nullptr);
    EXPECT_EQ(distance, kInfinity);
    // Seen from z = 45, westPortal at 40 is the first opening on the way back, ahead of the ones
    // at 30 and 25.
    EXPECT_EQ(world.TraceRayAgainstPortals(back, distance, true), westPortal);
    EXPECT_FLOAT_EQ(distance, 5.0f);
    // A ray without region starts at each region's zero vector.
    EXPECT_EQ(world.TraceRayAgainstPortals(WorldRay(WorldVec3(), Vec3(0, 0, 1)), distance, false), nearer);

    // Looking through: the nearest facing opening decides and the far level answers.
    west()->DestroyPortal(nearer);
    // Both extra openings have no partner and stand before westPortal, so they have to go before
    // anything can be seen through the pair.
    west()->DestroyPortal(closed);
    ProbeEntity* beyond = Place(cave(), Vec3(0, 1, -5));
    WorldIntersection hit;
    // The entity at z = -5 of the cave appears at 50 in west's frame, with its near face at 49.5.
    // From the start at 30 that is 19.5, of which the first 10 lie before the opening.
    world.GetIntersectionThroughPortals(west(), Ray(Vec3(0, 1, 30), Vec3(0, 0, 1)), hit, kNoPhysicsSurface,
                                        false);
    EXPECT_EQ(hit.entity, beyond);
    EXPECT_EQ(hit.point.GetRegion(), cave());
    EXPECT_NEAR(hit.distance, 19.5f, 1e-3f) << "measured along the ray from its own start";
    // A nearer hit already held stays.
    hit.distance = 1.0f;
    // The entity is cleared while the distance stays at 1, so if the farther probe replaced the
    // held hit it would show up here. Callers that want a fresh search have to reset the distance
    // themselves.
    hit.entity = nullptr;
    world.GetIntersectionThroughPortals(west(), Ray(Vec3(0, 1, 30), Vec3(0, 0, 1)), hit, kNoPhysicsSurface,
                                        false);
    EXPECT_EQ(hit.entity, nullptr);
}

TEST_F(WorldQueries, PositionsLeavingTheirRegionAreRehomedByTheWorld)
{
    // West and east are neighbours only by their boxes: clear the lists, the world still knows.
    WorldVec3 p(west(), Vec3(45, 0, 0));
    // x becomes 45 + 10 = 55, past west's face at 50. The point moves to east, and both its x and
    // its height change by the offset (100, 10, 0).
    ASSERT_TRUE(p.Translate(Vec3(10, 0, 0), true));
    EXPECT_EQ(p.GetRegion(), east());
    ExpectNear(p.position, Vec3(-45, -10, 0));
    WorldVec3 lost(west(), Vec3(45, 0, 0));
    // No region lies at z = 500, between west's end at 50 and the cave's start at 980, so the move
    // has no new home and reports failure.
    EXPECT_FALSE(lost.Translate(Vec3(0, 0, 500), true));
}

// ---- Convex volumes ------------------------------------------------------------------------

TEST(ConvexVolume, CornersOfABoxAndTheVolumeOfItsShadowCasters)
{
    // The box runs from 0 to (2, 4, 6), so its corners are whole numbers that can be compared
    // exactly.
    const Frustum box = BoxFrustum(Vec3(1, 2, 3), Vec3(1, 2, 3));
    Vec3 corners[64];
    const unsigned count = GetConvexVolumeCorners(corners, 64, box);
    std::vector<std::string> seen;
    for (unsigned i = 0; i < count; ++i)
    {
        const Vec3& c = corners[i];
        EXPECT_TRUE((c.x == 0 || c.x == 2) && (c.y == 0 || c.y == 4) && (c.z == 0 || c.z == 6));
        // Each coordinate is a single digit, so the three put together name a corner without
        // ambiguity: "046" is (0, 4, 6).
        seen.push_back(std::to_string(int(c.x)) + std::to_string(int(c.y)) + std::to_string(int(c.z)));
    }
    std::sort(seen.begin(), seen.end());
    // The same corner may be delivered more than once. After sorting, equal names stand side by
    // side and unique can remove them, which leaves the 8 distinct corners.
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), 8u) << "every corner of the box";
    EXPECT_EQ(GetConvexVolumeCorners(corners, 3, box), 3u) << "stops at the room given";
    // A frustum without planes encloses nothing with corners, so the count is zero.
    EXPECT_EQ(GetConvexVolumeCorners(corners, 64, Frustum()), 0u);

    // Light falling straight down: casters are above the box's floor within its columns.
    Frustum casters;
    GetShadowCasterVolume(casters, box, Vec3(0, -1, 0));
    // Of the six planes the top one is dropped, because its inward normal points the way the light
    // goes. The floor and the four sides remain, so the volume is open upwards.
    EXPECT_EQ(casters.numPlanes, 5u);
    EXPECT_TRUE(casters.ContainsPoint(Vec3(1, 100, 3)));
    EXPECT_TRUE(casters.ContainsPoint(Vec3(1, 1, 3)));
    // Something below the floor at y = 0 cannot throw a shadow up into the box.
    EXPECT_FALSE(casters.ContainsPoint(Vec3(1, -1, 3)));
    // x = 5 is outside the column from 0 to 2, and light falling straight down does not carry a
    // shadow sideways.
    EXPECT_FALSE(casters.ContainsPoint(Vec3(5, 100, 3)));
}
