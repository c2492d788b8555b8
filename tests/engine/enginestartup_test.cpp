// The engine's life cycle as a game program drives it: construct, gEngine, paths, Initialize,
// Shutdown, delete.
#include "audio/ambiancemanager.h"
#include "audio/jukebox.h"
#include "audio/soundmanager.h"
#include "engine/core/asyncworker.h"
#include "engine/core/cpucoredetector.h"
#include "engine/core/singleton.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/profiledisplay.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/databasearchive.h"
#include "io/filesystem.h"
#include "io/tabledepot.h"
#include "lib/archivewriter.h"
#include "lib/databasewriter.h"
#include "nav/navmanager.h"
#include "nav/pathfinder.h"
#include "net/connectionmanager.h"
#include "net/hosttable.h"
#include "net/loopbacknetworkconnection.h"
#include "net/networkshim.h"
#include "net/networkstatisticsdisplay.h"
#include "objects/objectmanager.h"
#include "objects/uniqueid.h"
#include "online/routerservices.h"
#include "physics/physicsengine2.h"
#include "physics/physicsmeshmanager.h"
#include "platform/module.h"
#include "platform/systemwindow.h"
#include "render/graphicsengine.h"
#include "render/graphicsnoisegen.h"
#include "render/renderdebugger.h"
#include "render/renderdevice.h"
#include "terrain/watertypemanager.h"
#include "ui/debugrendermanager.h"
#include "ui/inputdevice.h"
#include "ui/mapchunkcallback.h"
#include "ui/statisticsdisplay.h"
#include "ui/stylemanager.h"
#include "ui/winwindow.h"
#include "world/levelloadingthread.h"
#include "world/region.h"
#include "world/world.h"
#include "world/zonemanager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>

using namespace GAME;
namespace fs = std::filesystem;
using GAME::test::HeadlessSettings;
using GAME::test::ReadFile;

namespace
{

// A widget the game program adds and keeps.
class GameWidget : public DisplayWidget
{
public:
    // Draws nothing, because the shutdown test only compares this widget's address with the
    // entries in the display's list.
    void Render(GraphicsCanvas&) const override {}
};

// The engine as the game program owns it: constructed, published in gEngine, given its paths.
class EngineStartupTest : public ::testing::Test
{
protected:
    // Runs before each test and stops short of Initialize, so a test can look at the bare engine
    // or choose its own arguments by calling Start.
    void SetUp() override
    {
        mFolder = test::FreshFolder("enginestartup");
        mEngine = test::CreateGameEngine(mFolder);
    }

    // Some tests delete the engine themselves and leave mEngine null, so DestroyGameEngine has to
    // accept null. The folder goes last because the engine's log files lie in it and are open
    // until the engine has shut down.
    void TearDown() override
    {
        test::DestroyGameEngine(mEngine);
        fs::remove_all(mFolder);
    }

    // Keeps Initialize's long argument list in one place, so that tests differ only in window,
    // editor flag and expansions. The fourth argument is the file system. It is null here, so the
    // engine runs without records or tag texts of its own, and a test that needs records must
    // supply them.
    void Start(EWindow* window, bool editor, bool expansion1 = false, bool expansion2 = false)
    {
        mEngine->Initialize(window, HeadlessSettings(), editor, nullptr, std::string(), false, true,
                            "nosound", expansion1, expansion2);
    }

    // Reads the file from disk at each call and keeps nothing, so a test can compare the log
    // before and after an action.
    std::string Xml() const { return ReadFile(mFolder / "game.xml"); }

    fs::path mFolder;
    // A test that deletes the engine must set this to null, or TearDown would destroy the same
    // engine again.
    Engine* mEngine = nullptr;
};

// The baseline start: game mode, no window, no network. The window and editor tests below show
// what changes from here.
TEST_F(EngineStartupTest, WindowlessStartUpMakesTheCategoriesAndTheCoreObjects)
{
    Start(nullptr, false);

    // The categories in creation order, published in the exported globals.
    EXPECT_EQ(gLogNoCategory, 1u);
    // Ids count from 1 in the order the categories are made, so the fourth one, Release, gets 4.
    // The same numbers find the names in the checks that follow.
    EXPECT_EQ(gLogEngine, 2u);
    EXPECT_EQ(gLogGraphics, 3u);
    EXPECT_EQ(gLogRelease, 4u);
    EXPECT_EQ(mEngine->GetLogCategoryName(1), "NoCategory");
    EXPECT_EQ(mEngine->GetLogCategoryName(2), "Engine");
    EXPECT_EQ(mEngine->GetLogCategoryName(3), "Graphics");
    EXPECT_EQ(mEngine->GetLogCategoryName(4), "Release");

    // ASSERT is used where later lines go through the pointer: it ends the test at once, whereas
    // EXPECT would carry on into a null dereference.
    ASSERT_NE(mEngine->GetGraphicsEngine(), nullptr);
    RenderDevice* device = mEngine->GetGraphicsEngine()->GetRenderDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetWidth(), 800);
    EXPECT_EQ(device->GetHeight(), 600);
    EXPECT_NE(mEngine->GetGraphicsEngine()->GetPrimarySurface(), nullptr);
    EXPECT_NE(mEngine->GetGraphicsEngine()->GetDefaultTexture(), nullptr);
    // The display is handed out by the engine as a reference, and the graphics engine must point
    // at that very object, or widgets added through the engine would not be in the display being
    // drawn.
    EXPECT_EQ(mEngine->GetGraphicsEngine()->GetDisplay(), &mEngine->GetDisplay());

    ASSERT_NE(mEngine->GetPhysicsEngine(), nullptr);
    // Game mode runs physics threaded. The editor test expects the opposite from the same call.
    EXPECT_TRUE(mEngine->GetPhysicsEngine()->IsThreaded());
    EXPECT_NE(mEngine->GetSoundManager(), nullptr);
    EXPECT_NE(mEngine->GetLuaManager(), nullptr);
    EXPECT_NE(mEngine->GetAmbianceManager(), nullptr);
    EXPECT_NE(mEngine->GetWeatherManager(), nullptr);
    EXPECT_NE(mEngine->GetWorld(), nullptr);

    // Without a window: no input device and none of the four widgets; statistics text is dropped.
    EXPECT_EQ(mEngine->GetInputDevice(), nullptr);
    EXPECT_EQ(mEngine->GetRenderDebugger(), nullptr);
    EXPECT_EQ(mEngine->GetProfileDisplay(), nullptr);
    EXPECT_EQ(mEngine->GetStatisticsDisplay(), nullptr);
    EXPECT_EQ(mEngine->GetNetworkStatisticsDisplay(), nullptr);
    EXPECT_TRUE(mEngine->GetDisplay().GetWidgets().empty());
    // There is no result to check here. The call passes if it returns although no statistics
    // display exists to take the text.
    mEngine->AddStatisticText("%d FPS", 60);

    // Offline: the stub manager and shim are current.
    EXPECT_EQ(mEngine->GetNetworkConnectionManager(), mEngine->GetStubConnectionManager());
    EXPECT_NE(mEngine->GetNetworkShim(), nullptr);
    EXPECT_FALSE(mEngine->IsNetworkEnabled());
    EXPECT_FALSE(mEngine->IsDedicatedServer());

    EXPECT_TRUE(Singleton<RouterServices>::HasInstantiated());
    EXPECT_TRUE(Singleton<DebugRenderManager>::HasInstantiated());
    EXPECT_NE(mEngine->GetUtilityFontStyleObject(), nullptr);
    // GetUtilityFontStyle gives a record name and GetUtilityFontStyleObject a pointer. Looking the
    // name up in the style manager must lead to that same object, not to a second style loaded
    // from the same record.
    EXPECT_EQ(Singleton<StyleManager>::Get()->GetStyle(mEngine->GetUtilityFontStyle()),
              mEngine->GetUtilityFontStyleObject());
    EXPECT_FALSE(IsGameTimePaused());
    EXPECT_EQ(mEngine->GetLoadedExpansionId(), 0);
}

// Uses a real window in game mode, the only combination in these tests that is expected to give an
// input device and all four widgets.
TEST_F(EngineStartupTest, StartUpWithAWindowMakesTheInputDeviceAndTheWidgetsInOrder)
{
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    Start(&window, false);

    InputDevice* input = mEngine->GetInputDevice();
    ASSERT_NE(input, nullptr);
    // createImpl and destroyImpl are static pointers to the input module's two entries. They are
    // set while a device exists and must both be null again after Shutdown, as checked at the end
    // of this test.
    ASSERT_NE(InputDevice::destroyImpl, nullptr);

    const mem::vector<DisplayWidget*>& widgets = mEngine->GetDisplay().GetWidgets();
    // The size is asserted before the list is indexed, since reading widgets[3] from a shorter
    // list would be undefined.
    ASSERT_EQ(widgets.size(), 4u);
    EXPECT_EQ(widgets[0], mEngine->GetRenderDebugger());
    EXPECT_EQ(widgets[1], mEngine->GetProfileDisplay());
    EXPECT_EQ(widgets[2], mEngine->GetStatisticsDisplay());
    EXPECT_EQ(widgets[3], mEngine->GetNetworkStatisticsDisplay());

    // Statistics text reaches the statistics display now that it exists.
    mEngine->AddStatisticText("%d FPS", 60);
    mEngine->AddStatisticGraph("frame", 16.0f, Color(1.0f, 0.0f, 0.0f, 1.0f));
    const mem::vector<StatisticsDisplay::Line> lines = mEngine->GetStatisticsDisplay()->GetLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "60 FPS");
    EXPECT_EQ(lines[1].value, 16.0f);

    // Input queued on the window reaches the device at its next update.
    SystemInputMessage key;
    key.kind = SystemInputMessage::kKeyDown;
    key.key = InputDevice::kButtonEnter;
    window.GetSystemWindow()->PostInput(key);
    SystemInputMessage wheel;
    wheel.kind = SystemInputMessage::kMouseWheel;
    wheel.wheel = 120;
    window.GetSystemWindow()->PostInput(wheel);
    // One Update has to sort the two waiting messages. The key press becomes key event 0 and also
    // sets the held state that IsKeyDown reads, while the wheel message becomes mouse event 0, so
    // each list holds exactly one entry.
    input->Update();
    ASSERT_EQ(input->GetNumKeyEvents(), 1);
    EXPECT_EQ(input->GetKeyEvent(0).button, InputDevice::kButtonEnter);
    // A zero in released marks a press.
    EXPECT_EQ(input->GetKeyEvent(0).released, 0u);
    EXPECT_TRUE(input->IsKeyDown(InputDevice::kButtonEnter));
    ASSERT_EQ(input->GetNumMouseEvents(), 1);
    EXPECT_EQ(input->GetMouseEvent(0).type, 17);

    // The diagnostics switches reach the widgets.
    mEngine->ShowRenderDebugger(true);
    EXPECT_TRUE(mEngine->IsRenderDebuggerShown());
    mEngine->ShowNetworkDisplay(true);
    // The network display keeps a mode number where the other two switches are plain on and off,
    // and showing it selects mode 1.
    EXPECT_EQ(mEngine->GetNetworkStatisticsDisplay()->GetDisplayMode(), 1);
    mEngine->ShowProfiler(true);
    EXPECT_TRUE(mEngine->IsProfilerShown());
    mEngine->ShowProfiler(false);

    // Shut down here and not in TearDown: the window is a local of this test and would be gone by
    // then, and the checks below need the state after shutdown.
    mEngine->Shutdown();
    EXPECT_EQ(mEngine->GetInputDevice(), nullptr);
    EXPECT_EQ(InputDevice::createImpl, nullptr);
    EXPECT_EQ(InputDevice::destroyImpl, nullptr);
    EXPECT_TRUE(mEngine->GetDisplay().GetWidgets().empty());
}

TEST_F(EngineStartupTest, AnInputModuleWithoutItsEntriesLeavesTheEngineRunningWithoutInput)
{
    // The fixture's engine makes way for the capturing one below, which has to go through its own
    // Initialize while the resolver is replaced.
    test::DestroyGameEngine(mEngine);
    // The module is there but lacks one of its two entries.
    SetModuleEntryResolver(
        [](ModuleHandle module, const char* entry) -> void*
        { return std::strcmp(entry, "DestroyInputDevice") == 0 ? nullptr : dlsym(module, entry); });
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    {
        // The engine lives in an inner block so that it is destroyed before the window it was
        // started with.
        test::CapturingEngine engine;
        // The path is a base name without an extension. The engine adds its own and writes
        // game.xml and game.html from it.
        engine.SetLogPath((mFolder / "game").string());
        engine.SetBaseUserPath(mFolder.string());
        engine.Initialize(&window, HeadlessSettings(), false, nullptr, std::string(), false, true, "nosound",
                          false, false);
        // The resolver is set for the whole process, so it is put back as soon as Initialize has
        // tried the input module. Left in place, it would hide the entry from later tests as well.
        SetModuleEntryResolver(nullptr);
        EXPECT_EQ(engine.GetInputDevice(), nullptr);
        // Only DestroyInputDevice was hidden, yet the create pointer is null too. The two entries
        // are taken as a pair or not at all, so a device that could not be destroyed is never
        // made.
        EXPECT_EQ(InputDevice::createImpl, nullptr);
        EXPECT_TRUE(engine.Logged("Couldn't initialize Input Device."));
        SystemInputMessage key;
        key.key = InputDevice::kButtonEnter;
        window.GetSystemWindow()->PostInput(key);
        // Runs two whole frames with a message waiting on the window and no device to read it. The
        // frame count of 2 shows that neither was cut short.
        for (int frame = 0; frame < 2; ++frame)
        {
            engine.Update(nullptr, nullptr, true, nullptr);
            engine.Render();
        }
        EXPECT_EQ(engine.GetFrameCount(), 2u);
        engine.Shutdown();
    }
}

TEST_F(EngineStartupTest, EditorModeMakesNoInputDeviceNoRenderDebuggerAndUnthreadedPhysics)
{
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Editor", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    // The window is passed just as in game mode, so whatever is absent below is absent because of
    // the editor flag alone.
    Start(&window, true);

    EXPECT_TRUE(mEngine->IsEditorMode());
    EXPECT_EQ(mEngine->GetInputDevice(), nullptr);
    EXPECT_EQ(mEngine->GetRenderDebugger(), nullptr);
    ASSERT_NE(mEngine->GetPhysicsEngine(), nullptr);
    EXPECT_FALSE(mEngine->GetPhysicsEngine()->IsThreaded());
    const mem::vector<DisplayWidget*>& widgets = mEngine->GetDisplay().GetWidgets();
    // Three widgets and not four: the render debugger is left out and the others move up, keeping
    // their relative order.
    ASSERT_EQ(widgets.size(), 3u);
    EXPECT_EQ(widgets[0], mEngine->GetProfileDisplay());
    EXPECT_EQ(widgets[1], mEngine->GetStatisticsDisplay());
    EXPECT_EQ(widgets[2], mEngine->GetNetworkStatisticsDisplay());

    // The FX quality modifier stays put in editor mode.
    mEngine->SetFxQualityModifier(0);
    // In game mode quality 0 would give 0.33, so a modifier still at 1.0 shows that the call was
    // ignored.
    EXPECT_FLOAT_EQ(mEngine->GetFxQualityModifier(), 1.0f);
}

TEST_F(EngineStartupTest, LoadedExpansionIdFollowsTheExpansionArguments)
{
    struct Case
    {
        bool expansion1;
        bool expansion2;
        int id;
    };
    // With both expansions loaded the id is 2, not 3. The id names the highest expansion and is
    // not a sum of the flags.
    const Case cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 2}};
    for (const Case& c : cases)
    {
        // Each case needs a new engine, because an engine that is already running refuses a second
        // Initialize.
        Engine engine;
        engine.SetLogPath((mFolder / "expansion").string());
        // gEngine has to hold the engine that is being initialized. A start-up where it does not
        // ends the process, as the last case of the untagged fatal test shows.
        gEngine = &engine;
        engine.Initialize(nullptr, HeadlessSettings(), false, nullptr, std::string(), false, true, "nosound",
                          c.expansion1, c.expansion2);
        EXPECT_EQ(engine.IsExpansion1Loaded(), c.expansion1);
        EXPECT_EQ(engine.IsExpansion2Loaded(), c.expansion2);
        EXPECT_EQ(engine.GetLoadedExpansionId(), c.id) << c.expansion1 << c.expansion2;
        engine.Shutdown();
    }
    // The engines of the loop are gone by now, so the fixture's engine is published again before
    // TearDown destroys it.
    gEngine = mEngine;
}

// Start is not called here, so these values come from the constructor alone.
TEST_F(EngineStartupTest, ConstructionDefaultsAndPlainSetters)
{
    Engine& e = *mEngine;
    EXPECT_FLOAT_EQ(e.GetSSAOStrength(), 0.7f);
    EXPECT_FLOAT_EQ(e.GetSSAOScale(), 0.015f);
    EXPECT_FLOAT_EQ(e.GetSSAOBlur(), 1.0f);
    // The ranges are returned through reference parameters. Starting both at zero proves that the
    // call wrote them.
    float nearRange = 0.0f;
    float farRange = 0.0f;
    e.GetDepthOfFieldRange(nearRange, farRange);
    EXPECT_FLOAT_EQ(nearRange, 8.0f);
    EXPECT_FLOAT_EQ(farRange, 20.0f);
    EXPECT_FLOAT_EQ(e.GetDefaultShadowBias(), -0.003f);
    EXPECT_FLOAT_EQ(e.GetFxQualityModifier(), 1.0f);
    EXPECT_TRUE(e.GetAtomicCommit());
    EXPECT_TRUE(e.AllowLightrigSpec());
    EXPECT_TRUE(e.DoCharacterProcessing());
    EXPECT_TRUE(e.IsLoadingDbFromArchive());
    EXPECT_FALSE(e.IsEditorMode());
    EXPECT_EQ(e.GetFrameCount(), 0u);
    EXPECT_EQ(e.GetUtilityFontStyle(), "records/default/defaultfontstyle.dbr");
    EXPECT_STREQ(Engine::GetVersion(), "v1.1.9.3 (x64)");
    EXPECT_EQ(Engine::GetMPVersion(), 12);
    EXPECT_FLOAT_EQ(Engine::GetLoadSphereInflation(), 75.0f);
    // Nothing but the members exists before start-up.
    EXPECT_EQ(e.GetGraphicsEngine(), nullptr);
    EXPECT_EQ(e.GetWorld(), nullptr);
    EXPECT_EQ(e.GetNetworkConnectionManager(), nullptr);
    EXPECT_FALSE(e.IsNetworkServer());

    // The first argument is not stored as given: 0.25 goes in and the strength reads back as 0.75.
    // The second comes back unchanged as the scale.
    e.SetSSAOParams(0.25f, 0.5f);
    EXPECT_FLOAT_EQ(e.GetSSAOStrength(), 0.75f);
    EXPECT_FLOAT_EQ(e.GetSSAOScale(), 0.5f);

    struct FxCase
    {
        int quality;
        float modifier;
    };
    // Qualities 0, 1 and 2 map to 0.33, 0.66 and 1.0. The 7 lies past the top step and gives full
    // quality like 2, so a value that is too high is neither an error nor an index out of range.
    for (const FxCase& c : {FxCase{0, 0.33f}, FxCase{1, 0.66f}, FxCase{2, 1.0f}, FxCase{7, 1.0f}})
    {
        e.SetFxQualityModifier(c.quality);
        EXPECT_FLOAT_EQ(e.GetFxQualityModifier(), c.modifier) << c.quality;
    }
    // The last case above left the modifier at 1.0, so the next call would lower it to 0.33 if
    // this mode did not block the change.
    e.SetPSEditorMode();
    e.SetFxQualityModifier(0);
    EXPECT_FLOAT_EQ(e.GetFxQualityModifier(), 1.0f);

    // Sets difficulty 3 and player level 42. The player count is not passed, and is expected to be
    // 1.
    e.ImplantStatisticRunGameInfo(3, 42);
    EXPECT_EQ(e.GetGameInfo()->GetDifficulty(), 3u);
    EXPECT_EQ(e.GetGameInfo()->GetPlayerLevel(), 42u);
    EXPECT_EQ(e.GetGameInfo()->GetNumOfPlayers(), 1u);
}

// Walks one engine through dedicated server, client, plain server and offline. The roles change
// directly from one to the next, so each switch has to clear what the one before it set.
TEST_F(EngineStartupTest, NetworkRolesSwitchTheCurrentManagerAndShim)
{
    Start(nullptr, false);
    Engine& e = *mEngine;

    // The argument says whether the server is dedicated. It is true here and false for the second
    // server role further down.
    e.SetAsNetworkServer(true);
    EXPECT_TRUE(e.IsNetworkServer());
    EXPECT_TRUE(e.IsDedicatedServer());
    EXPECT_TRUE(e.IsNetworkEnabled());
    EXPECT_FALSE(e.IsNetworkClient());
    EXPECT_EQ(e.GetNetworkConnectionManager(), e.GetServerConnectionManager());

    // The idle flag is the server's to ignore.
    e.SetIdle(true);
    EXPECT_FALSE(e.GetIdle());

    e.SetAsNetworkClient();
    EXPECT_TRUE(e.IsNetworkClient());
    EXPECT_FALSE(e.IsNetworkServer());
    // Becoming a client must drop the dedicated flag as well as the server role.
    EXPECT_FALSE(e.IsDedicatedServer());
    e.SetIdle(true);
    EXPECT_TRUE(e.GetIdle());

    e.SetAsNetworkServer(false);
    // Taken from the server manager by name and not through the current manager, because
    // ShutdownNetwork makes the stub current while the test still has to look at the server's
    // table.
    HostTable& hosts = e.GetServerConnectionManager()->GetHostTable();
    // Insert returns an index, and a negative one means failure. The ASSERT matters because the
    // later check for an empty table would prove nothing if no host had gone in. The connection is
    // handed over to the table, and this test does not delete it.
    ASSERT_GE(hosts.Insert(new LoopbackNetworkConnection, true, 0), 0);
    e.ShutdownNetwork();
    EXPECT_FALSE(e.IsNetworkEnabled());
    EXPECT_FALSE(e.IsDedicatedServer());
    EXPECT_EQ(e.GetNetworkConnectionManager(), e.GetStubConnectionManager());
    // Every manager is taken down: the server forgets its hosts. (A client that never joined and
    // the stand-in hold nothing to take down.)
    EXPECT_TRUE(hosts.GetRecords().empty());
    EXPECT_EQ(e.GetNetworkConnectionManager()->GetNetworkMode(), kNetworkModeNotInitialized);
}

TEST_F(EngineStartupTest, ShutdownTakesEverythingApartAndMayRunTwice)
{
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    Start(&window, false);
    // The widget is on the stack, so Shutdown may delete only the engine's own widgets. Deleting
    // each listed widget would free memory that was never allocated.
    GameWidget gameWidget;
    mEngine->AddWidget(&gameWidget);
    // These four objects are made on their first Get. They are created now so that the checks
    // after Shutdown find them really destroyed and not merely never made.
    ZoneManager::Get();
    WaterTypeManager::Get();
    Singleton<Jukebox>::Get();
    Singleton<GraphicsNoiseGen>::Get();
    // Only the pointer is kept by the index, so any address stands in for the entity.
    int entityStandIn = 0;
    const UniqueId entityId(1, 2, 3, 4);
    UniqueIdMap::Get()->AddEntity(entityId, reinterpret_cast<Entity*>(&entityStandIn));
    // A level load asked for just before: it ends before the world and its regions go.
    World* world = mEngine->GetWorld();
    // Nothing waits for this load, so it may still be queued or running when Shutdown begins.
    world->GetRegion(world->AddRegion("levels/absent.lvl", IntVec3(), ABBox(), RegionId()))
        ->BackgroundLoadLevel(false);
    // Looked for in the finished file below, to show that a record written right before shutdown
    // is not lost.
    mEngine->Log(kLogNormal, gLogRelease, "last record before shutdown");

    mEngine->Shutdown();

    EXPECT_EQ(mEngine->GetWorld(), nullptr);
    EXPECT_EQ(mEngine->GetGraphicsEngine(), nullptr);
    EXPECT_EQ(mEngine->GetPhysicsEngine(), nullptr);
    EXPECT_EQ(mEngine->GetSoundManager(), nullptr);
    EXPECT_EQ(mEngine->GetLuaManager(), nullptr);
    EXPECT_EQ(mEngine->GetInputDevice(), nullptr);
    EXPECT_EQ(mEngine->GetNetworkConnectionManager(), nullptr);
    EXPECT_EQ(mEngine->GetNetworkShim(), nullptr);
    EXPECT_EQ(mEngine->GetStatisticsDisplay(), nullptr);
    EXPECT_EQ(mEngine->GetUtilityFontStyleObject(), nullptr);
    // The ambiance and weather managers belong to the destructor.
    EXPECT_NE(mEngine->GetAmbianceManager(), nullptr);
    EXPECT_NE(mEngine->GetWeatherManager(), nullptr);

    // The game's own widget stays listed and alive; the engine's are gone.
    ASSERT_EQ(mEngine->GetDisplay().GetWidgets().size(), 1u);
    EXPECT_EQ(mEngine->GetDisplay().GetWidgets()[0], &gameWidget);
    // After shutdown the display still holds the pointer, so whoever added a widget has to take it
    // out before the widget goes out of scope.
    mEngine->RemoveWidget(&gameWidget);

    // HasInstantiated is asked and not Get, because Get would create the object whose absence is
    // being checked. The instance pointers of the zone and water type managers are read directly
    // for the same reason.
    EXPECT_FALSE(Singleton<StyleManager>::HasInstantiated());
    EXPECT_EQ(StyleManager::GetNumStyles(), 0u);
    EXPECT_FALSE(Singleton<Jukebox>::HasInstantiated());
    EXPECT_FALSE(Singleton<DebugRenderManager>::HasInstantiated());
    EXPECT_FALSE(Singleton<GraphicsNoiseGen>::HasInstantiated());
    EXPECT_FALSE(Singleton<RouterServices>::HasInstantiated());
    EXPECT_FALSE(Singleton<NavManager>::HasInstantiated());
    EXPECT_FALSE(Singleton<AsyncWorker>::HasInstantiated());
    EXPECT_FALSE(Singleton<PhysicsMeshManager>::HasInstantiated());
    EXPECT_FALSE(Singleton<CPUCoreDetector>::HasInstantiated());
    EXPECT_FALSE(Singleton<LevelLoadingThread>::HasInstantiated());
    EXPECT_EQ(ZoneManager::instance, nullptr);
    EXPECT_EQ(WaterTypeManager::instance, nullptr);
    // The unique id index went with the object manager: a new one starts empty.
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(entityId), nullptr);
    // The Get in the check above made a new index after the engine had already removed its own, so
    // the test has to destroy this one itself.
    UniqueIdMap::Destroy();

    // Logging is off: the files are closed and the XML document is complete.
    const std::string xml = Xml();
    // The closing tag with its line break is 7 characters long. On a shorter file size() - 7 would
    // wrap round to a huge offset and substr would throw.
    ASSERT_GE(xml.size(), 7u);
    EXPECT_EQ(xml.substr(xml.size() - 7), "</log>\n");
    EXPECT_NE(xml.find("last record before shutdown"), std::string::npos);
    mEngine->Log(kLogNormal, gLogRelease, "after shutdown");
    // The log call after shutdown has to be dropped silently: the file must still match, byte for
    // byte, the copy read before it.
    EXPECT_EQ(Xml(), xml);

    // A second shutdown, and the destructor's, touch nothing that is gone.
    mEngine->Shutdown();
    // A second Shutdown that reached for a singleton through Get would bring it back to life, and
    // these checks would catch that.
    EXPECT_FALSE(Singleton<NavManager>::HasInstantiated());
    EXPECT_FALSE(Singleton<CPUCoreDetector>::HasInstantiated());
    // Deleted inside the test so that the destructor runs after two shutdowns, then set to null so
    // that TearDown does not delete it again.
    delete mEngine;
    mEngine = nullptr;
}

// A map-chunk handler is deleted at the end of shutdown; what it sees of the engine then shows
// the order of the steps before it.
class WitnessChunkCallback : public MapChunkCallback
{
public:
    // Kept outside the handler, since the handler is already destroyed when the test reads the
    // results. Each flag starts false, so a handler that is never deleted fails the test.
    struct Seen
    {
        bool called = false;
        bool graphicsGone = false;
        bool worldGone = false;
        bool physicsGone = false;
        bool networkGone = false;
        bool navigationGone = false;
        bool meshCacheGone = false;
        // The one flag about something that must still exist at that moment. The others record
        // what has to be gone or closed.
        bool processorDetectorAlive = false;
        bool logClosed = false;
    };

    // Keeps a reference to seen, which therefore has to outlive the handler. The id given to the
    // base class is also the key under which the test stores the handler.
    WitnessChunkCallback(Seen& seen, fs::path xml)
        : MapChunkCallback(0x4B4E4843), mSeen(seen), mXml(std::move(xml))
    {
    }
    // Does its work in the destructor because that is the moment Shutdown reaches the handlers. It
    // reads the engine through gEngine, so the engine must still be published there.
    ~WitnessChunkCallback() override
    {
        mSeen.called = true;
        mSeen.graphicsGone = gEngine->GetGraphicsEngine() == nullptr;
        mSeen.worldGone = gEngine->GetWorld() == nullptr;
        mSeen.physicsGone = gEngine->GetPhysicsEngine() == nullptr;
        mSeen.networkGone = gEngine->GetStubConnectionManager() == nullptr;
        mSeen.navigationGone = !Singleton<NavManager>::HasInstantiated();
        mSeen.meshCacheGone = !Singleton<PhysicsMeshManager>::HasInstantiated();
        mSeen.processorDetectorAlive = Singleton<CPUCoreDetector>::HasInstantiated();
        // Whether the log is closed is found out by trying it: the file is read, a record is
        // written, and the file has to read the same again.
        const std::string before = ReadFile(mXml);
        gEngine->Log(kLogNormal, gLogRelease, "written by the chunk handler");
        mSeen.logClosed = ReadFile(mXml) == before;
    }
    // Only there to make the class concrete, since the test loads no map and no chunk arrives.
    void HandleChunk(BinaryReader&) override {}

private:
    Seen& mSeen;
    fs::path mXml;
};

TEST_F(EngineStartupTest, ShutdownDeletesChunkHandlersAfterEverythingElseButTheProcessorDetector)
{
    Start(nullptr, false);
    WitnessChunkCallback::Seen seen;
    // The engine takes over the handler through this map: Shutdown deletes it and empties the map,
    // so the test must not delete it as well.
    mEngine->GetChunkCallbackMap()[0x4B4E4843] = new WitnessChunkCallback(seen, mFolder / "game.xml");
    mEngine->Shutdown();
    // Checked first, because the other flags mean something only if the destructor ran.
    EXPECT_TRUE(seen.called);
    EXPECT_TRUE(seen.graphicsGone);
    EXPECT_TRUE(seen.worldGone);
    EXPECT_TRUE(seen.physicsGone);
    EXPECT_TRUE(seen.networkGone);
    EXPECT_TRUE(seen.navigationGone);
    EXPECT_TRUE(seen.meshCacheGone);
    EXPECT_TRUE(seen.processorDetectorAlive);
    EXPECT_TRUE(seen.logClosed);
    EXPECT_TRUE(mEngine->GetChunkCallbackMap().empty());
    // The handler saw the detector alive, and it is gone once Shutdown returns, so it is removed
    // between the handlers and the end of Shutdown.
    EXPECT_FALSE(Singleton<CPUCoreDetector>::HasInstantiated());
}

TEST_F(EngineStartupTest, ShutdownWithoutInitializeIsHarmless)
{
    // Shutdown has to work with null members here, and must not create a singleton just to destroy
    // or ask it.
    mEngine->Shutdown();
    EXPECT_EQ(mEngine->GetWorld(), nullptr);
    EXPECT_FALSE(Singleton<NavManager>::HasInstantiated());
    EXPECT_FALSE(Singleton<PhysicsMeshManager>::HasInstantiated());
    delete mEngine;
    mEngine = nullptr;
}

TEST_F(EngineStartupTest, SecondInitializeIsRefusedAndLogged)
{
    Start(nullptr, false);
    // The old pointers are kept because a refused start must leave the running objects in place. A
    // second set of them would show up as different addresses.
    World* world = mEngine->GetWorld();
    GraphicsEngine* graphics = mEngine->GetGraphicsEngine();
    Start(nullptr, false);
    EXPECT_EQ(mEngine->GetWorld(), world);
    EXPECT_EQ(mEngine->GetGraphicsEngine(), graphics);
    // The engine is still running when the file is read, so the refusal must reach the disk
    // without waiting for shutdown.
    EXPECT_NE(Xml().find("already running"), std::string::npos);
}

TEST_F(EngineStartupTest, UnwritableLogPathStillStartsAndShutsDown)
{
    // Set before Start, replacing the path the fixture gave, because the log files are opened
    // during start-up.
    mEngine->SetLogPath((mFolder / "missing" / "folder" / "game").string());
    Start(nullptr, false);
    EXPECT_NE(mEngine->GetWorld(), nullptr);
    mEngine->Log(kLogNormal, gLogRelease, "goes nowhere");
    mEngine->Shutdown();
    // The engine does not create missing folders for its log. It runs on without the files.
    EXPECT_FALSE(fs::exists(mFolder / "missing"));
}

TEST_F(EngineStartupTest, UnloadWorldLeavesARunningEngineWithAnEmptyWorld)
{
    Start(nullptr, false);
    // The name marks the loaded state. It must be empty after UnloadWorld, although a world object
    // still exists.
    mEngine->GetWorld()->SetFileName("levels/world01.map");

    // What the world's music, ambiance and navigation hold when the world goes.
    DatabaseWriter records;
    records.AddTextRecord("records/music/boss.dbr", "Class,BossMusicSession,");
    const std::string image = records.Build();
    // Declared before the guard below. Locals are destroyed in reverse order, so the depot lets go
    // of the archive before the archive itself is destroyed.
    DatabaseArchive archive;
    ASSERT_TRUE(archive.Load(image.data(), image.size(), "music.arz"));
    // The engine was started without records of its own.
    struct ArchiveInUse
    {
        // Detaching in a destructor also covers a failed ASSERT, which returns from the test early
        // and would skip a plain call at the end, leaving the depot pointing at a dead local.
        ~ArchiveInUse() { depot.SetDatabaseArchive(nullptr); }
        TableDepot& depot;
    } inUse{ObjectManager::Get()->GetTableDepot()};
    inUse.depot.SetDatabaseArchive(&archive);
    Jukebox& jukebox = *Singleton<Jukebox>::Get();
    jukebox.PlayBossMusic("records/music/boss.dbr");
    ASSERT_TRUE(jukebox.IsPlayingBossMusic());
    AmbianceManager& ambiance = *mEngine->GetAmbianceManager();
    // Both values differ from the state expected after the unload, 9.0 and enabled, so a reset
    // that did not happen cannot go unnoticed.
    ambiance.SetTime(15.5f);
    ambiance.SetTimeEnabled(false);
    PathFinder& paths = *Singleton<NavManager>::Get()->GetPathFinder();
    const unsigned obstacle = paths.AddObstacle(Vec3(1.0f, 0.0f, 1.0f), 1.0f, 3.0f);
    // AddObstacle returns an id at once, but the obstacle can be looked up only after its queued
    // work has run. This null is what gives the non-null check after UnloadWorld its meaning.
    ASSERT_EQ(paths.GetObstacle(obstacle), nullptr) << "queued until the path finder's next step";

    mEngine->UnloadWorld();
    ASSERT_NE(mEngine->GetWorld(), nullptr);
    EXPECT_TRUE(mEngine->GetWorld()->GetFileName().empty());
    // The jukebox's sessions are gone, the ambiance is back at its start and the path finder's
    // queued work has been carried out.
    EXPECT_FALSE(jukebox.IsPlayingBossMusic());
    EXPECT_EQ(jukebox.GetBossMusic(), nullptr);
    EXPECT_EQ(ambiance.GetTime(), 9.0f);
    EXPECT_TRUE(ambiance.IsTimeEnabled());
    EXPECT_NE(paths.GetObstacle(obstacle), nullptr);
    EXPECT_TRUE(paths.IsWorkComplete());
    // Without statistics gathered, no performance file is written.
    EXPECT_FALSE(fs::exists(mFolder / "PerfStats"));
}

// The fatal path runs in a child process: the render device module fails and "direct3d" cannot be
// found either, so start-up shows the message and ends the process with -1.
TEST(EngineStartupDeathTest, NoRenderDeviceEndsTheProcessAfterTheFatalMessage)
{
    // A fixed folder: the death test's child runs this body again and must write where the
    // parent reads.
    const fs::path folder = fs::path(ENGINE_TEST_BINARY_DIR) / "enginestartup_fatal";
    fs::remove_all(folder);
    const fs::path emptyModules = folder / "modules";
    fs::create_directories(emptyModules);
    const std::string logBase = (folder / "game").string();
    // The message is the player's text of its tag, from the English tag files.
    ArchiveWriter tags;
    tags.AddFile("tags_menu.txt", "tagMenuError33=No graphics device could be started.\n");
    ASSERT_TRUE(tags.WriteFile((folder / "Text_EN.arc").string()));
    // The block runs in a child process, so its environment variable and gEngine do not affect
    // later tests. An exit status keeps only the low 8 bits, which turns -1 into 255. If
    // Initialize came back, the block would leave with 0 and the test would fail.
    EXPECT_EXIT(
        {
            setenv("ENGINE_MODULE_PATH", emptyModules.c_str(), 1);
            Engine* engine = new Engine;
            gEngine = engine;
            engine->SetLogPath(logBase);
            FileSystem* files = new FileSystem;
            files->AddSourceArchive(FileSystem::kPartitionMain, (folder / "Text_EN.arc").string(), nullptr,
                                    false);
            GraphicsEngineSettings settings;
            settings.deviceName = "libgame_render_failing";
            engine->Initialize(nullptr, settings, false, files, std::string(), false, true, "nosound", false,
                               false);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(255), "Fatal Error: No graphics device could be started.");

    // The child wrote the line to its log files before the categories existed.
    const std::string xml = ReadFile(logBase + ".xml");
    EXPECT_NE(xml.find("No graphics device could be started."), std::string::npos);
    EXPECT_EQ(xml.substr(xml.size() - 7), "</log>\n");
    // The same record goes to both log formats, so the HTML file is checked as well.
    EXPECT_NE(ReadFile(logBase + ".html").find("No graphics device could be started."), std::string::npos);
    fs::remove_all(folder);
}

// A fatal start-up tells its user why, before the game has loaded any texts: the message is the
// engine's own words when no tag file holds its tag, and the lines before it (written before the
// log categories exist) reach standard error too.
TEST(EngineStartupDeathTest, NoRenderDeviceWithoutTagFilesSaysWhyOnStandardError)
{
    const fs::path folder = fs::path(ENGINE_TEST_BINARY_DIR) / "enginestartup_fatal_untagged";
    fs::remove_all(folder);
    const fs::path emptyModules = folder / "modules";
    fs::create_directories(emptyModules);
    struct Case
    {
        const char* what;
        // The first case points at an empty folder, so the device cannot load. The second points
        // at the real modules, so only the unset gEngine can stop it.
        std::string moduleFolder;
        // Whether gEngine is set before Initialize is called.
        bool publish;
        uint32_t size;
        // A regular expression and not plain text, which is why the dot in the module's file name
        // is escaped.
        const char* said;
    };
    const Case cases[] = {
        {"the device module is missing from the folder the engine is pointed at", emptyModules.string(), true,
         640, "Engine: Couldn't load module 'headless': [^\n]*libgame_render_headless\\.so"},
        // Without gEngine the graphics engine cannot read the size the settings would give, and the
        // device is refused.
        {"the game never set gEngine", ENGINE_TEST_MODULE_DIR, false, 0,
         "Engine: Engine::Initialize: GAME::gEngine does not hold this engine"},
    };
    for (const Case& c : cases)
    {
        // Both cases fail on the same line, so the trace adds the case's description to tell them
        // apart.
        SCOPED_TRACE(c.what);
        // The pattern joins the reason to the fatal message with ".*", so the reason has to appear
        // on standard error before the message and not after it.
        EXPECT_EXIT(
            {
                setenv("ENGINE_MODULE_PATH", c.moduleFolder.c_str(), 1);
                Engine* engine = new Engine;
                if (c.publish)
                {
                    gEngine = engine;
                }
                GraphicsEngineSettings settings;
                settings.deviceName = "headless";
                settings.width = settings.height = c.size;
                engine->Initialize(nullptr, settings, false, nullptr, std::string(), false, true, "nosound",
                                   false, false);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(255),
            std::string(c.said) + ".*Fatal Error: No graphics device could be started\\.");
    }
    fs::remove_all(folder);
}

// A missing input module leaves the engine without an input device; start-up goes on.
TEST(EngineStartupDeathTest, MissingInputModuleLeavesNoInputDevice)
{
    const fs::path folder = fs::path(ENGINE_TEST_BINARY_DIR) / "enginestartup_noinput";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Device modules load only from the module folder: it holds the headless device alone.
    fs::copy_file(fs::path(ENGINE_TEST_MODULE_DIR) / "libgame_render_headless.so",
                  folder / "libgame_render_headless.so");
    // A failed EXPECT inside the child would not count in the parent, so the child reports its
    // checks through the exit code, 0 or 1. It evaluates them before Shutdown, which clears the
    // pointers they look at.
    EXPECT_EXIT(
        {
            setenv("ENGINE_MODULE_PATH", folder.c_str(), 1);
            Engine* engine = new Engine;
            gEngine = engine;
            engine->SetLogPath((folder / "game").string());
            WinWindow window;
            window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr);
            GraphicsEngineSettings settings;
            settings.deviceName = "headless";
            settings.width = 640;
            settings.height = 480;
            engine->Initialize(&window, settings, false, nullptr, std::string(), false, true, "nosound",
                               false, false);
            const bool ok = engine->GetInputDevice() == nullptr && engine->GetWorld() != nullptr &&
                            engine->GetProfileDisplay() != nullptr;
            engine->Shutdown();
            delete engine;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The reason reached the log, which exists by then.
    EXPECT_NE(ReadFile(folder / "game.xml").find("Couldn't load module 'directinput.dll'"),
              std::string::npos);
    // Removed only after the log has been read, since the child's game.xml lies in this folder.
    fs::remove_all(folder);
}

} // namespace
