// The engine's resource loader, its three resource managers and the object manager across
// start-up and shutdown.
#include "audio/musicsession.h"
#include "audio/soundmanager.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "fx/decaltype.h"
#include "fx/effectresource.h"
#include "io/baseresourcemanager.h"
#include "io/conversationresource.h"
#include "io/filesystem.h"
#include "io/loadtable.h"
#include "io/resourceloader.h"
#include "io/resourcetesthelpers.h"
#include "lib/databasewriter.h"
#include "mesh/graphicsmesh.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace GAME;
namespace fs = std::filesystem;

namespace
{

// Runs a headless engine on a small folder of data and checks how resources and objects live from
// start-up to shutdown. SetUp writes one conversation file and a database of three records, then
// starts the engine on the fixture's own file system. Tests get a resource from its manager, let
// the loader fill it and give it back to the same manager. Objects come from the ObjectManager,
// where DestroyObject only queues them for deletion. Frames, upkeep and device resets are called
// by hand, so a test decides when queued work is done.
class EngineResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("engineresources");
        fs::create_directories(mFolder / "data" / "talk");
        std::ofstream(mFolder / "data" / "talk" / "hello.cnv", std::ios::binary) << "abc";
        // The main database the engine loads at start-up from the base user path.
        DatabaseWriter records;
        // A record is a flat list of field and value pairs, each ended by a comma. The Class value
        // picks the type of object that is made from the record.
        records.AddTextRecord("records/decals/scorch.dbr", "Class,DecalType,");
        records.AddTextRecord("records/music/town.dbr", "Class,MusicSession,");
        records.AddTextRecord("records/props/marker.dbr", "Class,Entity,");
        ASSERT_TRUE(records.WriteFile((mFolder / "database" / "database.arz").string()));
        mFileSystem.AddSource(FileSystem::kPartitionMain, (mFolder / "data").string(), nullptr, false, false,
                              false);
        mEngine = test::CreateGameEngine(mFolder);
        mEngine->Initialize(nullptr, test::HeadlessSettings(), false, &mFileSystem, std::string(), false,
                            true, "nosound", false, false);
    }

    void TearDown() override
    {
        // The engine goes first: it was given the address of mFileSystem, which lives until the
        // fixture itself is destroyed.
        test::DestroyGameEngine(mEngine);
        fs::remove_all(mFolder);
    }

    fs::path mFolder;
    FileSystem mFileSystem;
    Engine* mEngine = nullptr;
};

} // namespace

TEST_F(EngineResourcesTest, StartUpMakesTheLoaderAndTheThreeManagers)
{
    ResourceLoader* loader = mEngine->GetResourceLoader();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetNumWorkerThreads(), 1u);
    EXPECT_EQ(loader->GetWorkerThreadName(0), "ResourceLoaderThread [1]");
    ASSERT_NE(mEngine->GetEffectResourceManager(), nullptr);
    ASSERT_NE(mEngine->GetImageResourceManager(), nullptr);
    ASSERT_NE(mEngine->GetConversationResourceManager(), nullptr);
    EXPECT_EQ(mEngine->GetEffectResourceManager()->GetName(), "- EffectResourceManager");
    EXPECT_EQ(mEngine->GetImageResourceManager()->GetName(), "- ImageResourceManager");
    EXPECT_EQ(mEngine->GetConversationResourceManager()->GetName(), "- ConversationResourceManager");

    GraphicsEngine* graphics = mEngine->GetGraphicsEngine();
    const std::pair<BaseResourceManager*, const char*> graphicsManagers[] = {
        {graphics->GetTextureManager(), "- TextureResourceManager"},
        {graphics->GetCursorManager(), "- CursorResourceManager"},
        {graphics->GetFontManager(), "- FontResourceManager"},
        {graphics->GetShaderManager(), "- ShaderResourceManager"},
        {graphics->GetMeshManager(), "- MeshResourceManager"},
        {graphics->GetAnimationManager(), "- AnimationResourceManager"},
    };
    for (const auto& [manager, name] : graphicsManagers)
    {
        ASSERT_NE(manager, nullptr) << name;
        EXPECT_EQ(manager->GetName(), name);
    }
    // The sound side has its manager too, although start-up was given "nosound".
    ASSERT_NE(mEngine->GetSoundManager()->GetResourceManager(), nullptr);
}

TEST_F(EngineResourcesTest, ConversationsLoadThroughTheEnginesFileSystem)
{
    BaseResourceManager* manager = mEngine->GetConversationResourceManager();
    // The file on disk is talk/hello.cnv, so the name is brought to lower case and forward slashes
    // before the lookup.
    auto* conversation = static_cast<ConversationResource*>(manager->LoadResource("Talk\\Hello.cnv"));
    ASSERT_NE(conversation, nullptr);
    mEngine->GetResourceLoader()->EnqueueResource(conversation, kResourcePriorityHigh, false, false);
    // There is no explicit wait for the worker: GetDataSize does not return before the data is
    // there, and it loads the data itself when nothing was queued.
    EXPECT_EQ(conversation->GetDataSize(), 3u);
    EXPECT_EQ(conversation->GetHash().ToString(), "900150983CD24FB0D6963F7D28E17F72");
    manager->UnloadResource(conversation);
}

TEST_F(EngineResourcesTest, ShutdownDeletesQueuedObjectsAndTheObjectManager)
{
    ObjectManager* objects = ObjectManager::Get();
    Object* decal = objects->CreateObject("DecalType");
    ASSERT_NE(decal, nullptr);
    objects->DestroyObject(decal);
    // Never destroyed: reported as leaked, and not deleted by the manager.
    Object* leaked = objects->CreateObject("DecalType");
    // The decal is still only queued at this point, so shutdown has to empty the queue before the
    // object manager goes.
    mEngine->Shutdown();
    EXPECT_FALSE(ObjectManager::HasInstantiated());
    EXPECT_EQ(mEngine->GetResourceLoader(), nullptr);
    EXPECT_EQ(mEngine->GetConversationResourceManager(), nullptr);
    // The test still owns this object. Its destructor runs after the object manager is gone, so it
    // must not need the manager.
    delete leaked;
}

TEST_F(EngineResourcesTest, RecordFieldsNameResourcesObjectsAndNames)
{
    // "effect" holds two values split by a semicolon, and "none" is present but empty. "spawn"
    // names a record that SetUp does not put into the database.
    const std::string text = "effect,fx/Spark.fx;fx/glow.fx,none,,spawn,records/decal.dbr,tag,Head,";
    BasicTextParser<char> parser(text.data(), uint32_t(text.size()));
    LoadTable table;
    table.Deserialize(parser);

    const EffectResource* glow = table.LoadResourceEffect("effect", 1);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->GetFileName(), "fx/glow.fx");
    // Index 0 is the part before the semicolon, and the stored name is in lower case.
    EXPECT_EQ(table.LoadResourceEffect("effect", 0)->GetFileName(), "fx/spark.fx");
    EXPECT_EQ(table.LoadResourceEffect("none", 0), nullptr);
    // The same field gives a mesh here: the method called decides the resource type, not the
    // file's extension. The file need not exist for the resource object to be made.
    const GraphicsMesh* mesh = table.LoadMesh("effect", 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetResourceType(), Resource::kResourceTypeMesh);
    EXPECT_EQ(table.LoadTexture("none", 0), nullptr);
    EXPECT_EQ(table.LoadAnimationFromFile(""), nullptr);
    // Each resource goes back to the manager of its own type.
    mEngine->GetGraphicsEngine()->GetMeshManager()->UnloadResource(mesh);
    mEngine->GetEffectResourceManager()->UnloadResource(glow);

    EXPECT_EQ(table.CreateName("tag"), Name::Create("Head"));
    // An absent field gives the same name as empty text.
    EXPECT_EQ(table.CreateName("absent"), Name::Create(""));
    // No database is loaded: the record is empty and makes no object.
    EXPECT_EQ(table.CreateObjectFromProperty("spawn"), nullptr);
    EXPECT_EQ(table.CreateObjectFromProperty("none"), nullptr);
    EXPECT_EQ(table.CreateObjectFromFile(nullptr), nullptr);
}

TEST_F(EngineResourcesTest, UpkeepEvictsOldDataAndDeletesReleasedResources)
{
    BaseResourceManager* manager = mEngine->GetConversationResourceManager();
    auto* conversation = static_cast<ConversationResource*>(manager->LoadResource("talk/hello.cnv"));
    mEngine->SetFrameCount(1);
    // Reading the size loads the data and marks it as used in frame 1, the start of the age
    // counted below.
    ASSERT_EQ(conversation->GetDataSize(), 3u);
    mEngine->SetFrameCount(801);
    // One call looks at one slice of the resources, so it takes kSliceCount calls to be sure that
    // this one was visited.
    for (unsigned i = 0; i < BaseResourceManager::kSliceCount; ++i)
    {
        mEngine->EvictOldResources();
    }
    // At frame 801 the data is 801 - 1 = 800 frames old and stays; at 802 it is 801 frames old and
    // goes. Asking GetIsReadyToUse must not count as a use, or this check would restart the age
    // and the later one would fail.
    EXPECT_TRUE(conversation->GetIsReadyToUse());
    mEngine->SetFrameCount(802);
    for (unsigned i = 0; i < BaseResourceManager::kSliceCount; ++i)
    {
        mEngine->EvictOldResources();
    }
    EXPECT_FALSE(conversation->GetIsReadyToUse());

    // Released longer ago than the hold: the next upkeep deletes it.
    test::TestClock clock;
    manager->UnloadResource(conversation);
    clock.Advance(60000);
    mEngine->UnloadUnreferencedResources();
    // The conversation pointer is dangling from here on.
    EXPECT_EQ(manager->GetNumResources(), 0u);
}

TEST_F(EngineResourcesTest, ObjectsComeFromTheMainDatabaseByClassName)
{
    ObjectManager* objects = ObjectManager::Get();
    Object* decal = objects->CreateObjectFromFile("records/decals/scorch.dbr");
    ASSERT_NE(decal, nullptr);
    // Comparing addresses works because a class has a single class info object.
    EXPECT_EQ(&decal->GetRTTIClassInfo(), &DecalType::classInfo);
    EXPECT_NE(objects->CreateObjectFromFile<MusicSession>("Records\\Music\\Town.dbr"), nullptr);
    EXPECT_NE(objects->CreateObjectFromFile<Entity>("records/props/marker.dbr"), nullptr);
    EXPECT_EQ(objects->CreateObjectFromFile<Entity>("records/music/town.dbr"), nullptr);
    // Four objects were made. The music session asked for as an Entity was of the wrong type, so
    // it was queued for deletion and null returned: three are live and one is queued.
    EXPECT_EQ(objects->GetNumObjects(), 3u);
    EXPECT_EQ(objects->GetNumDeletedObjects(), 1u);

    const std::string text = "spawn,records/decals/scorch.dbr,";
    BasicTextParser<char> parser(text.data(), uint32_t(text.size()));
    LoadTable table;
    table.Deserialize(parser);
    Object* spawned = table.CreateObjectFromProperty("spawn");
    ASSERT_NE(spawned, nullptr);
    // A record is a template: using it twice gives two objects with ids of their own.
    EXPECT_NE(spawned->GetObjectId(), decal->GetObjectId());

    // The list is a copy, so destroying objects does not disturb the walk over it. Objects left
    // undestroyed would be reported as leaked at shutdown and not deleted.
    mem::vector<const Object*> live;
    objects->GetObjectList(live);
    for (const Object* object : live)
    {
        objects->DestroyObject(const_cast<Object*>(object));
    }
}

TEST_F(EngineResourcesTest, EachFrameDeletesItsShareOfTheDeferredObjects)
{
    ObjectManager* objects = ObjectManager::Get();
    struct Case
    {
        unsigned queued;
        unsigned perFrame;
    };
    // The share grows with the backlog: one frame takes 150 down to 130, 1500 down to 1400 and
    // 30000 down to 29750. Long queues shrink faster without one frame paying for all of it.
    const Case cases[] = {{150, 20}, {1500, 100}, {30000, 250}};
    for (const Case& c : cases)
    {
        for (unsigned i = 0; i < c.queued; ++i)
        {
            objects->DestroyObject(objects->CreateObject("DecalType"));
        }
        ASSERT_EQ(objects->GetNumDeletedObjects(), c.queued);
        mEngine->Update(nullptr, nullptr, true, nullptr);
        EXPECT_EQ(objects->GetNumDeletedObjects(), c.queued - c.perFrame) << c.queued;
        // The next row counts from zero, so the rest of this queue has to go first.
        objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }
}

TEST_F(EngineResourcesTest, ADeviceResetPausesTheLoaderAndDeletesEveryDeferredObject)
{
    ObjectManager* objects = ObjectManager::Get();
    // More than a frame's share: in the test above even 1500 queued objects lose only 100 in one
    // update. A count of zero after the reset call therefore means that the whole queue was
    // deleted.
    for (int i = 0; i < 500; ++i)
    {
        objects->DestroyObject(objects->CreateObject("DecalType"));
    }
    BaseResourceManager* manager = mEngine->GetConversationResourceManager();
    auto* conversation = static_cast<ConversationResource*>(manager->LoadResource("talk/hello.cnv"));
    mEngine->PreDeviceReset();
    EXPECT_EQ(objects->GetNumDeletedObjects(), 0u);
    // Paused: a request made now stays queued until the reset is over; this thread may still
    // queue, and may still load what it needs at once.
    ResourceLoader* loader = mEngine->GetResourceLoader();
    loader->EnqueueResource(conversation, kResourcePriorityLow, false, false);
    // The count is certain only because the worker is paused; a running one could already have
    // taken the request.
    EXPECT_EQ(loader->GetQueueLength(kResourcePriorityLow), 1u);
    mEngine->PostDeviceReset();
    EXPECT_EQ(conversation->GetDataSize(), 3u);
    manager->UnloadResource(conversation);
}

TEST_F(EngineResourcesTest, ADeviceResetWithRequestsQueuedDoesNotWaitForAnIdleLoader)
{
    ResourceLoader* loader = mEngine->GetResourceLoader();
    // The worker is held inside one load, so the texture requests behind it stay queued.
    GAME::test::TestResourceManager testManager("- TestResourceManager", loader);
    std::ofstream(mFolder / "data" / "slow.bin", std::ios::binary) << "slow";
    // The slow resource keeps the address of this local event, so its load has to be past the gate
    // before the test returns.
    Event gate;
    GAME::test::TestResource* slow = testManager.LoadResource("slow.bin");
    slow->gate = &gate;
    loader->EnqueueResource(slow, kResourcePriorityHigh, false, false);
    // Without this wait the worker might not have taken the slow request yet, and the queue length
    // checked below could be 2 instead of 1.
    ASSERT_TRUE(slow->entered.Wait(10000));

    BaseResourceManager* textures = mEngine->GetGraphicsEngine()->GetTextureManager();
    std::ofstream(mFolder / "data" / "stone.tex", std::ios::binary) << "texture";
    const Resource* texture = textures->LoadResource("stone.tex");
    loader->EnqueueResource(texture, kResourcePriorityHigh, false, false);
    EXPECT_EQ(loader->GetQueueLength(kResourcePriorityHigh), 1u);

    // The gate is still closed, so a call that waited for the worker to finish its load would
    // never return.
    mEngine->PreDeviceReset();
    // The graphics engine released its resources and withdrew their requests.
    EXPECT_FALSE(texture->GetInLoadingQueue());
    gate.SetSignaled();
    mEngine->PostDeviceReset();
    EXPECT_TRUE(slow->GetIsLoaded(true));
    textures->UnloadResource(texture);
    // Given back while testManager, a local of this test, still exists.
    testManager.UnloadResource(slow);
}

TEST_F(EngineResourcesTest, AThreadReleasingAResourceDuringADeviceResetDoesNotWaitForItsEnd)
{
    BaseResourceManager* textures = mEngine->GetGraphicsEngine()->GetTextureManager();
    const Resource* texture = textures->LoadResource("stone.tex");
    mEngine->GetResourceLoader()->EnqueueResource(texture, kResourcePriorityLow, false, false);
    mEngine->PreDeviceReset();
    Event released;
    std::thread other(
        [&]
        {
            textures->UnloadResource(texture);
            released.SetSignaled();
        });
    // The result is kept and checked only after the reset has ended and the thread is joined. If
    // the release did block, the wait would give up after its limit and the test would fail
    // instead of hanging.
    const bool releasedDuringReset = released.Wait(5000);
    mEngine->PostDeviceReset();
    other.join();
    EXPECT_TRUE(releasedDuringReset);
    // The pointer is still good: a release drops the reference, and deletion is left to a later
    // upkeep call.
    EXPECT_FALSE(texture->GetInLoadingQueue());
}

TEST_F(EngineResourcesTest, ForcedUpdatesDropIdsThatNameNoEntity)
{
    ObjectManager* objects = ObjectManager::Get();
    Entity* entity = objects->CreateObjectFromFile<Entity>("records/props/marker.dbr");
    Object* decal = objects->CreateObjectFromFile("records/decals/scorch.dbr");
    ASSERT_TRUE(entity != nullptr && decal != nullptr);
    // The decal is a live object but not an Entity, and the last id belongs to no object made
    // here. The entity is registered between them, so the update has to drop ids on both sides of
    // it.
    mEngine->RegisterForForcedUpdates(decal->GetObjectId());
    mEngine->RegisterForForcedUpdates(entity->GetObjectId());
    mEngine->RegisterForForcedUpdates(999999);
    mEngine->Update(nullptr, nullptr, true, nullptr);
    mem::vector<unsigned int> ids;
    mEngine->GetForcedUpdateEntities(ids);
    EXPECT_EQ(ids, mem::vector<unsigned int>{entity->GetObjectId()});
    objects->DestroyObject(entity);
    objects->DestroyObject(decal);
}
