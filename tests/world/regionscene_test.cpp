// How a region fills a scene: its sky goes only to the main scene of the camera target's region,
// at the eye and unturned; its level's entities are picked with the scene's frustum carried into
// the region's frame; and nothing at all comes while a load of the region is queued or running.
#include "world/region.h"

#include "engine/math/intvec3.h"
#include "engine/worldvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/scenekit.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "lib/mapwriter.h"
#include "mesh/graphicsmeshinstance.h"
#include "render/skybox.h"
#include "world/level.h"
#include "world/levelloadingthread.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;

namespace
{

// Adds one renderable with its own box, in its own region.
class DrawnEntity : public ProbeEntity
{
    GAME_RTTI_DECLARE(DrawnEntity)

public:
    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override
    {
        ProbeEntity::AddToScene(scene, frustum);
        renderable.SetBox(GetRegionBoundingBox(false));
        scene.AddRenderable(&renderable, GetRegion());
    }

    test::TestRenderable renderable;
};

GAME_RTTI_DEFINE(DrawnEntity, ProbeEntity)

DatabaseWriter& SceneRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/drawn.dbr", "Class,DrawnEntity,");
    writer.AddTextRecord("records/sky/dome.dbr", "Class,Sky,\nmesh,sky/dome.msh,\n");
    writer.AddTextRecord("records/sky/empty.dbr", "Class,Sky,\nscale,2.0,\n");
    return writer;
}

class RegionSceneTest : public ::testing::Test
{
protected:
    RegionSceneTest() : kit(SceneRecords(writer)) {}
    ~RegionSceneTest() override
    {
        world.Unload();
        kit.Flush();
    }

    // A camera at (3, 4, 5) of the viewer region, turned to look along +x.
    static Camera TurnedCamera()
    {
        Camera camera;
        camera.SetCoords(Coords::LookIn(Vec3(3, 4, 5), Vec3(1, 0, 0), Vec3(0, 1, 0)));
        return camera;
    }
    // A scene seeing x from 60 to 80 of the viewer's frame, the target at the given region.
    GraphicsScene& SceneFor(Region* viewer, Region* target, GraphicsScene::SceneType type)
    {
        scenes.push_back(std::make_unique<GraphicsScene>(sceneKit.renderer));
        GraphicsScene& scene = *scenes.back();
        scene.SetViewer(TurnedCamera(), viewer, Viewport(0, 0, 64, 64),
                        test::BoxFrustum(Vec3(60, -100, -100), Vec3(80, 100, 100)));
        scene.SetSceneType(type);
        sceneKit.renderer.SetCameraTarget(WorldVec3(target, Vec3(1, 1, 1)));
        return scene;
    }
    DrawnEntity* Place(Level* level, const Vec3& at)
    {
        auto* entity = kit.manager->CreateObjectFromFile<DrawnEntity>("records/drawn.dbr");
        EXPECT_TRUE(level->AddEntity(entity, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), at)));
        return entity;
    }
    static size_t CountOf(const GraphicsScene& scene, const GraphicsRenderable* renderable)
    {
        size_t count = 0;
        for (const RenderableEntry& entry : scene.GetRenderables())
        {
            count += entry.renderable == renderable ? 1 : 0;
        }
        return count;
    }
    // The x of every drawn entity's entry in its own region, sorted: the tree has no order.
    static std::vector<float> DrawnXs(const GraphicsScene& scene)
    {
        std::vector<float> xs;
        for (const RenderableEntry& entry : scene.GetRenderables())
        {
            if (dynamic_cast<const test::TestRenderable*>(entry.renderable) != nullptr)
            {
                xs.push_back(entry.renderable->GetRenderPassBoundingBox().center.x);
            }
        }
        std::sort(xs.begin(), xs.end());
        return xs;
    }

    test::CapturingEngine log;
    DatabaseWriter writer;
    EntityWorld kit;
    World world;
    test::SceneKit sceneKit;
    std::vector<std::unique_ptr<GraphicsScene>> scenes;
};

} // namespace

TEST_F(RegionSceneTest, TheSkyGoesOnlyToTheTargetRegionsMainSceneAtTheEyeUnturned)
{
    Region viewer(ABBox(Vec3(), Vec3(32, 32, 32)));
    Region skyRegion(ABBox(Vec3(), Vec3(32, 32, 32)));
    Region other(ABBox(Vec3(), Vec3(32, 32, 32)));
    skyRegion.SetOffsetFromWorld(IntVec3(64, 0, 0));
    struct Case
    {
        const char* what;
        const char* record;
        GraphicsScene::SceneType type;
        Region* target;
        bool sky;
    };
    const Case cases[] = {
        {"main scene, target here", "records/sky/dome.dbr", GraphicsScene::kSceneMain, &skyRegion, true},
        {"shadow scene", "records/sky/dome.dbr", GraphicsScene::kSceneShadow, &skyRegion, false},
        {"reflection scene", "records/sky/dome.dbr", GraphicsScene::kSceneReflection, &skyRegion, false},
        {"target in the viewer region", "records/sky/dome.dbr", GraphicsScene::kSceneMain, &viewer, false},
        {"target in another region", "records/sky/dome.dbr", GraphicsScene::kSceneMain, &other, false},
        {"target without a region", "records/sky/dome.dbr", GraphicsScene::kSceneMain, nullptr, false},
        {"sky without a mesh", "records/sky/empty.dbr", GraphicsScene::kSceneMain, &skyRegion, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Setting the record makes the sky at once.
        skyRegion.SetSkyboxRecord(c.record);
        ASSERT_NE(skyRegion.GetSkybox(), nullptr);
        GraphicsMeshInstance* dome = skyRegion.GetSkybox()->GetMeshInstance();
        GraphicsScene& scene = SceneFor(&viewer, c.target, c.type);
        scene.AddRegion(&skyRegion, true);
        const size_t skies = dome != nullptr ? CountOf(scene, dome) : 0;
        ASSERT_EQ(skies, c.sky ? 1u : 0u);
        if (c.sky)
        {
            for (const RenderableEntry& entry : scene.GetRenderables())
            {
                if (entry.renderable == dome)
                {
                    EXPECT_EQ(entry.region, &viewer) << "the sky is placed in the viewer's frame";
                }
            }
            EXPECT_EQ(dome->GetObjectToRegionCoords(),
                      Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(3, 4, 5)));
        }
    }
}

TEST_F(RegionSceneTest, TheLevelsEntitiesAreChosenWithTheScenesFrustumInTheRegionsFrame)
{
    Region viewer(ABBox(Vec3(), Vec3(32, 32, 32)));
    Region beside(ABBox(Vec3(), Vec3(32, 32, 32)));
    beside.SetOffsetFromWorld(IntVec3(64, 0, 0));
    // The scene sees x 60..80 of the viewer's frame: x -4..16 of the region beside it.
    for (float x : {-20.0f, 2.0f, 12.0f, 28.0f})
    {
        Place(beside.GetLevelPtr(), Vec3(x, 0, 0));
    }
    GraphicsScene& scene = SceneFor(&viewer, &viewer, GraphicsScene::kSceneMain);
    scene.AddRegion(&beside, true);
    EXPECT_EQ(DrawnXs(scene), (std::vector<float>{2.0f, 12.0f}));
    for (const RenderableEntry& entry : scene.GetRenderables())
    {
        if (dynamic_cast<const test::TestRenderable*>(entry.renderable) != nullptr)
        {
            EXPECT_EQ(entry.region, &beside);
            EXPECT_EQ(entry.center.x, entry.renderable->GetRenderPassBoundingBox().center.x + 64.0f);
        }
    }
    beside.GetLevelPtr()->DestroyAllEntities(-1);
}

TEST_F(RegionSceneTest, NothingComesWhileALoadOfTheRegionIsQueuedOrRunning)
{
    test::ScratchFolder folder{"region-scene"};
    FileSystem files;
    files.AddSource(FileSystem::kPartitionMain, folder.Path(), "", false, false, false);
    log.SetFileSystem(&files);

    // A level with two drawn entities in the scene's view.
    std::string image;
    {
        Region scratch(ABBox(Vec3(), Vec3(32, 32, 32)));
        Place(scratch.GetLevelPtr(), Vec3(2, 0, 0));
        Place(scratch.GetLevelPtr(), Vec3(6, 0, 0));
        const std::string path = folder / "scratch.lvl";
        ASSERT_TRUE(scratch.GetLevelPtr()->Save(path.c_str(), false));
        scratch.GetLevelPtr()->DestroyAllEntities(-1);
        kit.Flush();
        image = test::ReadFile(path);
    }
    MapWriter map(8);
    for (const char* name : {"held", "drawn", "fresh"})
    {
        MapWriter::Region region;
        region.name = name;
        region.offset = {64, 0, 0};
        region.halfExtents = {32, 32, 32};
        region.skybox = "records/sky/dome.dbr";
        region.level = image;
        map.AddRegion(region);
    }
    ASSERT_TRUE(map.WriteFiles(folder.Path(), "scene.map"));
    ASSERT_TRUE(world.Load("scene.map", false, false));
    Region* held = world.GetRegion(0);
    Region* drawn = world.GetRegion(1);
    Region* fresh = world.GetRegion(2);
    Region viewer(ABBox(Vec3(), Vec3(32, 32, 32)));
    for (Region* region : {held, drawn, fresh})
    {
        region->RecreateSkybox();
        ASSERT_NE(region->GetSkybox()->GetMeshInstance(), nullptr);
    }
    // What a region adds for a main scene aimed at it: its sky and its drawn entities.
    auto added = [&](Region* region)
    {
        GraphicsScene& scene = SceneFor(&viewer, region, GraphicsScene::kSceneMain);
        scene.AddRegion(region, true);
        return std::make_pair(CountOf(scene, region->GetSkybox()->GetMeshInstance()), DrawnXs(scene).size());
    };

    ASSERT_TRUE(drawn->LoadLevel(false, false));
    ASSERT_FALSE(drawn->GetLevelPtr()->HasLoadedRenderData());
    EXPECT_EQ(added(drawn), std::make_pair(size_t(1), size_t(2)));

    // The map file held keeps the loading thread on the first request while the others queue:
    // a level load running, a render-data load queued and a level load queued.
    ASSERT_NE(world.LockMapFile(), nullptr);
    held->BackgroundLoadLevel(false);
    drawn->BackgroundLoadLevel(true);
    fresh->BackgroundLoadLevel(false);
    for (Region* region : {held, drawn, fresh})
    {
        SCOPED_TRACE(region->GetName());
        ASSERT_TRUE(region->IsLevelLoading());
        EXPECT_EQ(added(region), std::make_pair(size_t(0), size_t(0)));
    }
    world.UnlockMapFile();
    LevelLoadingThread::Get()->WaitForIdle();
    for (int frame = 0; frame < 1000 && !(held->IsLevelLoaded() && fresh->IsLevelLoaded()); ++frame)
    {
        world.PostLoadPass();
    }
    for (Region* region : {held, drawn, fresh})
    {
        SCOPED_TRACE(region->GetName());
        ASSERT_TRUE(region->IsLevelLoaded());
        EXPECT_EQ(added(region), std::make_pair(size_t(1), size_t(2)));
    }
    world.Unload();
    kit.Flush();
    log.SetFileSystem(nullptr);
}
