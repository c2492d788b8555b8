// A level's navigation build: its ground, the overlapping neighbours' grounds (loaded for the
// build and put back as they were) and its static path blockers, rasterised into the level's
// blob; and the downward ray on the pathable actors.
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "engine/math/ray.h"
#include "engine/worldvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "lib/mshwriter.h"
#include "lib/navground.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "nav/navmanager.h"
#include "nav/navmeshbuilder.h"
#include "objects/actor.h"
#include "physics/physicsmeshbase.h"
#include "terrain/terrain.h"
#include "ui/debugrendermanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <recastnavigation/DetourTileCacheBuilder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

// A placed actor whose stillness and run-time blocking the test sets.
class BlockerActor : public Actor
{
    GAME_RTTI_DECLARE(BlockerActor)

public:
    bool IsStatic() const override { return isStatic; }
    DynamicOccluderType DynamicPathingOccluder() const override { return occluder; }
    void OnUnload() override
    {
        if (unloadHook)
        {
            unloadHook();
        }
        Actor::OnUnload();
    }
    bool isStatic = true;
    DynamicOccluderType occluder = kOccluderNone;
    // Runs inside the level's unload.
    std::function<void()> unloadHook;
};

GAME_RTTI_DEFINE(BlockerActor, Actor)

} // namespace GAME

using namespace GAME;
using GAME::test::EntityWorld;
namespace fs = std::filesystem;

namespace
{

DatabaseWriter& PathMeshRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/blocker.dbr", "Class,BlockerActor,");
    return writer;
}

// A solid box from (-0.5, 0, -0.5) to (0.5, 1, 0.5) in its own frame, one leaf over its faces.
class BoxPhysicsMesh : public PhysicsMeshBase
{
public:
    BoxPhysicsMesh()
    {
        OBBox box;
        box.center = Vec3(0, 0.5f, 0);
        box.halfExtents = Vec3(0.5f, 0.5f, 0.5f);
        NavMeshBuilder shape;
        shape.AddBox(box, NavMesh::kBlocked);
        mVertices = shape.GetVertices();
        for (size_t i = 0; i + 2 < shape.GetIndices().size(); i += 3)
        {
            mFaces.push_back(
                Face{{shape.GetIndices()[i], shape.GetIndices()[i + 1], shape.GetIndices()[i + 2]},
                     static_cast<PhysicsSurface>(0)});
        }
        mBox = ABBox(box.center, box.halfExtents);
        mRoot.box = mBox;
        mRoot.faceCount = int32_t(mFaces.size());
    }
    bool Initialize(const void*, int) override { return false; }
    int GetNumVertices() const override { return int(mVertices.size()); }
    const Vec3& GetVertex(int index) const override { return mVertices[size_t(index)]; }
    int GetNumFaces() const override { return int(mFaces.size()); }
    const Face& GetFace(int index) const override { return mFaces[size_t(index)]; }
    const ABBox& GetBoundingBox() const override { return mBox; }
    unsigned GetAllocatedSize() const override { return 0; }

protected:
    int GetNumNodes() const override { return 1; }
    const Node& GetNode(int) const override { return mRoot; }

private:
    std::vector<Vec3> mVertices;
    std::vector<Face> mFaces;
    ABBox mBox;
    Node mRoot;
};

constexpr int kNotWalkable = 0;
constexpr int kWalkable = 1;

// Whether the blob's layers hold walkable ground under a world point.
int CellKind(const Level& level, float x, float z)
{
    const uint8_t* blob = level.GetNavigationData();
    const unsigned size = level.GetNavigationDataSize();
    uint32_t header[6] = {};
    std::memcpy(header, blob, sizeof header);
    EXPECT_EQ(header[0], NavTileBuilder::kMagic);
    const int tx = int(x / 32.0f);
    const int ty = int(z / 32.0f);
    const int columns = int(header[4]) - int(header[2]) + 1;
    const auto tiles = SplitNavTiles(blob, size);
    const size_t index = size_t((ty - int(header[3])) * columns + (tx - int(header[2])));
    if (index >= tiles.size())
    {
        return kNotWalkable;
    }
    for (const auto& layer : SplitNavLayers(tiles[index].data(), tiles[index].size()))
    {
        dtTileCacheLayerHeader h{};
        std::memcpy(&h, layer.data(), sizeof h);
        const int cx = int((x - h.bmin[0]) / 0.25f);
        const int cz = int((z - h.bmin[2]) / 0.25f);
        const size_t cells = size_t(h.width) * h.height;
        if (cx >= 0 && cz >= 0 && cx < h.width && cz < h.height &&
            layer[56 + cells + size_t(cz) * h.width + cx] != 0)
        {
            return kWalkable;
        }
    }
    return kNotWalkable;
}

class LevelPathMeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("levelpathmesh");
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.string(), "", false, false, false);
        mEngine = test::CreateGameEngine(mFolder);
        mEngine->Initialize(nullptr, test::HeadlessSettings(), false, &mFiles, std::string(), false, true,
                            "nosound", false, false);
        mKit = std::make_unique<EntityWorld>(PathMeshRecords(mWriter));
        // Hit boxes "Body" around (0, 1, 0) and "Transparency" two units along x.
        const std::string boxes = BuildMshFile({
            {kMshChunkHitBoxes,
             MshHitBoxPayload({{"Body", Vec3(0.5f, 1, 0.5f),
                                Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)), -1},
                               {"Transparency", Vec3(0.5f, 1, 0.5f),
                                Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(2, 1, 0)), -1}})},
            {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-0.5f, 0, -0.5f), Vec3(2.5f, 2, 0.5f))},
        });
        ASSERT_EQ(mBoxes.Initialize(mBoxes.GetFileName(), boxes.data(), int(boxes.size())),
                  Resource::kInitOk);
        mBoxes.SetLoadedState(Resource::kLoaded);
        const std::string solid = BuildMshFile(
            {{kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-0.5f, 0, -0.5f), Vec3(0.5f, 1, 0.5f))}});
        ASSERT_EQ(mSolid.Initialize(mSolid.GetFileName(), solid.data(), int(solid.size())),
                  Resource::kInitOk);
        mSolid.SetLoadedState(Resource::kLoaded);
        mSolid.SetPhysicsMesh(&mSolidPhysics);

        // home: an 8 x 8 terrain at the world's origin whose rows z 6 and 7 are impassable.
        // north: loaded beforehand, an 8 x 8 terrain 6 along z, over home's last rows.
        // east: an 8 x 8 terrain 6 along x, its level in a file.
        World* world = mEngine->GetWorld();
        const ABBox box(Vec3(4, 10, 4), Vec3(4, 10, 4));
        home = world->GetRegion(world->AddRegion("home", IntVec3(0, 0, 0), box, RegionId()));
        east = world->GetRegion(world->AddRegion("east.lvl", IntVec3(6, 0, 0), box, RegionId()));
        north = world->GetRegion(world->AddRegion("north", IntVec3(0, 0, 6), box, RegionId()));
        for (Region* loaded : {home, north})
        {
            auto* level = new Level(loaded);
            loaded->SetLevel(level);
            level->NewTerrain(8, 8);
            loaded->UpdateBoundingBox();
        }
        for (unsigned x = 0; x < 8; ++x)
        {
            home->GetLevelPtr()->GetEditableTerrain()->SetPassable(x, 6, 2);
            home->GetLevelPtr()->GetEditableTerrain()->SetPassable(x, 7, 2);
        }
        Region scratch(box);
        scratch.GetLevelPtr()->NewTerrain(8, 8);
        ASSERT_TRUE(scratch.GetLevelPtr()->Save((mFolder / "east.lvl").string().c_str(), false));
    }
    void TearDown() override
    {
        for (Actor* actor : mPlaced)
        {
            actor->GetRegion()->RemoveEntity(actor, true);
        }
        mEngine->GetWorld()->Unload();
        mKit.reset();
        test::DestroyGameEngine(mEngine);
        fs::remove_all(mFolder);
    }

    BlockerActor* Place(GraphicsMesh* mesh, const Vec3& at, bool isStatic,
                        Entity::DynamicOccluderType occluder, Region* in = nullptr)
    {
        Region* region = in != nullptr ? in : home;
        auto* actor = mKit->manager->CreateObjectFromFile<BlockerActor>("records/blocker.dbr");
        actor->isStatic = isStatic;
        actor->occluder = occluder;
        actor->GetMeshInstance()->SetMesh(mesh);
        EXPECT_TRUE(region->AddEntity(
            actor, WorldCoords(region, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), at)), false,
            true));
        mPlaced.push_back(actor);
        return actor;
    }

    // What the engine's log file holds so far.
    std::string Log() const { return test::ReadFile(mFolder / "game.html"); }

    fs::path mFolder;
    FileSystem mFiles;
    Engine* mEngine = nullptr;
    BoxPhysicsMesh mSolidPhysics;
    GraphicsMesh mBoxes{nullptr, "meshes/boxes.msh", static_cast<GraphicsEngine*>(nullptr)};
    GraphicsMesh mSolid{nullptr, "meshes/solid.msh", static_cast<GraphicsEngine*>(nullptr)};
    std::vector<std::unique_ptr<GraphicsMesh>> mMeshes;
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mKit;
    std::vector<Actor*> mPlaced;
    Region* home = nullptr;
    Region* east = nullptr;
    Region* north = nullptr;
};

} // namespace

TEST_F(LevelPathMeshTest, TheBlobCoversGroundNeighboursAndStaticBlockersAndNeighboursAreLeftAsFound)
{
    Place(&mBoxes, Vec3(2, 0, 2), true, Entity::kOccluderNone);
    Place(&mBoxes, Vec3(2, 0, 5), true, Entity::kOccluderDynamic);
    Place(&mBoxes, Vec3(5, 0, 2), false, Entity::kOccluderNone);
    Place(&mSolid, Vec3(5, 0, 5), true, Entity::kOccluderNone);
    Level* level = home->GetLevelPtr();
    ASSERT_FALSE(east->IsLevelLoaded());

    EXPECT_TRUE(level->CreatePathMesh());
    ASSERT_NE(level->GetNavigationData(), nullptr);
    Singleton<NavManager>::Get()->Cleanup(); // the worker reads the blob
    EXPECT_TRUE(Singleton<NavManager>::Get()->GetPathFinder()->IsNavDataLoaded(level->GetNavigationData()));
    struct Probe
    {
        const char* what;
        float x, z;
        int kind;
    };
    const Probe probes[] = {
        {"home's own terrain", 1.25f, 0.75f, kWalkable},
        {"impassable at home, north's terrain", 1.25f, 7.25f, kWalkable},
        {"a static actor's hit box", 2.25f, 2.25f, kNotWalkable},
        {"its \"Transparency\" box", 4.25f, 2.25f, kWalkable},
        {"a run-time-only blocker", 2.25f, 5.25f, kWalkable},
        {"an actor that moves", 5.25f, 2.25f, kWalkable},
        {"a static actor's physics mesh", 5.25f, 5.25f, kNotWalkable},
    };
    for (const Probe& p : probes)
    {
        EXPECT_EQ(CellKind(*level, p.x, p.z), p.kind) << p.what;
    }
    EXPECT_FALSE(east->IsLevelLoaded()) << "loaded for the build only";
    EXPECT_TRUE(north->IsLevelLoaded()) << "loaded before, so it stays";

    // Rebuilt without the neighbour's ground in reach: the impassable rows have no surface, and
    // the path finder holds the new blob in place of the old one.
    north->SetBoundingBox(ABBox(Vec3(100, 0, 100), Vec3(1, 1, 1)));
    EXPECT_TRUE(level->CreatePathMesh());
    EXPECT_EQ(CellKind(*level, 1.25f, 7.25f), kNotWalkable);
    Singleton<NavManager>::Get()->Cleanup();
    EXPECT_TRUE(Singleton<NavManager>::Get()->GetPathFinder()->IsNavDataLoaded(level->GetNavigationData()));
}

TEST_F(LevelPathMeshTest, TheDownwardRayMeetsPathableActorsOnlyUnderItsOrigin)
{
    BlockerActor* rock = Place(&mSolid, Vec3(5, 0, 5), true, Entity::kOccluderNone);
    Place(&mBoxes, Vec3(2, 0, 2), true, Entity::kOccluderNone); // no physics mesh: not pathable
    Level* level = home->GetLevelPtr();
    level->RegisterPathableActor(rock);
    ASSERT_EQ(level->GetPathableActors().size(), 1u) << "registered once";

    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    debug->ClearQueue();
    level->RenderPathableActors();
    ASSERT_EQ(debug->GetQueuedBoxes().size(), 1u);
    EXPECT_EQ(debug->GetQueuedBoxes()[0].region, home);
    EXPECT_EQ(debug->GetQueuedBoxes()[0].box.center, Vec3(5, 0.5f, 5));
    EXPECT_EQ(debug->GetQueuedBoxes()[0].color, Color(1, 0, 0, 1));
    debug->ClearQueue();
    struct Case
    {
        const char* what;
        Vec3 origin;
        float maxDistance;
        float expected;
    };
    const Case cases[] = {
        {"straight above", Vec3(5, 10, 5), 100, 9},
        {"above a corner", Vec3(5.4f, 10, 4.6f), 100, 9},
        {"beside its footprint", Vec3(5.6f, 10, 5), 100, 100},
        {"the top out of reach", Vec3(5, 10, 5), 5, 5},
        {"below it", Vec3(5, -1, 5), 100, 100},
        {"inside it", Vec3(5, 0.5f, 5), 100, 0.5f},
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(
            level->GetPathableActorIntersection(Ray(c.origin, Vec3(0, -1, 0)), c.maxDistance, false),
            c.expected)
            << c.what;
    }

    // A level the actor joins takes it, whichever level its region holds at the moment.
    Level elsewhere(home);
    elsewhere.NewSpace(Vec2(8.0f, 8.0f));
    rock->OnAddToLevel(&elsewhere);
    EXPECT_EQ(elsewhere.GetPathableActors(), (mem::vector<Actor*>{rock}));
    elsewhere.UnregisterPathableActor(rock);
    elsewhere.Unload(false);

    // Leaving the level takes the actor off the list; the ray then meets nothing.
    home->RemoveEntity(rock, true);
    mPlaced.erase(mPlaced.begin());
    EXPECT_TRUE(level->GetPathableActors().empty());
    EXPECT_EQ(level->GetPathableActorIntersection(Ray(Vec3(5, 10, 5), Vec3(0, -1, 0)), 100, false), 100);
}

TEST_F(LevelPathMeshTest, PutOnFloorStandsOnPathableActorsHereAndAcrossTheBorder)
{
    // A rock at home, and one in north whose top lies over home's ground near their border.
    Place(&mSolid, Vec3(5, 0, 5), true, Entity::kOccluderNone);
    Place(&mSolid, Vec3(2, 0, 1), true, Entity::kOccluderNone, north);
    mEngine->GetWorld()->BuildConnectivity();
    ASSERT_TRUE(home->IsNeighbor(north));
    struct Case
    {
        const char* what;
        Vec3 from;
        Vec3 to;
    };
    const Case cases[] = {
        {"home's ground", Vec3(1, 3, 1), Vec3(1, 0, 1)},
        {"home's rock", Vec3(5, 3, 5), Vec3(5, 1, 5)},
        {"north's rock, seen from home", Vec3(2, 3, 7), Vec3(2, 1, 7)},
        {"beside north's rock", Vec3(3, 3, 7), Vec3(3, 0, 7)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WorldVec3 point(home, c.from);
        ASSERT_TRUE(mEngine->GetWorld()->PutOnFloor(point));
        EXPECT_EQ(point.GetRegion(), home);
        EXPECT_NEAR(point.position.x, c.to.x, 1e-4f);
        EXPECT_NEAR(point.position.y, c.to.y, 1e-4f);
        EXPECT_NEAR(point.position.z, c.to.z, 1e-4f);
    }
}

TEST_F(LevelPathMeshTest, InsideItsUnloadARegionShowsNoLevelYetItsPathingStillGoes)
{
    BlockerActor* rock = Place(&mSolid, Vec3(5, 0, 5), true, Entity::kOccluderNone);
    BlockerActor* pebble = Place(&mBoxes, Vec3(2, 0, 2), false, Entity::kOccluderNone);
    Level* level = home->GetLevelPtr();
    ASSERT_TRUE(level->CreatePathMesh());
    NavManager* navigation = Singleton<NavManager>::Get();
    navigation->Cleanup();
    const void* blob = level->GetNavigationData();
    ASSERT_TRUE(navigation->GetPathFinder()->IsNavDataLoaded(blob));
    const unsigned sections = navigation->GetPathFinder()->GetNumSectionsLoaded();

    bool sawLevel = true;
    bool built = true;
    bool pebbleLeft = false;
    rock->unloadHook = [&]
    {
        sawLevel = home->GetLevel(false) != nullptr;
        NavMeshBuilder builder;
        NavMesh* mesh = nullptr;
        built = builder.Create(*level, mesh);
        delete mesh;
        // An entity taken out meanwhile still leaves the level it is in.
        home->RemoveEntity(pebble, true);
        pebbleLeft = !level->HasEntity(*pebble) && pebble->GetRegion() == nullptr;
    };
    // The unload destroys the rock; the pebble is destroyed with the objects left at the end.
    mPlaced.clear();
    home->UnloadLevel(false, false);
    EXPECT_FALSE(sawLevel) << "a region being unloaded shows no level";
    EXPECT_FALSE(built) << "the navigation build collected from a level being unloaded";
    EXPECT_TRUE(pebbleLeft);
    EXPECT_EQ(home->GetLevelPtr(), nullptr);
    EXPECT_FALSE(home->IsUnloading());
    navigation->Cleanup();
    EXPECT_FALSE(navigation->GetPathFinder()->IsNavDataLoaded(blob)) << "the region's pathing stayed";
    EXPECT_EQ(navigation->GetPathFinder()->GetNumSectionsLoaded(), sections - 1);
}

namespace
{

// Whether the path finder finds a path between two points of the region (on its ground at 0).
bool PathFound(Region* region, const Vec3& from, const Vec3& to)
{
    return Singleton<NavManager>::Get()->FindPath(WorldVec3(region, from), WorldVec3(region, to), 1.0f,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, false);
}

} // namespace

TEST_F(LevelPathMeshTest, ALevelWiderThanThePathFinderHoldsIsRefusedAtOnceAndKeepsItsPathing)
{
    // A level without ground of its own over home, whose box is its entity tree's: first the
    // neighbours' ground gives it one tile of pathing.
    World* world = mEngine->GetWorld();
    Region* open =
        world->GetRegion(world->AddRegion("open", IntVec3(0, 0, 0), home->GetBoundingBox(), RegionId()));
    auto* level = new Level(open);
    open->SetLevel(level);
    level->NewSpace(Vec2(8.0f, 8.0f));
    NavManager* navigation = Singleton<NavManager>::Get();
    ASSERT_TRUE(level->CreatePathMesh());
    navigation->Cleanup();
    const uint8_t* blob = level->GetNavigationData();
    ASSERT_NE(blob, nullptr);
    const std::vector<uint8_t> bytes(blob, blob + level->GetNavigationDataSize());
    ASSERT_TRUE(navigation->GetPathFinder()->IsNavDataLoaded(blob));
    ASSERT_TRUE(PathFound(open, Vec3(1, 0, 1), Vec3(5, 0, 3)));
    const unsigned tiles = navigation->GetPathFinder()->GetTileCount();
    ASSERT_FALSE(east->IsLevelLoaded());

    // A static mesh whose bounding-box chunk claims a box just past the path finder's 4096 tiles
    // (70 x 70), then one claiming a million units each way, which the mesh holds to the world's
    // bound (2560 x 2560 tiles): the level's box takes each. No neighbour is loaded for the build,
    // no tile is built, and the old pathing answers.
    const struct
    {
        float claim;
        float held;
        const char* logged;
    } cases[] = {{1100.0f, 1100.0f, "cover 4900 tiles"},
                 {1e6f, Region::kMaxCoordinate, "cover 6553600 tiles"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.logged);
        // The actor lets go of its mesh when the engine's objects go, after the test.
        GraphicsMesh& vast = *mMeshes.emplace_back(std::make_unique<GraphicsMesh>(
            nullptr, "meshes/vast.msh", static_cast<GraphicsEngine*>(nullptr)));
        const std::string file =
            BuildMshFile({{kMshChunkBoundingBox,
                           MshBoundingBoxPayload(Vec3(-c.claim, -1, -c.claim), Vec3(c.claim, 1, c.claim))}});
        ASSERT_EQ(vast.Initialize(vast.GetFileName(), file.data(), int(file.size())), Resource::kInitOk);
        vast.SetLoadedState(Resource::kLoaded);
        BlockerActor* claim = Place(&vast, Vec3(0, 0, 0), true, Entity::kOccluderNone, open);
        mPlaced.pop_back();
        ASSERT_GE(level->GetBoundingBox().halfExtents.x, c.held);

        const size_t logged = Log().size();
        EXPECT_FALSE(level->CreatePathMesh());
        const std::string lines = Log().substr(logged);
        EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
        EXPECT_NE(lines.find("No path mesh is built for"), std::string::npos) << lines;
        EXPECT_NE(lines.find("its pathing stays as it was"), std::string::npos) << lines;
        EXPECT_FALSE(east->IsLevelLoaded()) << "nothing is loaded for a refused build";
        ASSERT_EQ(level->GetNavigationData(), blob);
        EXPECT_EQ(std::vector<uint8_t>(blob, blob + level->GetNavigationDataSize()), bytes);
        navigation->Cleanup();
        EXPECT_TRUE(navigation->GetPathFinder()->IsNavDataLoaded(blob));
        EXPECT_EQ(navigation->GetPathFinder()->GetTileCount(), tiles);
        EXPECT_TRUE(PathFound(open, Vec3(1, 0, 1), Vec3(5, 0, 3))) << "the old pathing still answers";
        open->RemoveEntity(claim, true);
    }
}

TEST_F(LevelPathMeshTest, LevelsAtTheEdgesOfWhatThePathFinderHoldsBuildAndLoadAndThosePastThemAreRefused)
{
    // 8 x 8 grounds far out: tile 31249 ends at 1e6 and tile -31250 starts at -1e6, the last
    // places within the tile cache's reach; one tile further out lies past it.
    const struct
    {
        const char* name;
        IntVec3 offset;
        bool built;
    } cases[] = {
        {"east rim", IntVec3(999968, 0, 0), true},
        {"west rim", IntVec3(-1000000, 0, 0), true},
        {"south rim", IntVec3(0, 0, -1000000), true},
        {"past the east rim", IntVec3(1000000, 0, 0), false},
        {"past the south rim", IntVec3(0, 0, -1000032), false},
    };
    World* world = mEngine->GetWorld();
    NavManager* navigation = Singleton<NavManager>::Get();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Region* region = world->GetRegion(
            world->AddRegion(c.name, c.offset, ABBox(Vec3(4, 10, 4), Vec3(4, 10, 4)), RegionId()));
        auto* level = new Level(region);
        region->SetLevel(level);
        level->NewTerrain(8, 8);
        region->UpdateBoundingBox();
        const size_t logged = Log().size();
        EXPECT_EQ(level->CreatePathMesh(), c.built);
        EXPECT_EQ(Log().find("reach tiles past where the path finder holds any", logged) != std::string::npos,
                  !c.built);
        navigation->Cleanup();
        if (!c.built)
        {
            EXPECT_EQ(level->GetNavigationData(), nullptr);
            continue;
        }
        ASSERT_NE(level->GetNavigationData(), nullptr);
        EXPECT_TRUE(navigation->GetPathFinder()->IsNavDataLoaded(level->GetNavigationData()));
        EXPECT_TRUE(navigation->IsNavDataLoaded(region));
        EXPECT_TRUE(PathFound(region, Vec3(1, 0, 1), Vec3(6, 0, 5)));
    }
}

TEST_F(LevelPathMeshTest, ALevelStartingFartherOutThanItsRegionReachesIsRefusedAtOnceAndKeepsItsPathing)
{
    // A level without ground of its own at x = 40, over a neighbour's ground, with pathing from
    // before. A static mesh standing at x = -40950, within the region's bound, whose box reaches
    // 100 further back widens the level's box past where anything of the region lies
    // (40 - 40960): within the 4096 tiles the path finder holds, yet starting where it takes no
    // pathing of this region.
    World* world = mEngine->GetWorld();
    const ABBox box(Vec3(4, 10, 4), Vec3(4, 10, 4));
    Region* ground = world->GetRegion(world->AddRegion("ground", IntVec3(40, 0, 0), box, RegionId()));
    ground->SetLevel(new Level(ground));
    ground->GetLevelPtr()->NewTerrain(8, 8);
    Region* shifted = world->GetRegion(world->AddRegion("shifted", IntVec3(40, 0, 0), box, RegionId()));
    auto* level = new Level(shifted);
    shifted->SetLevel(level);
    level->NewSpace(Vec2(8.0f, 8.0f));
    shifted->PostLoadLevel(false);
    NavGround floor;
    floor.AddQuad(32, -8, 56, 16, 0);
    const std::vector<uint8_t> before = BuildNavBlob(floor, Vec3(40, -1, 0), Vec3(48, 1, 8));
    ASSERT_FALSE(before.empty());
    level->SetNavigationData(before.data(), unsigned(before.size()));
    NavManager* navigation = Singleton<NavManager>::Get();
    navigation->AddData(shifted);
    navigation->Cleanup();
    const uint8_t* blob = level->GetNavigationData();
    ASSERT_TRUE(navigation->GetPathFinder()->IsNavDataLoaded(blob));
    ASSERT_TRUE(PathFound(shifted, Vec3(1, 0, 1), Vec3(6, 0, 5)));

    GraphicsMesh& far = *mMeshes.emplace_back(
        std::make_unique<GraphicsMesh>(nullptr, "meshes/far.msh", static_cast<GraphicsEngine*>(nullptr)));
    const std::string file =
        BuildMshFile({{kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-100, -1, -1), Vec3(100, 1, 1))}});
    ASSERT_EQ(far.Initialize(far.GetFileName(), file.data(), int(file.size())), Resource::kInitOk);
    far.SetLoadedState(Resource::kLoaded);
    Place(&far, Vec3(-40950, 0, 0), true, Entity::kOccluderNone, shifted);
    ASSERT_LE(level->GetBoundingBox().center.x - level->GetBoundingBox().halfExtents.x, -41000.0f);

    const size_t logged = Log().size();
    EXPECT_FALSE(level->CreatePathMesh());
    const std::string lines = Log().substr(logged);
    EXPECT_NE(lines.find("would start at tile (-1282, -1), farther from its region"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("No path mesh is built for 'shifted'; its pathing stays as it was"),
              std::string::npos)
        << lines;
    ASSERT_EQ(level->GetNavigationData(), blob);
    EXPECT_EQ(std::vector<uint8_t>(blob, blob + level->GetNavigationDataSize()), before);
    navigation->Cleanup();
    EXPECT_TRUE(navigation->GetPathFinder()->IsNavDataLoaded(blob));
    EXPECT_TRUE(PathFound(shifted, Vec3(1, 0, 1), Vec3(6, 0, 5))) << "the old pathing still answers";
}

TEST_F(LevelPathMeshTest, LevelsStartingBeforeTheirRegionsTileBuildLoadAndAnswerPaths)
{
    // Levels without ground more than a tile wide (spaces of half size 40 reach 43.6 each way) over
    // a neighbour's ground 96 wide; one of half size 18 whose ground spans x = 0; and a terrain at
    // a negative offset inside a tile (world x -1100 to -1092, all of it in tile -35).
    const struct
    {
        const char* name;
        IntVec3 offset;
        float space;   // the space's half size; 0 for an 8 x 8 terrain
        Vec3 from, to; // in the region's frame
    } cases[] = {
        {"along +x and +z", IntVec3(640, 0, 320), 40, Vec3(-38, 0, -38), Vec3(38, 0, 38)},
        {"along -x and -z", IntVec3(-1000, 0, -700), 40, Vec3(-38, 0, -38), Vec3(38, 0, 38)},
        {"over x = 0", IntVec3(0, 0, -3200), 18, Vec3(-15, 0, 0), Vec3(15, 0, 0)},
        {"a terrain inside a tile below 0", IntVec3(-1100, 0, 2000), 0, Vec3(1, 0, 1), Vec3(6, 0, 5)},
    };
    World* world = mEngine->GetWorld();
    NavManager* navigation = Singleton<NavManager>::Get();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float half = c.space > 0 ? c.space + 4 : 4;
        Region* region = world->GetRegion(
            world->AddRegion(c.name, c.offset, ABBox(Vec3(), Vec3(half, 10, half)), RegionId()));
        auto* level = new Level(region);
        region->SetLevel(level);
        if (c.space > 0)
        {
            level->NewSpace(Vec2(c.space, c.space));
            const IntVec3 corner(c.offset.x - 48, 0, c.offset.z - 48);
            Region* ground = world->GetRegion(world->AddRegion(
                (std::string(c.name) + " ground").c_str(), corner, ABBox(Vec3(), Vec3(1, 1, 1)), RegionId()));
            ground->SetLevel(new Level(ground));
            ground->GetLevelPtr()->NewTerrain(96, 96);
            ground->UpdateBoundingBox();
        }
        else
        {
            level->NewTerrain(8, 8);
        }
        region->UpdateBoundingBox();
        EXPECT_TRUE(level->CreatePathMesh());
        navigation->Cleanup();
        const uint8_t* blob = level->GetNavigationData();
        EXPECT_TRUE(blob != nullptr && navigation->GetPathFinder()->IsNavDataLoaded(blob));
        EXPECT_TRUE(PathFound(region, c.from, c.to));
    }
}
