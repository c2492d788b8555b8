// Frames on a started engine: the order of the frame's steps as far as they can be seen from
// outside (frame count, clocks, world streaming, reset listeners, chunk handlers, input, the
// statistics text).
#include "engine/core/resetobject.h"
#include "engine/core/singletonmanager.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/math/sphere.h"
#include "engine/profiledisplay.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/baseresourcemanager.h"
#include "io/resource.h"
#include "io/resourceloader.h"
#include "net/connectionmanager.h"
#include "net/networkentitylist.h"
#include "net/networkstatisticsdisplay.h"
#include "online/steamworks.h"
#include "physics/physicsengine2.h"
#include "platform/steam/steamapi.h"
#include "platform/systemwindow.h"
#include "render/graphicsengine.h"
#include "ui/mapchunkcallback.h"
#include "ui/statisticsdisplay.h"
#include "ui/steamcontrollerdevice.h"
#include "ui/winwindow.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace GAME;
namespace fs = std::filesystem;

namespace
{

// Waits, by the machine clock itself, until at least ms milliseconds have passed.
void LetMachineTimePass(int ms)
{
    const int start = GetMachineTime();
    while (GetMachineTime() - start < ms)
    {
    }
}

bool HasLineStartingWith(const mem::vector<StatisticsDisplay::Line>& lines, const std::string& prefix)
{
    for (const StatisticsDisplay::Line& line : lines)
    {
        if (line.text.compare(0, prefix.size(), prefix) == 0)
        {
            return true;
        }
    }
    return false;
}

// A per-frame object of the game program: sees what the frame has done before it.
class FrameWitness : public SingletonInterface
{
public:
    void Update(int value) override
    {
        frameTimes.push_back(value);
        frameCounts.push_back(gEngine->GetFrameCount());
        engineFrameTimes.push_back(gEngine->GetUpdateTime());
    }
    std::vector<int> frameTimes;
    std::vector<uint32_t> frameCounts;
    std::vector<int> engineFrameTimes;
};

class EngineFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("engineframe");
        mEngine = test::CreateGameEngine(mFolder);
    }

    void TearDown() override
    {
        test::DestroyGameEngine(mEngine);
        fs::remove_all(mFolder);
    }

    void Start(EWindow* window)
    {
        mEngine->Initialize(window, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                            "nosound", false, false);
    }

    void StartWithWindow()
    {
        ASSERT_TRUE(mWindow.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
        Start(&mWindow);
        ASSERT_NE(mEngine->GetInputDevice(), nullptr);
    }

    void Frame(const Sphere* interest = nullptr, const WorldFrustum* view = nullptr, bool updateWorld = true)
    {
        mEngine->Update(interest, view, updateWorld, nullptr);
        mEngine->Render();
        mEngine->PresentSurface();
    }

    fs::path mFolder;
    Engine* mEngine = nullptr;
    WinWindow mWindow;
};

TEST_F(EngineFrameTest, EachUpdateCountsOneFrameBeforeThePerFrameObjectsRunWithTheFrameTime)
{
    Start(nullptr);
    FrameWitness witness;
    mEngine->GetSingletonManager()->Register(&witness);
    EXPECT_EQ(mEngine->GetFrameCount(), 0u);

    const int gameTimeBefore = GetGameTime();
    for (int i = 0; i < 3; ++i)
    {
        LetMachineTimePass(2);
        Frame();
    }
    EXPECT_EQ(mEngine->GetFrameCount(), 3u);
    ASSERT_EQ(witness.frameCounts.size(), 3u);
    EXPECT_EQ(witness.frameCounts, (std::vector<uint32_t>{1, 2, 3}));
    // The game timer is updated before the per-frame objects: they receive its new interval.
    EXPECT_EQ(witness.frameTimes, witness.engineFrameTimes);
    for (int frameTime : witness.frameTimes)
    {
        EXPECT_GE(frameTime, 2);
    }
    EXPECT_GE(GetGameTime() - gameTimeBefore, 6);

    mEngine->GetSingletonManager()->UnRegister(&witness);
    Frame();
    EXPECT_EQ(witness.frameCounts.size(), 3u);
}

TEST_F(EngineFrameTest, StatisticsDisplaysSampleTheFrameBeforeTheCountMovesOn)
{
    StartWithWindow();
    mEngine->ShowProfiler(true);
    mEngine->ShowNetworkDisplay(true);
    Frame();
    Frame();
    EXPECT_EQ(mEngine->GetFrameCount(), 2u);
    EXPECT_EQ(mEngine->GetProfileDisplay()->GetNewestSampleFrame(), 1u);
    EXPECT_EQ(mEngine->GetNetworkStatisticsDisplay()->GetNewestSampleFrame(), 1u);

    // Hidden displays keep no samples.
    mEngine->ShowProfiler(false);
    mEngine->ShowNetworkDisplay(false);
    Frame();
    EXPECT_EQ(mEngine->GetProfileDisplay()->GetNewestSampleFrame(), 1u);
    EXPECT_EQ(mEngine->GetNetworkStatisticsDisplay()->GetNewestSampleFrame(), 1u);
}

TEST_F(EngineFrameTest, WorldStreamingFollowsTheViewFrustumAndTheUpdateWorldFlag)
{
    Start(nullptr);
    World* world = mEngine->GetWorld();
    ASSERT_NE(world, nullptr);

    // An empty world without a camera streams with no views at all.
    Frame();
    EXPECT_TRUE(world->GetLastViews().empty());
    EXPECT_TRUE(world->GetLastInterest().empty());

    const ABBox box(Vec3(0.0f, 0.0f, 0.0f), Vec3(50.0f, 50.0f, 50.0f));
    world->AddRegion("first", IntVec3(0, 0, 0), box, RegionId());
    world->AddRegion("second", IntVec3(100, 0, 0), box, RegionId());
    Region* first = world->GetRegion(0);
    Region* second = world->GetRegion(1);

    // No camera: the first region, seen by a view without planes, and a sphere of radius 0.
    Frame();
    ASSERT_EQ(world->GetLastViews().size(), 1u);
    EXPECT_EQ(world->GetLastViews()[0].region, first);
    EXPECT_EQ(world->GetLastViews()[0].frustum.numPlanes, 0u);
    ASSERT_EQ(world->GetLastInterest().size(), 1u);
    EXPECT_EQ(world->GetLastInterest()[0].radius, 0.0f);
    EXPECT_EQ(world->GetLastInterest()[0].center, Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(world->GetLastUsageRegion(), nullptr);

    // A camera in the second region: its view and sphere, and the region's usage.
    Frustum planes;
    planes.AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), 4.0f));
    planes.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 5.0f));
    const WorldFrustum view(second, planes);
    const Sphere interest(Vec3(1.0f, 2.0f, 3.0f), 40.0f);
    Frame(&interest, &view);
    ASSERT_EQ(world->GetLastViews().size(), 1u);
    EXPECT_EQ(world->GetLastViews()[0].region, second);
    EXPECT_EQ(world->GetLastViews()[0].frustum.numPlanes, 2u);
    ASSERT_EQ(world->GetLastInterest().size(), 1u);
    EXPECT_EQ(world->GetLastInterest()[0].radius, 40.0f);
    EXPECT_EQ(world->GetLastUsageRegion(), second);

    // A camera given without a sphere still streams, with no interest sphere.
    Frame(nullptr, &view);
    EXPECT_EQ(world->GetLastViews().size(), 1u);
    EXPECT_TRUE(world->GetLastInterest().empty());

    // A camera in no region, or a frame that does not update the world: no streaming, so the
    // world still holds the last frame's input without a sphere, while the rest of the frame runs.
    const WorldFrustum lost(nullptr, planes);
    Frame(&interest, &lost);
    Frame(&interest, &view, false);
    EXPECT_TRUE(world->GetLastInterest().empty());
    EXPECT_EQ(mEngine->GetFrameCount(), 6u);

    // An idle engine streams but leaves the regions' usage alone.
    const unsigned int usage = world->GetRegionUsageCount();
    mEngine->SetIdle(true);
    Frame(&interest, &view);
    ASSERT_EQ(world->GetLastInterest().size(), 1u);
    EXPECT_EQ(world->GetLastInterest()[0].radius, 40.0f);
    EXPECT_EQ(world->GetRegionUsageCount(), usage);
    mEngine->SetIdle(false);
}

TEST_F(EngineFrameTest, AServerStreamsTheRegionsOfItsActiveClientsAfterItsOwnView)
{
    StartWithWindow();
    World* world = mEngine->GetWorld();
    world->AddRegion("home", IntVec3(0, 0, 0), ABBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(10.0f, 10.0f, 10.0f)),
                     RegionId());
    world->AddRegion("away", IntVec3(50, 0, 0), ABBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(10.0f, 10.0f, 10.0f)),
                     RegionId());
    Region* home = world->GetRegion(0);
    Region* away = world->GetRegion(1);
    Frustum planes;
    planes.AddPlane(Plane(Vec3(0.0f, 0.0f, 1.0f), 2.0f));
    const WorldFrustum clientView(away, planes);
    const Sphere clientSphere(Vec3(5.0f, 0.0f, 0.0f), 12.0f);

    // Offline, client views are not recorded.
    mEngine->UpdateFrustum(3, clientView, clientSphere);
    EXPECT_EQ(mEngine->GetStubConnectionManager()->GetNetworkEntityList()->GetClient(3), nullptr);

    mEngine->SetAsNetworkServer(false);
    NetworkEntityList* clients = mEngine->GetServerConnectionManager()->GetNetworkEntityList();
    ASSERT_NE(clients, nullptr);
    mEngine->UpdateFrustum(3, clientView, clientSphere);
    ASSERT_NE(clients->GetClient(3), nullptr);
    EXPECT_EQ(clients->GetClient(3)->frustum.region, away);

    // Until the client is active, only the server's own view streams.
    const WorldFrustum ownView(home, planes);
    const Sphere ownSphere(Vec3(0.0f, 0.0f, 0.0f), 20.0f);
    Frame(&ownSphere, &ownView);
    EXPECT_EQ(world->GetLastViews().size(), 1u);

    clients->ActivateClient(3);
    mEngine->UpdateFrustum(3, clientView, clientSphere);
    Frame(&ownSphere, &ownView);
    ASSERT_EQ(world->GetLastViews().size(), 2u);
    EXPECT_EQ(world->GetLastViews()[0].region, home);
    EXPECT_EQ(world->GetLastViews()[1].region, away);
    ASSERT_EQ(world->GetLastInterest().size(), 2u);
    EXPECT_EQ(world->GetLastInterest()[1].radius, 12.0f);

    // The frustum statistics list each client's view on the statistics text (read before the
    // frame's render draws and takes the lines).
    StatisticsDisplay* statistics = mEngine->GetStatisticsDisplay();
    statistics->Clear();
    mEngine->Update(&ownSphere, &ownView, true, nullptr);
    EXPECT_FALSE(HasLineStartingWith(statistics->GetLines(), "Client 3 Frustum:"));
    mEngine->NetworkFrustumStats(true);
    mEngine->Update(&ownSphere, &ownView, true, nullptr);
    EXPECT_TRUE(HasLineStartingWith(statistics->GetLines(), "Client 3 Frustum:"));
    EXPECT_TRUE(
        HasLineStartingWith(statistics->GetLines(), "   plane 0 (0.000000, 0.000000, 1.000000, 2.000000)"));
    mEngine->NetworkFrustumStats(false);

    mem::vector<Entity*> entities;
    EXPECT_TRUE(mEngine->GetEntitiesInPriorFrameFrustum(entities));
    EXPECT_TRUE(entities.empty());
}

// A listener that writes what it hears into a shared log.
class RecordingListener : public ResetObject
{
public:
    RecordingListener(std::vector<std::string>& log, const char* name) : mLog(log), mName(name) {}
    void PreDeviceReset() override
    {
        mLog.push_back(mName + " pre");
        if (onPre)
        {
            onPre();
        }
    }
    void PostDeviceReset() override
    {
        mLog.push_back(mName + " post");
        if (onPost)
        {
            onPost();
        }
    }
    std::function<void()> onPre;
    std::function<void()> onPost;

private:
    std::vector<std::string>& mLog;
    std::string mName;
};

// A widget that counts its updates.
class CountingWidget : public DisplayWidget
{
public:
    void Update(int) override { ++updates; }
    void Render(GraphicsCanvas&) const override {}
    int updates = 0;
};

TEST_F(EngineFrameTest, ResetListenersHearOnlyTheResetTheyWereListedFor)
{
    Start(nullptr);
    std::vector<std::string> log;
    RecordingListener a(log, "a");
    RecordingListener b(log, "b");
    RecordingListener late(log, "late");
    RecordingListener leaving(log, "leaving");
    a.onPre = [&] { mEngine->RegisterResetObject(&late); };
    b.onPre = [&] { mEngine->UnregisterResetObject(&leaving); };
    mEngine->RegisterResetObject(&a);
    mEngine->RegisterResetObject(&b);
    mEngine->RegisterResetObject(&leaving);

    CountingWidget widget;
    mEngine->AddWidget(&widget);
    GraphicsEngine* graphics = mEngine->GetGraphicsEngine();

    mEngine->PreDeviceReset();
    EXPECT_TRUE(mEngine->IsInDeviceReset());
    EXPECT_EQ(graphics->GetPrimarySurface(), nullptr);
    // While the device is lost the display is not updated.
    mEngine->Render();
    EXPECT_EQ(widget.updates, 0);
    mEngine->PresentSurface();
    mEngine->PostDeviceReset();
    EXPECT_FALSE(mEngine->IsInDeviceReset());
    EXPECT_NE(graphics->GetPrimarySurface(), nullptr);
    EXPECT_NE(graphics->GetDefaultTexture(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a pre", "b pre", "a post", "b post"}));

    // The next reset reaches the listener that joined during the first.
    log.clear();
    a.onPre = nullptr;
    b.onPre = nullptr;
    mEngine->PreDeviceReset();
    // A listener that leaves between the two calls is not called back after it left.
    mEngine->UnregisterResetObject(&b);
    mEngine->PostDeviceReset();
    EXPECT_EQ(log, (std::vector<std::string>{"a pre", "b pre", "late pre", "a post", "late post"}));

    // One listed twice leaves with its first registration only.
    log.clear();
    mEngine->RegisterResetObject(&late);
    mEngine->UnregisterResetObject(&late);
    mEngine->UnregisterResetObject(&a);
    mEngine->PreDeviceReset();
    mEngine->PostDeviceReset();
    EXPECT_EQ(log, (std::vector<std::string>{"late pre", "late post"}));

    mEngine->Render();
    EXPECT_EQ(widget.updates, 1);
    mEngine->RemoveWidget(&widget);
    mEngine->UnregisterResetObject(&late);
}

TEST_F(EngineFrameTest, TheResetsDurationIsNotCountedAsFrameTime)
{
    Start(nullptr);
    Frame();
    mEngine->PreDeviceReset();
    LetMachineTimePass(40);
    // The reset's 40 ms all lie before this mark: counted, they would put the frame time at least
    // 40 ms past the time since it, however long a loaded machine takes over the rest.
    const int mark = GetMachineTime();
    mEngine->PostDeviceReset();
    mEngine->Update(nullptr, nullptr, true, nullptr);
    EXPECT_LE(mEngine->GetUpdateTime(), GetMachineTime() - mark + 1);

    // Without a reset the same wait is the next frame's time.
    LetMachineTimePass(40);
    mEngine->Update(nullptr, nullptr, true, nullptr);
    EXPECT_GE(mEngine->GetUpdateTime(), 40);
}

TEST_F(EngineFrameTest, PausingGameTimePausesPhysicsAndThePauseIsNotFrameTime)
{
    Start(nullptr);
    Frame();
    PauseGameTime();
    EXPECT_TRUE(mEngine->GetPhysicsEngine()->IsPaused());
    LetMachineTimePass(40);
    // As with a reset: the pause's 40 ms lie before the mark.
    const int mark = GetMachineTime();
    Frame();
    UnpauseGameTime();
    EXPECT_FALSE(mEngine->GetPhysicsEngine()->IsPaused());
    mEngine->Update(nullptr, nullptr, true, nullptr);
    EXPECT_LE(mEngine->GetUpdateTime(), GetMachineTime() - mark + 1);
}

// A handler that reads nothing: installing is all these tests look at.
class IdleChunkHandler : public MapChunkCallback
{
public:
    using MapChunkCallback::MapChunkCallback;
    void HandleChunk(BinaryReader&) override {}
};

TEST_F(EngineFrameTest, ASecondChunkHandlerForOneIdIsRefusedAndTheFirstStays)
{
    Start(nullptr);
    EXPECT_FALSE(mEngine->InstallMapChunkCallback(nullptr));

    MapChunkCallback* first = new IdleChunkHandler(0x11);
    MapChunkCallback* second = new IdleChunkHandler(0x11);
    MapChunkCallback* other = new IdleChunkHandler(0x22);
    EXPECT_TRUE(mEngine->InstallMapChunkCallback(first));
    EXPECT_FALSE(mEngine->InstallMapChunkCallback(second));
    EXPECT_TRUE(mEngine->InstallMapChunkCallback(other));
    EXPECT_EQ(mEngine->GetChunkCallbackMap().size(), 2u);
    EXPECT_EQ(mEngine->GetChunkCallbackMap()[0x11], first);
    EXPECT_EQ(mEngine->GetChunkCallbackMap()[0x22], other);
    // The refused handler stays the caller's; the installed ones go with the engine's shutdown.
    delete second;
}

TEST_F(EngineFrameTest, ForcedUpdateListKeepsDuplicatesAndRemovesOneAtATime)
{
    Start(nullptr);
    mEngine->RegisterForForcedUpdates(7);
    mEngine->RegisterForForcedUpdates(9);
    mEngine->RegisterForForcedUpdates(7);
    mem::vector<unsigned int> ids;
    mEngine->GetForcedUpdateEntities(ids);
    EXPECT_EQ(ids, (mem::vector<unsigned int>{7, 9, 7}));

    mEngine->UnregisterForForcedUpdates(7);
    mEngine->UnregisterForForcedUpdates(42);
    mEngine->GetForcedUpdateEntities(ids);
    EXPECT_EQ(ids, (mem::vector<unsigned int>{9, 7}));

    // While game time is paused the list is left untouched.
    PauseGameTime();
    Frame();
    mEngine->GetForcedUpdateEntities(ids);
    EXPECT_EQ(ids, (mem::vector<unsigned int>{9, 7}));
    UnpauseGameTime();
}

// A widget that records the events offered to it and takes those it is told to.
class InputWidget : public DisplayWidget
{
public:
    void Render(GraphicsCanvas&) const override {}
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event) override
    {
        keys.push_back(event.button);
        return event.button == takeKey;
    }
    bool HandleMouseEvent(const InputDevice::MouseEvent& event) override
    {
        mouseTypes.push_back(event.type);
        return false;
    }
    bool HandleJoystickEvent(const InputDevice::JoystickEvent& event) override
    {
        joystickKinds.push_back(event.kind);
        return event.kind == takeJoystickKind;
    }
    bool HandleControllerEvent(const InputDevice::ControllerEvent& event) override
    {
        controllerIds.push_back(event.id);
        return takeControllers;
    }
    InputDevice::Button takeKey = InputDevice::kButtonNone;
    bool takeControllers = false;
    int32_t takeJoystickKind = -1;
    std::vector<uint32_t> keys;
    std::vector<int32_t> joystickKinds;
    std::vector<int32_t> mouseTypes;
    std::vector<int32_t> controllerIds;
};

TEST_F(EngineFrameTest, InputFromTheWindowReachesTheWidgetsInOrderUntilOneTakesIt)
{
    StartWithWindow();
    InputWidget front;
    InputWidget back;
    front.takeKey = InputDevice::kButtonEnter;
    front.takeControllers = true;
    mEngine->AddWidget(&front);
    mEngine->AddWidget(&back);
    SystemWindow* system = mWindow.GetSystemWindow();

    const auto post = [system](SystemInputMessage::Kind kind, int key, float x, float y)
    {
        SystemInputMessage message;
        message.kind = kind;
        message.key = key;
        message.x = x;
        message.y = y;
        system->PostInput(message);
    };

    // Keys go front to back until taken; mouse events no widget takes reach every widget.
    post(SystemInputMessage::kKeyDown, InputDevice::kButtonEnter, 0.0f, 0.0f);
    post(SystemInputMessage::kKeyDown, InputDevice::kButtonEscape, 0.0f, 0.0f);
    post(SystemInputMessage::kMouseMove, 0, 311.0f, 127.0f);
    post(SystemInputMessage::kMouseButtonDown, 0, 311.0f, 127.0f);
    Frame();
    EXPECT_EQ(front.keys, (std::vector<uint32_t>{InputDevice::kButtonEnter, InputDevice::kButtonEscape}));
    EXPECT_EQ(back.keys, (std::vector<uint32_t>{InputDevice::kButtonEscape}));
    EXPECT_EQ(front.mouseTypes, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(back.mouseTypes, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(mEngine->GetLastUserInputTime(), GetGameTime());

    // A move to where the pointer already is, or a button alone, is not user activity.
    int stamped = mEngine->GetLastUserInputTime();
    LetMachineTimePass(3);
    post(SystemInputMessage::kMouseMove, 0, 311.0f, 127.0f);
    post(SystemInputMessage::kMouseButtonUp, 0, 311.0f, 127.0f);
    Frame();
    EXPECT_EQ(front.mouseTypes.size(), 4u);
    EXPECT_EQ(mEngine->GetLastUserInputTime(), stamped);
    EXPECT_GT(GetGameTime(), stamped);

    // A real move, and any key, is.
    LetMachineTimePass(3);
    post(SystemInputMessage::kMouseMove, 0, 312.0f, 127.0f);
    Frame();
    EXPECT_EQ(mEngine->GetLastUserInputTime(), GetGameTime());
    stamped = mEngine->GetLastUserInputTime();
    LetMachineTimePass(3);
    post(SystemInputMessage::kKeyUp, InputDevice::kButtonEscape, 0.0f, 0.0f);
    Frame();
    EXPECT_GT(mEngine->GetLastUserInputTime(), stamped);

    // Joystick events go front to back too, and count as activity.
    front.takeJoystickKind = 13;
    stamped = mEngine->GetLastUserInputTime();
    LetMachineTimePass(3);
    post(SystemInputMessage::kJoystickButtonDown, 13, 0.0f, 0.0f);
    post(SystemInputMessage::kJoystickButtonDown, 5, 0.0f, 0.0f);
    Frame();
    EXPECT_EQ(front.joystickKinds, (std::vector<int32_t>{13, 5}));
    EXPECT_EQ(back.joystickKinds, (std::vector<int32_t>{5}));
    EXPECT_GT(mEngine->GetLastUserInputTime(), stamped);
    EXPECT_TRUE(mEngine->IsUserIdle(0));
    EXPECT_FALSE(mEngine->IsUserIdle(1000000));

    // Controller events of the platform's controller device follow, and count as activity. The
    // device exists only while the platform runs.
    SteamConfiguration user;
    user.appId = 0x10001;
    user.steamId = 0x0110000100000457ull;
    SteamConfigure(&user);
    ASSERT_TRUE(Steamworks::Get()->Initialize());
    InputDevice::ControllerEvent pad;
    pad.id = 12;
    pad.pressed = true;
    Steamworks::Get()->ControllerGetDevice()->GetEvents().push_back(pad);
    stamped = mEngine->GetLastUserInputTime();
    LetMachineTimePass(3);
    Frame();
    EXPECT_EQ(front.controllerIds, (std::vector<int32_t>{12}));
    EXPECT_TRUE(back.controllerIds.empty());
    EXPECT_GT(mEngine->GetLastUserInputTime(), stamped);
    Steamworks::Get()->Shutdown();
    SteamConfigure(nullptr);

    mEngine->RemoveWidget(&front);
    mEngine->RemoveWidget(&back);
}

TEST_F(EngineFrameTest, UpdateAndRenderTimesAreStatisticTextOnlyWithTheOverlayOn)
{
    StartWithWindow();
    StatisticsDisplay* statistics = mEngine->GetStatisticsDisplay();
    ASSERT_NE(statistics, nullptr);
    statistics->Clear();
    Frame();
    EXPECT_FALSE(HasLineStartingWith(statistics->GetLines(), "Update time "));
    EXPECT_FALSE(HasLineStartingWith(statistics->GetLines(), "Render time "));

    mEngine->GetGraphicsEngine()->EnableStats(true);
    statistics->Clear();
    Frame();
    const mem::vector<StatisticsDisplay::Line> lines = statistics->GetLines();
    ASSERT_GE(lines.size(), 2u);
    // The engine's two lines come after the graphics engine's own.
    EXPECT_EQ(lines[lines.size() - 2].text.compare(0, 12, "Update time "), 0);
    EXPECT_EQ(lines[lines.size() - 1].text.compare(0, 12, "Render time "), 0);
    EXPECT_TRUE(HasLineStartingWith(lines, "Generation: "));
    mEngine->GetGraphicsEngine()->EnableStats(false);

    // The frame rate lines are a switch of their own.
    mEngine->GetGraphicsEngine()->EnableFPS(true);
    statistics->Clear();
    Frame();
    EXPECT_TRUE(HasLineStartingWith(statistics->GetLines(), "0 Draw Calls"));
    EXPECT_FALSE(HasLineStartingWith(statistics->GetLines(), "Render time "));
    mEngine->GetGraphicsEngine()->EnableFPS(false);
}

TEST_F(EngineFrameTest, FramesWithoutStartUpOnlyKeepTime)
{
    // The per-frame services tolerate an engine that was never started.
    mEngine->Update(nullptr, nullptr, true, nullptr);
    mEngine->Render();
    mEngine->PresentSurface();
    mEngine->EvictOldResources();
    mEngine->ResetGameTimer();
    EXPECT_EQ(mEngine->GetFrameCount(), 1u);
    mem::vector<Entity*> entities;
    EXPECT_FALSE(mEngine->GetEntitiesInPriorFrameFrustum(entities));
}

} // namespace

TEST_F(EngineFrameTest, LoaderDebuggingListsEachManagerBetweenTheLoaderTotalsAndTheQueue)
{
    StartWithWindow();
    StatisticsDisplay* statistics = mEngine->GetStatisticsDisplay();
    ResourceLoader* loader = mEngine->GetResourceLoader();
    BaseResourceManager* textures = mEngine->GetGraphicsEngine()->GetTextureManager();
    BaseResourceManager* conversations = mEngine->GetConversationResourceManager();
    ASSERT_TRUE(statistics != nullptr && loader != nullptr && textures != nullptr &&
                conversations != nullptr);
    const Resource* stone = textures->LoadResource("stone.tex");
    const Resource* wood = textures->LoadResource("wood.tex");
    loader->Pause();
    loader->EnqueueResource(stone, kResourcePriorityLow, false, false);
    loader->EnqueueResource(wood, kResourcePriorityLow, false, false);
    // The last release withdraws the request under the manager's lock.
    textures->UnloadResource(wood);

    loader->EnableDebugging(true);
    statistics->Clear();
    loader->Update();
    loader->EnableDebugging(false);
    const std::vector<std::string> expected = {
        "1 Load Threads",
        textures->GetStatisticsLine(),
        conversations->GetStatisticsLine(),
    };
    std::vector<std::string> seen;
    std::vector<std::string> queue;
    for (const StatisticsDisplay::Line& line : statistics->GetLines())
    {
        if (std::find(expected.begin(), expected.end(), line.text) != expected.end())
        {
            seen.push_back(line.text);
        }
        else if (line.text.compare(0, 35, "1 resources in the loading queue 0 ") == 0 ||
                 line.text == "-stone.tex")
        {
            EXPECT_EQ(seen.size(), expected.size()) << line.text;
            queue.push_back(line.text);
        }
    }
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[1], "-stone.tex");
    loader->Resume();
    textures->UnloadResource(stone);
}
