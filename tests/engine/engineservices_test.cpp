// The engine's smaller services on a started, headless engine: network diagnostics relayed to
// the current role's manager and shim, renderer switches, screenshots, the resource log, the
// processor box and the world's regions.
#include "audio/soundmanager.h"
#include "engine/core/cpucoredetector.h"
#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/platformcloud.h"
#include "fixtures/tempfolder.h"
#include "io/options.h"
#include "net/connectionmanager.h"
#include "net/networkentitylist.h"
#include "net/networkshim.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "platform/messagebox.h"
#include "platform/steam/remotestorage.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/world.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace GAME;
namespace fs = std::filesystem;

namespace
{

// A started engine that keeps its log lines, uncategorised ones included.
class EngineServicesTest : public ::testing::Test
{
protected:
    // Each test starts with an empty log: messages of start-up are let through by SettleStartUp
    // and then cleared, so what is recorded later comes from the test's own calls.
    void SetUp() override
    {
        mFolder = test::FreshFolder("engineservices");
        mEngine.SetLogPath((mFolder / "game").string());
        mEngine.SetBaseUserPath(mFolder.string());
        // The screenshot test relies on this frame size of 64 by 32.
        mEngine.Initialize(nullptr, test::HeadlessSettings(64, 32), false, nullptr, std::string(), false,
                           true, "nosound", false, false);
        test::SettleStartUp(mEngine);
        mEngine.Clear();
    }

    void TearDown() override
    {
        mEngine.Shutdown();
        fs::remove_all(mFolder);
    }

    // Returns the texts in the order they were logged. Lines with a category are left out, so that
    // messages from other parts of the engine cannot upset the exact comparisons.
    std::vector<std::string> UncategorisedLines() const
    {
        std::vector<std::string> lines;
        for (const auto& record : mEngine.Records())
        {
            if (record.mCategory == test::CapturingEngine::kUncategorised)
            {
                lines.push_back(record.mText);
            }
        }
        return lines;
    }

    fs::path mFolder;
    test::CapturingEngine mEngine;
};

// Notes the types it is asked for, so a test can see that the engine passes them on unchanged.
class RecordingPacketCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override
    {
        types.push_back(static_cast<int>(type));
        // Only a recognisable address, not a packet: it may be compared but never read through or
        // deleted.
        return reinterpret_cast<NetPacket*>(&types);
    }
    std::vector<int> types;
};

// The hook's arguments offer no place for a result, so the box's texts are kept in globals.
std::string gBoxCaption;
std::string gBoxText;
// Answers at once with OK and shows nothing, so the test needs nobody to close a box.
int RecordBox(const char* caption, const char* text, unsigned int)
{
    gBoxCaption = caption;
    gBoxText = text;
    return kMessageBoxResultOk;
}

} // namespace

TEST_F(EngineServicesTest, NetworkSwitchesReachOnlyTheCurrentRolesManagerAndShim)
{
    Engine& e = mEngine;
    struct Role
    {
        const char* name;
        void (*set)(Engine&);
        // Taken before any role is set: all three managers exist from start-up, whichever role is
        // current.
        ConnectionManager* manager;
    };
    const Role roles[] = {
        {"stub", [](Engine& engine) { engine.SetAsNetworkStub(); }, e.GetStubConnectionManager()},
        {"client", [](Engine& engine) { engine.SetAsNetworkClient(); }, e.GetClientConnectionManager()},
        {"server", [](Engine& engine) { engine.SetAsNetworkServer(false); }, e.GetServerConnectionManager()},
    };
    for (const Role& role : roles)
    {
        role.set(e);
        EXPECT_EQ(e.GetNetworkEntityList(), role.manager->GetNetworkEntityList()) << role.name;
        e.SetNetworkLogging(true);
        e.SetNetworkStats(true);
        for (const Role& other : roles)
        {
            // In the client pass, for example, the client's manager must have both switches on
            // while those of the stub and the server stay off.
            const bool current = other.manager == role.manager;
            EXPECT_EQ(other.manager->GetNetworkLogging(), current) << role.name << " / " << other.name;
            EXPECT_EQ(other.manager->GetNetworkStatisticsGathering(), current)
                << role.name << " / " << other.name;
        }
        EXPECT_TRUE(e.GetNetworkShim()->GetNetworkStats()) << role.name;
        // Switched off before the next role is set. Otherwise this manager would still be on in
        // the next pass, where it is expected to be off.
        e.SetNetworkLogging(false);
        e.SetNetworkStats(false);
        EXPECT_FALSE(role.manager->GetNetworkLogging()) << role.name;
        EXPECT_FALSE(e.GetNetworkShim()->GetNetworkStats()) << role.name;
        // The dumps have no result to check; they only have to return for each role with nobody
        // connected.
        e.DumpHostTable();
        e.DumpNetworkStats();
        e.DumpCharacterStatsToFile((mFolder / "packets.csv").string().c_str());
    }
}

TEST_F(EngineServicesTest, NetPacketsComeFromTheGamesCreatorOnly)
{
    // Without a creator the engine makes no packet of its own and returns null.
    EXPECT_EQ(mEngine.CreateNetPacket(static_cast<PACKET_TYPE>(7)), nullptr);
    RecordingPacketCreator creator;
    mEngine.SetNetPacketCreator(&creator);
    EXPECT_EQ(mEngine.CreateNetPacket(static_cast<PACKET_TYPE>(42)),
              reinterpret_cast<NetPacket*>(&creator.types));
    EXPECT_EQ(creator.types, std::vector<int>{42});
    // The creator is a local, while the engine lives until TearDown, so its pointer is withdrawn
    // here.
    mEngine.SetNetPacketCreator(nullptr);
}

TEST_F(EngineServicesTest, NetworkEntitiesOfAClientAreListedWithTheirTimeouts)
{
    mEngine.SetAsNetworkServer(true);
    NetworkEntityList* list = mEngine.GetNetworkEntityList();
    ASSERT_NE(list, nullptr);
    // The client has to exist before GetClient is used below, where the result is not checked for
    // null.
    list->CreateNewClient(3);
    Entity* gate = static_cast<Entity*>(ObjectManager::Get()->CreateObject("Entity"));
    gate->SetObjectName("records/gate.dbr");
    // The entry is written straight into the client's map, with 250 as the timeout that the log
    // should show.
    list->GetClient(3)->entities[gate] = 250;

    mEngine.Clear();
    mEngine.LogNetworkEntities(3);
    // The line holds the index, the object's name, its id and the timeout. The id is given out at
    // run time, so the expected text is built from it.
    const std::string entityLine =
        "0: records/gate.dbr (" + std::to_string(gate->GetObjectId()) + ") ttl=250";
    EXPECT_EQ(UncategorisedLines(),
              (std::vector<std::string>{"Client 3 has 1 network entities:", entityLine}));

    // An unknown client, and a role without an entity list, list nothing.
    mEngine.Clear();
    mEngine.LogNetworkEntities(4);
    mEngine.SetAsNetworkClient();
    mEngine.LogNetworkEntities(3);
    EXPECT_TRUE(UncategorisedLines().empty());

    // The client's map holds a plain pointer to the entity, so it is emptied before the entity is
    // destroyed. The list is reached through the server's manager because the engine is now in the
    // client role, which has none.
    mEngine.GetServerConnectionManager()->GetNetworkEntityList()->RemoveAllClients();
    ObjectManager::Get()->DestroyObject(gate);
}

TEST_F(EngineServicesTest, DeferredAndMultithreadedSwitchesReachTheCanvasRenderer)
{
    GraphicsCanvas* canvas = mEngine.GetGraphicsEngine()->GetCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_FALSE(mEngine.GetDeferredRenderer());

    // Off before the mode changes, so that the value seen after the change can only come from the
    // new renderer.
    mEngine.SetMultithreadedRendering(false);
    EXPECT_FALSE(canvas->GetSceneRenderer().IsMultithreaded());
    mEngine.SetDeferredRenderer(true);
    EXPECT_TRUE(mEngine.GetDeferredRenderer());
    EXPECT_EQ(canvas->GetSceneRenderer().GetRenderMode(), 1);
    // A new renderer for the new mode starts multithreaded.
    EXPECT_TRUE(canvas->GetSceneRenderer().IsMultithreaded());
    // Asking for the mode that is already set must keep the renderer. A newly made one would be
    // multithreaded again, and the check below would fail.
    mEngine.SetMultithreadedRendering(false);
    mEngine.SetDeferredRenderer(true);
    EXPECT_FALSE(canvas->GetSceneRenderer().IsMultithreaded());
    mEngine.SetDeferredRenderer(false);
    EXPECT_FALSE(mEngine.GetDeferredRenderer());
    EXPECT_EQ(canvas->GetSceneRenderer().GetRenderMode(), 0);
}

TEST_F(EngineServicesTest, DepthBufferPrecisionAndAlphaToCoverageFollowTheOptions)
{
    Options* options = mEngine.GetOptions();
    // The expected values below are for a pixel shader version above 4, so the test stops here on
    // a lower one.
    ASSERT_GT(mEngine.GetGraphicsEngine()->GetPixelShaderVersion(), 4);
    struct Case
    {
        bool softParticles;
        bool ambientOcclusion;
        bool highPrecision;
    };
    // Either option alone asks for the precise depth buffer; with both off it is not used.
    for (const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}})
    {
        // The options are changed on a running engine, so the getters have to read them at each
        // call and not keep a value from start-up.
        options->SetBool(Options::kSoftParticles, c.softParticles);
        options->SetBool(Options::kAmbientOcclusion, c.ambientOcclusion);
        EXPECT_EQ(mEngine.GetUseHighPrecisionDepthBuffer(), c.highPrecision)
            << c.softParticles << c.ambientOcclusion;
    }
    for (const bool allow : {true, false})
    {
        options->SetBool(Options::kAlphaToCoverage, allow);
        EXPECT_EQ(mEngine.AllowAlphaToCoverage(), allow);
    }
}

TEST_F(EngineServicesTest, ScreenShotHoldsTheFramesTopRowOnTopAndAFailedSaveIsReported)
{
    RenderDevice* device = mEngine.GetGraphicsEngine()->GetRenderDevice();
    device->SetClearColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    device->Clear(1, 1.0f);
    // The "shots" folder does not exist yet, so saving has to create it.
    const fs::path file = mFolder / "shots" / "frame.tga";
    ASSERT_TRUE(mEngine.SaveScreenShot(file.string().c_str(), Image::kFileFormatTGA));

    FIBITMAP* bitmap = FreeImage_Load(FIF_TARGA, file.string().c_str(), 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(bitmap), 64u);
    EXPECT_EQ(FreeImage_GetHeight(bitmap), 32u);
    RGBQUAD pixel{};
    // FreeImage counts rows from the bottom, so in a picture 32 rows high row 31 is the top one.
    ASSERT_TRUE(FreeImage_GetPixelColor(bitmap, 0, 31, &pixel));
    EXPECT_EQ(pixel.rgbRed, 255);
    EXPECT_EQ(pixel.rgbGreen, 0);
    EXPECT_EQ(pixel.rgbBlue, 0);
    // FreeImage_Load hands the bitmap to the caller, who has to free it.
    FreeImage_Unload(bitmap);

    EXPECT_TRUE(mEngine.SaveScreenShot((mFolder / "frame.jpg").string().c_str(), Image::kFileFormatJPEG));
    EXPECT_TRUE(fs::is_regular_file(mFolder / "frame.jpg"));

    // A folder in the path that is a file: nothing can be written, and the caller hears so.
    std::ofstream(mFolder / "blocker") << "x";
    EXPECT_FALSE(
        mEngine.SaveScreenShot((mFolder / "blocker" / "frame.tga").string().c_str(), Image::kFileFormatTGA));
}

TEST_F(EngineServicesTest, ResourceLogListsTheGraphicsManagersThenTheSounds)
{
    // A null path is accepted and writes nothing.
    mEngine.WriteResourceLog(nullptr);
    // Unlike a screenshot, the log does not create a missing folder.
    mEngine.WriteResourceLog((mFolder / "missing" / "resources.txt").string().c_str());
    EXPECT_FALSE(fs::exists(mFolder / "missing"));

    const fs::path file = mFolder / "resources.txt";
    mEngine.WriteResourceLog(file.string().c_str());
    const std::string text = test::ReadFile(file);
    size_t at = 0;
    for (const char* title :
         {"Fonts - ", "Meshes - ", "Shaders - ", "Textures - ", "Cursors - ", "Animations - "})
    {
        // Each search starts where the last title was found, so the test checks the order of the
        // sections and not just that they are there.
        const size_t found = text.find(title, at);
        ASSERT_NE(found, std::string::npos) << title;
        at = found;
    }
    // The section for sounds is only expected when there is a sound manager.
    if (mEngine.GetSoundManager() != nullptr)
    {
        EXPECT_NE(text.find("Sounds - ", at), std::string::npos);
    }
}

TEST_F(EngineServicesTest, CoreInfoBoxNamesTheProcessorAndItsCores)
{
    const MessageBoxHook previous = SetMessageBoxHook(RecordBox);
    mEngine.PrintCoreInfo();
    // The earlier hook is put back before anything is checked, so a failed check cannot leave this
    // one in place for other tests.
    SetMessageBoxHook(previous);

    std::string vendor;
    std::string name;
    int cores = 0;
    int logical = 0;
    // The expected text comes from the same detector, so the test holds on any machine. With 4
    // physical and 8 logical cores the second line ends in "4 physical cores, 8 logical cores".
    Singleton<CPUCoreDetector>::Get()->GetCoreInfo(vendor, name, cores, logical);
    EXPECT_EQ(gBoxCaption, "Core Info");
    EXPECT_EQ(gBoxText, name + "\n" + vendor + ", " + std::to_string(cores) + " physical cores, " +
                            std::to_string(logical) + " logical cores");
}

TEST_F(EngineServicesTest, UnloadAllRegionsStartsEveryRegionsLastCountdown)
{
    World* world = mEngine.GetWorld();
    ASSERT_NE(world, nullptr);
    const ABBox box(Vec3(0.0f, 0.0f, 0.0f), Vec3(50.0f, 50.0f, 50.0f));
    // These are the world's only regions, which gives them the indexes 0 and 1 and makes the total
    // 2 in the log line below.
    world->AddRegion("first", IntVec3(0, 0, 0), box, RegionId());
    world->AddRegion("second", IntVec3(100, 0, 0), box, RegionId());
    mEngine.UnloadAllRegions();
    // No frame has run since the call, so the call itself set both counters to this value.
    EXPECT_EQ(world->GetRegion(0)->GetFramesNotUpdated(), 599u);
    EXPECT_EQ(world->GetRegion(1)->GetFramesNotUpdated(), 599u);

    mEngine.Clear();
    mEngine.LogRegionStates();
    bool listed = false;
    // Every record is searched, since the summary line may have a category and other lines around
    // it.
    for (const auto& record : mEngine.Records())
    {
        listed = listed || record.mText == "0/2 Regions Loaded";
    }
    EXPECT_TRUE(listed);
}

TEST_F(EngineServicesTest, CloudFilesAreListedWithSizesTimesAndQuotaAndCanBeCleared)
{
    // No cloud storage: nothing to list, nothing to clear.
    mEngine.LogCloudSaveFiles();
    mEngine.CloudSaveClear();
    EXPECT_TRUE(UncategorisedLines().empty());

    test::PlatformCloud cloud((mFolder / "cloud").string());
    ASSERT_TRUE(cloud.IsReady());
    SteamRemoteStorage::SetQuota(1000);
    SteamRemoteStorage* storage = SteamRemoteStorage::Get();
    // Written before a.sav but listed after it below: the list goes by name, not by the order of
    // writing. Together the files take 10 + 3 = 13 bytes, which leaves 987 of the quota of 1000.
    ASSERT_TRUE(storage->FileWrite("b.sav", "0123456789", 10));
    ASSERT_TRUE(storage->FileWrite("a.sav", "xyz", 3));
    char stamp[32];
    // The time is asked of the storage and not of the clock, so a second that passes between
    // writing and checking does no harm.
    const std::time_t written = static_cast<std::time_t>(storage->GetFileTimestamp("b.sav"));
    std::tm local{};
    localtime_r(&written, &local);
    std::strftime(stamp, sizeof stamp, "%m/%d/%Y %H:%M:%S", &local);

    mEngine.LogCloudSaveFiles();
    const std::vector<std::string> lines = UncategorisedLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Steam cloud contains 2 files");
    EXPECT_EQ(lines[1], "13/1000 bytes used, 987 bytes free");
    // Searching backwards from position 0 matches only at the start of the line. The time of a.sav
    // is left out because it may differ from that of b.sav.
    EXPECT_EQ(lines[2].rfind("[0] a.sav (3 bytes) ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], std::string("[1] b.sav (10 bytes) ") + stamp);

    mEngine.CloudSaveClear();
    EXPECT_EQ(storage->GetFileCount(), 0);
    // The quota is shared by the whole program, so it is set back for the tests that follow.
    SteamRemoteStorage::SetQuota(100 * 1024 * 1024);
}

TEST(EngineServices, WithoutStartUpEveryServiceIsHarmless)
{
    test::CapturingEngine engine;
    EXPECT_EQ(engine.GetNetworkEntityList(), nullptr);
    engine.DumpHostTable();
    engine.DumpNetworkStats();
    engine.SetNetworkLogging(true);
    engine.SetNetworkStats(true);
    engine.DumpCharacterStatsToFile("unused.csv");
    engine.LogNetworkEntities(1);
    engine.SetMultithreadedRendering(true);
    // With no graphics engine the request is not remembered, so the getter still says false.
    engine.SetDeferredRenderer(true);
    EXPECT_FALSE(engine.GetDeferredRenderer());
    EXPECT_FALSE(engine.GetUseHighPrecisionDepthBuffer());
    EXPECT_FALSE(engine.SaveScreenShot("unused.tga", Image::kFileFormatTGA));
    engine.UnloadAllRegions();
    engine.LogRegionStates();
    // No public-address server is set: nothing is sent and nothing logged.
    engine.LogPublicIP();
    EXPECT_TRUE(engine.Records().empty());
    // Shutdown is allowed on an engine that was never initialized.
    engine.Shutdown();
}
