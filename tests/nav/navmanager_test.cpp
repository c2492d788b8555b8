#include "nav/navmanager.h"

#include "crowd/agenthandle.h"
#include "crowd/crowdmanager.h"
#include "engine/engine.h"
#include "engine/math/obbox.h"
#include "engine/math/sphere.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/navgroundkit.h"
#include "fixtures/tempfolder.h"
#include "objects/actor.h"
#include "ui/statisticsdisplay.h"
#include "ui/winwindow.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace GAME
{

// An entity that joins crowds where the test says and counts how often it was asked.
class CrowdProbe : public test::ProbeEntity
{
    GAME_RTTI_DECLARE(CrowdProbe)

public:
    void CrowdAgentCreated(Vec3& position, Vec3& direction, CROWD::CrowdAgentParams& params) override
    {
        ++created;
        position = start;
        direction = Vec3(0, 0, 1);
        params.radius = 0.75f;
    }

    Vec3 start;
    int created = 0;
};

GAME_RTTI_DEFINE(CrowdProbe, test::ProbeEntity)

// A probe that may count as a fixed piece of its level.
class LevelPiece : public test::ProbeEntity
{
    GAME_RTTI_DECLARE(LevelPiece)

public:
    bool GetIsPartOfLevel() const override { return partOfLevel; }

    bool partOfLevel = false;
};

GAME_RTTI_DEFINE(LevelPiece, test::ProbeEntity)

} // namespace GAME

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;
namespace fs = std::filesystem;

namespace
{

DatabaseWriter& Records(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/probe.dbr", "Class,ProbeEntity,");
    writer.AddTextRecord("records/walker.dbr", "Class,CrowdProbe,");
    writer.AddTextRecord("records/piece.dbr", "Class,LevelPiece,");
    writer.AddTextRecord("records/actor.dbr", "Class,Actor,actorRadius,0.4,actorHeight,4.0,");
    return writer;
}

class NavManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("navmanager");
        mEngine = test::CreateGameEngine(mFolder);
        ASSERT_TRUE(mWindow.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
        mEngine->Initialize(&mWindow, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                            "nosound", false, false);
        mKit = std::make_unique<EntityWorld>(Records(mWriter));
        mRegion.SetOffsetFromWorld(IntVec3(64, 0, 32));
        mNav = Singleton<NavManager>::Get();
    }

    void TearDown() override
    {
        for (Entity* entity : mPlaced)
        {
            mRegion.RemoveEntity(entity, true);
        }
        mKit.reset();
        test::DestroyGameEngine(mEngine);
        fs::remove_all(mFolder);
    }

    template <class T> T* Place(const char* file, const Vec3& position)
    {
        T* entity = mKit->manager->CreateObjectFromFile<T>(file);
        EXPECT_NE(entity, nullptr) << file;
        const Coords at(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), position);
        EXPECT_TRUE(mRegion.AddEntity(entity, WorldCoords(&mRegion, at), false, true));
        mPlaced.push_back(entity);
        return entity;
    }

    // The obstacle as the path finder keeps it once its queue has been applied.
    const NavObstacleDesc& Obstacle(unsigned id)
    {
        mNav->GetPathFinder()->Update();
        const NavObstacleDesc* desc = mNav->GetPathFinder()->GetObstacle(id);
        EXPECT_NE(desc, nullptr) << id;
        static const NavObstacleDesc none;
        return desc != nullptr ? *desc : none;
    }

    std::vector<std::string> StatisticLines()
    {
        std::vector<std::string> lines;
        for (const StatisticsDisplay::Line& line : mEngine->GetStatisticsDisplay()->GetLines())
        {
            lines.push_back(line.text);
        }
        return lines;
    }

    fs::path mFolder;
    Engine* mEngine = nullptr;
    WinWindow mWindow;
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mKit;
    Region mRegion{ABBox(Vec3(), Vec3(50, 50, 50))};
    std::vector<Entity*> mPlaced;
    NavManager* mNav = nullptr;
};

} // namespace

TEST_F(NavManagerTest, ObstaclesTakeTheirShapeFromEntitiesActorsSpheresAndBoxes)
{
    const Vec3 world(64, 0, 32);
    ProbeEntity* small = Place<ProbeEntity>("records/probe.dbr", Vec3(1, 2, 3));
    ProbeEntity* large = Place<ProbeEntity>("records/probe.dbr", Vec3(4, 0, 4));
    large->extents = 2.5f;
    Actor* actor = Place<Actor>("records/actor.dbr", Vec3(5, 0, 6));
    Actor* tall = Place<Actor>("records/actor.dbr", Vec3(7, 0, 8));
    tall->SetScale(Vec3(1, 2, 1));

    const struct
    {
        const char* name;
        unsigned id;
        Vec3 position;
        float radius;
        float height; // as requested; the path finder raises it to 3 and stores 1.5 times that
    } cases[] = {
        // Extents below 0.5 count as 0.5: a cylinder twice as high as it is wide in radius.
        {"a small entity", mNav->AddDynamicObstacle(small, 0.0f), Vec3(1, 2, 3), 0.5f, 1.0f},
        {"a large entity with a margin", mNav->AddDynamicObstacle(large, 0.5f), Vec3(4, 0, 4), 3.0f, 5.0f},
        // An actor's radius is its record's, raised to 0.5, times the length of its scale.
        {"an actor", mNav->AddDynamicObstacle(actor, 0.1f), Vec3(5, 0, 6), 0.6f * std::sqrt(3.0f), 4.0f},
        {"a scaled actor", mNav->AddDynamicObstacle(tall, 0.1f), Vec3(7, 0, 8), 0.6f * std::sqrt(6.0f), 8.0f},
        {"a sphere", mNav->AddDynamicObstacle(&mRegion, Sphere(Vec3(9, 1, 2), 2.0f)), Vec3(9, 1, 2), 2.0f,
         2.0f},
    };
    for (const auto& c : cases)
    {
        const NavObstacleDesc& desc = Obstacle(c.id);
        const float h = std::max(c.height, 3.0f);
        EXPECT_EQ(desc.vertexCount, 0) << c.name;
        EXPECT_NEAR(desc.radius, c.radius, 1e-5f) << c.name;
        EXPECT_NEAR(desc.height, 1.5f * h, 1e-5f) << c.name;
        EXPECT_NEAR(desc.position.x, world.x + c.position.x, 1e-5f) << c.name;
        EXPECT_NEAR(desc.position.y, world.y + c.position.y - h / 2.0f, 1e-5f) << c.name;
        EXPECT_NEAR(desc.position.z, world.z + c.position.z, 1e-5f) << c.name;
    }

    // A box moves with its region too: its four corners are in world space.
    OBBox box;
    box.center = Vec3(10, 1, 10);
    box.halfExtents = Vec3(1, 1, 2);
    const NavObstacleDesc& desc = Obstacle(mNav->AddDynamicObstacle(&mRegion, box));
    ASSERT_EQ(desc.vertexCount, 4);
    EXPECT_EQ(desc.vertices[0], Vec3(73, -1, 40));
    EXPECT_EQ(desc.vertices[2], Vec3(75, -1, 44));

    // Without an entity or a region there is no obstacle.
    EXPECT_EQ(mNav->AddDynamicObstacle(static_cast<const Entity*>(nullptr), 1.0f), 0u);
}

TEST_F(NavManagerTest, CrowdObjectsAreForwardedToTheCrowdManager)
{
    CrowdProbe* walker = mKit->manager->CreateObjectFromFile<CrowdProbe>("records/walker.dbr");
    ASSERT_NE(walker, nullptr);
    walker->start = Vec3(3, 0, 4);
    CROWD::CrowdManager* crowd = mNav->GetAgentHandler()->GetCrowdManager();
    ASSERT_NE(crowd, nullptr);

    EXPECT_FALSE(mNav->HasObject(walker));
    mNav->ResetObject(walker); // unknown: nothing asked
    EXPECT_EQ(walker->created, 0);

    mNav->AddObject(walker);
    EXPECT_TRUE(mNav->HasObject(walker));
    EXPECT_EQ(walker->created, 1);
    CROWD::AgentHandle* handle = crowd->FindHandle(walker);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->data.position, Vec3(3, 0, 4));

    // A reset asks the agent again and keeps what it writes.
    walker->start = Vec3(6, 0, 2);
    handle->params.radius = 2.0f;
    mNav->ResetObject(walker);
    EXPECT_EQ(walker->created, 2);
    EXPECT_EQ(handle->data.position, Vec3(6, 0, 2));
    EXPECT_EQ(handle->params.radius, 0.75f);

    mNav->StopObject(walker);
    mNav->RemoveObject(walker);
    EXPECT_FALSE(mNav->HasObject(walker));
    mNav->ResetObject(walker);
    EXPECT_EQ(walker->created, 2);

    // A null entity is nobody.
    EXPECT_FALSE(mNav->HasObject(nullptr));
    EXPECT_FALSE(mNav->MoveObject(nullptr, Vec3()));
    mNav->AddObject(nullptr);
    mNav->RemoveObject(nullptr);
    mNav->StopObject(nullptr);
    mNav->ResetObject(nullptr);
}

TEST_F(NavManagerTest, TheDebugReasonIsACopiedLineOfTextShownAfterTheStatistics)
{
    char reason[] = "100% sure: %s %n %d";
    mNav->SetDebugReason(reason);
    std::strcpy(reason, "changed");
    mEngine->GetStatisticsDisplay()->Clear();
    mNav->DebugRender(&mRegion);
    const std::vector<std::string> with = StatisticLines();
    ASSERT_GE(with.size(), 2u);
    EXPECT_EQ(with.back(), "100% sure: %s %n %d");
    EXPECT_EQ(with.front(), "Pathing data loaded for 0 regions");

    // Without a reason the same lines come, less the last.
    for (const char* none : {static_cast<const char*>(nullptr), ""})
    {
        mNav->SetDebugReason(none);
        mEngine->GetStatisticsDisplay()->Clear();
        mNav->DebugRender(&mRegion);
        EXPECT_EQ(StatisticLines(), std::vector<std::string>(with.begin(), with.end() - 1));
    }
}

TEST_F(NavManagerTest, ASlopeWalkStopsBeforeAStaticPieceOfTheLevel)
{
    // Flat ground at height 0 with an open square of mesh from 2 to 14 in x and z.
    World* world = mEngine->GetWorld();
    const ABBox box(Vec3(16, 10, 16), Vec3(16, 10, 16));
    Region* region = world->GetRegion(world->AddRegion("walk", IntVec3(0, 0, 0), box, RegionId()));
    region->SetLevel(new Level(region));
    region->GetLevelPtr()->NewTerrain(33, 33);
    region->UpdateBoundingBox();
    test::NavGroundTiles tiles;
    NavGround ground;
    ground.AddQuad(2.0f, 2.0f, 14.0f, 14.0f, 0.0f);
    ASSERT_NO_FATAL_FAILURE(tiles.Build(ground, 1, *mNav->GetPathFinder()->GetNavMesh()));

    // A thin wall across the walk at x 8.25 to 8.75; the walk from 4 to 12 takes whole steps.
    const struct
    {
        bool isStatic;
        bool partOfLevel;
        float endX;
    } cases[] = {
        {true, true, 8.0f},   // the step from 8 meets the wall: the walk ends on its near side
        {true, false, 13.0f}, // an entity that is not part of the level is walked through
        {false, true, 13.0f}, // ... and so is one that can move
    };
    for (const auto& c : cases)
    {
        auto* wall = mKit->manager->CreateObjectFromFile<LevelPiece>("records/piece.dbr");
        ASSERT_NE(wall, nullptr);
        wall->isStatic = c.isStatic;
        wall->partOfLevel = c.partOfLevel;
        wall->hitByRays = true;
        wall->bounds = Vec3(0.25f, 2.0f, 2.0f);
        const Coords at(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(8.5f, 0, 8));
        ASSERT_TRUE(region->AddEntity(wall, WorldCoords(region, at), false, true));
        WorldVec3 out;
        mNav->FindStraightMovePointOnSlopes(WorldVec3(region, Vec3(4, 0, 8)),
                                            WorldVec3(region, Vec3(12, 0, 8)), out, true);
        EXPECT_EQ(out.GetRegion(), region);
        EXPECT_NEAR(out.GetRegionPosition().x, c.endX, 1e-4f) << c.isStatic << c.partOfLevel;
        EXPECT_NEAR(out.GetRegionPosition().y, 0.0f, 1e-4f) << "on the floor";
        EXPECT_NEAR(out.GetRegionPosition().z, 8.0f, 1e-4f);
        region->RemoveEntity(wall, true);
    }
    world->Unload();
}
