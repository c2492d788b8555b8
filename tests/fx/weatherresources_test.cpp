// The weather manager's shared render resources on a started engine's device, around device
// resets and switching weather off, and its debug statistics on the engine's statistics display
// and the debug draw queue over many frames.
#include "fx/weathermanager.h"

#include "audio/ambiancemanager.h"
#include "audio/soundpak.h"
#include "engine/core/singleton.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/steppingweather.h"
#include "fixtures/tempfolder.h"
#include "fx/fxtesthelpers.h"
#include "fx/weathersystem.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "objects/objectmanager.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render_headless/headlessdevice.h"
#include "ui/debugrendermanager.h"
#include "ui/displaywidget.h"
#include "ui/graphicscanvas.h"
#include "ui/statisticsdisplay.h"
#include "ui/winwindow.h"
#include "world/sectordata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// The climate's record name, which is also the text of the sector data that selects it and part of
// the expected statistics line.
constexpr const char* kHeathClimate = "records/climate/heath.dbr";

DatabaseWriter& WeatherResourceRecords(DatabaseWriter& writer)
{
    // The order of this list gives the template indices the tests use: 0 fog, 1 bolt, 2 plain, 3
    // misnamed.
    writer.AddRecord(WeatherManager::kRecordName, "WeatherManager")
        .AddStrings("systems", {"records/weather/fog.dbr", "records/weather/bolt.dbr",
                                "records/weather/plain.dbr", "records/weather/misnamed.dbr"})
        .AddString("windSound", "records/sounds/wind.dbr");
    writer.AddTextRecord("records/sounds/wind.dbr", "Class,SoundPak,volumeSet,music,");
    writer.AddTextRecord("records/sounds/drizzle.dbr", "Class,SoundPak,");
    // Its sound names an existing record of the wrong class, a weather template, which is a
    // different case from naming no sound at all.
    writer.AddTextRecord("records/weather/misnamed.dbr",
                         "Class,WeatherTemplate,type,Rain,name,Misnamed,sound,records/weather/fog.dbr,");
    writer.AddTextRecord("records/weather/fog.dbr",
                         "Class,WeatherTemplate,type,Fog,name,Haze,texture,fx/fog.tex,");
    // The name carries format specifiers on purpose; the statistics test expects them back letter
    // for letter.
    writer.AddTextRecord("records/weather/bolt.dbr", "Class,WeatherTemplate,type,Lightning,name,Bolt %s%n,");
    writer.AddTextRecord("records/weather/plain.dbr",
                         "Class,WeatherTemplate,type,Rain,name,Plain,sound,records/sounds/drizzle.dbr,");
    // Each minimum equals its maximum, so the random choice of intensity can have only one
    // outcome: 40 and 50 here appear as 0.4 and 0.5 in the statistics.
    writer.AddTextRecord(
        "records/weather/stormy.dbr",
        "Class,ClimateChoice,system1,Haze,minIntensity1,40,maxIntensity1,40,system2,Bolt %s%n,"
        "minIntensity2,50,maxIntensity2,50,darknessAdjustment,0.5,windIntensity,0.4,");
    // A single choice with a chance of 100 leaves the climate nothing to pick at random. It is
    // tied to the day, so a test has to set the time of day before changing to it.
    writer.AddTextRecord(
        kHeathClimate,
        "Class,Climate,climate1chance,100,climate1dbr,records/weather/stormy.dbr,climate1time,Day,");
    return writer;
}

using DeviceWeather = test::KindsManager;

// The debug commands queued of the kinds weather debugging draws.
size_t QueuedWeatherShapes()
{
    // This counts everything queued, whoever asked for it, so callers that want one update's share
    // subtract a count taken just before.
    const DebugRenderManager& debug = *Singleton<DebugRenderManager>::Get();
    return debug.GetQueuedBoxes().size() + debug.GetQueuedLines().size() + debug.GetQueuedCones().size() +
           debug.GetQueuedCircles().size();
}

// A game's debug view: it draws the queue from the display, inside the frame Render draws, and
// keeps how many commands each frame found.
class DebugView : public DisplayWidget
{
public:
    void Render(GraphicsCanvas& canvas) const override
    {
        // The count has to come before Flush, which empties the queue.
        found.push_back(QueuedWeatherShapes());
        Singleton<DebugRenderManager>::Get()->Flush(canvas, nullptr, mCamera, canvas.GetViewport());
    }

    // Mutable because Render is const and still has to record; it gains one entry per drawn frame.
    mutable std::vector<size_t> found;

private:
    Camera mCamera;
};

// Starts a whole engine on the headless device and puts an in-memory archive behind the object
// manager. Tests then create their own weather manager, which reads its records from that archive.
class WeatherResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine's log and user files go to the scratch folder, away from the real user's.
        mEngine.SetLogPath(mFolder.Path() + "/game");
        mEngine.SetBaseUserPath(mFolder.Path());
        ASSERT_TRUE(mWindow.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
        mEngine.Initialize(&mWindow, test::HeadlessSettings(), false, &mFileSystem, std::string(), false,
                           true, "nosound", false, false);
        ASSERT_NE(mEngine.GetGraphicsEngine(), nullptr);
        const std::string image = WeatherResourceRecords(mWriter).Build();
        // The archive is loaded before the depot is pointed at it, so no lookup meets a
        // half-filled one.
        ASSERT_TRUE(mArchive.Load(image.data(), image.size(), "weather.arz"));
        ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(&mArchive);
        // The engine's own weather manager found no record before the archive came.
        ObjectManager::Get()->ClearRecordData();
    }
    void TearDown() override
    {
        // The depot holds a bare pointer to mArchive. As a later member, mArchive is destroyed
        // before mEngine, so the pointer is taken away first.
        ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(nullptr);
        mEngine.Shutdown();
    }

    HeadlessDevice& Device() const
    {
        // The cast holds because SetUp starts the engine with the headless settings.
        return *static_cast<HeadlessDevice*>(mEngine.GetGraphicsEngine()->GetRenderDevice());
    }

    // The statistics lines of one weather update.
    std::vector<std::string> Page(WeatherManager& weather, int ms)
    {
        // Lines of earlier updates are dropped first, so the result belongs to this one update.
        mEngine.GetStatisticsDisplay()->Clear();
        weather.Update(WorldVec3(), ms);
        std::vector<std::string> lines;
        for (const StatisticsDisplay::Line& line : mEngine.GetStatisticsDisplay()->GetLines())
        {
            lines.push_back(line.text);
        }
        return lines;
    }

    // Members are destroyed from last to first: the folder is declared before the engine that logs
    // into it, and so outlives it. The window and file system go before the engine object, which
    // TearDown has shut down by then.
    test::ScratchFolder mFolder{"weatherresources"};
    test::CapturingEngine mEngine;
    FileSystem mFileSystem;
    WinWindow mWindow;
    DatabaseWriter mWriter;
    DatabaseArchive mArchive;
};

} // namespace

TEST_F(WeatherResourcesTest, TheQuadIndexBufferDrawsEachQuadAsTwoTriangles)
{
    DeviceWeather weather;
    ASSERT_NE(weather.GetIndexBuffer(), nullptr);
    ASSERT_NE(weather.GetVertexDeclaration(), nullptr);
    // SetStates binds the weather's buffers to the device; the draw sources read next are whatever
    // is bound at that moment.
    weather.SetStates(*mEngine.GetGraphicsEngine()->GetCanvas());
    const HeadlessDevice::DrawSources sources = Device().GetDrawSources();
    ASSERT_NE(sources.indices, nullptr);
    // 6144 indices at six per quad cover 1024 quads. The last corner is then 4 * 1023 + 3 = 4095,
    // which fits the two-byte index checked below.
    ASSERT_EQ(sources.indexCount, 6144u);
    ASSERT_EQ(sources.bytesPerIndex, 2u);
    std::vector<uint16_t> indices(sources.indexCount);
    std::memcpy(indices.data(), sources.indices, indices.size() * 2);
    // Corners 0, 3, 1 and 3, 2, 1 of quad k, whose corners start at 4k.
    const uint16_t pattern[6] = {0, 3, 1, 3, 2, 1};
    // Quad 2, for example, has corners 8 to 11 and must read 8, 11, 9, 11, 10, 9.
    for (int k = 0; k < WeatherManager::maxParticles; ++k)
    {
        for (int i = 0; i < 6; ++i)
        {
            ASSERT_EQ(indices[size_t(6 * k + i)], 4 * k + pattern[i]) << "quad " << k << " index " << i;
        }
    }
}

TEST_F(WeatherResourcesTest, ShadersAndTexturesFollowTheTemplatesAndTheDevice)
{
    DeviceWeather weather;
    struct Case
    {
        WeatherManager::Shader shader;
        WeatherTemplate::Blending blending;
        const char* file;
    };
    // The four pairings of shader and blending, each with its plain file; the soft file's name is
    // derived from it below.
    const Case cases[] = {
        {WeatherManager::kShaderSimple, WeatherTemplate::kBlendingCombine,
         "shaders/particle/weatherparticlesimple.ssh"},
        {WeatherManager::kShaderDirectional, WeatherTemplate::kBlendingCombine,
         "shaders/particle/weatherparticledirectional.ssh"},
        {WeatherManager::kShaderSimple, WeatherTemplate::kBlendingAdditive,
         "shaders/particle/weatherparticlesimpleadditive.ssh"},
        {WeatherManager::kShaderDirectional, WeatherTemplate::kBlendingAdditive,
         "shaders/particle/weatherparticledirectionaladditive.ssh"},
    };
    // Soft (depth-faded) variants when asked, with the option on and the headless device's
    // precise depth buffer; the plain ones otherwise.
    const auto expectLoaded = [&](bool loaded)
    {
        // Asks for each pairing both plain and soft. With loaded false it expects no shader and no
        // index buffer, while the soft flag must still be answered.
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.file);
            const std::string file(c.file);
            // Puts "soft" in front of the bare file name: weatherparticlesimple.ssh becomes
            // softweatherparticlesimple.ssh in the same folder.
            const std::string softFile =
                "shaders/particle/soft" + file.substr(std::strlen("shaders/particle/"));
            for (bool wantSoft : {false, true})
            {
                // Starts as the opposite of the expected answer, so the check fails if GetShader
                // leaves it unwritten.
                bool soft = !wantSoft;
                const GraphicsShader2* shader = weather.GetShader(c.shader, c.blending, wantSoft, soft);
                EXPECT_EQ(soft, wantSoft);
                EXPECT_EQ(test::FileOf(shader), !loaded ? "(none)" : wantSoft ? softFile : file);
            }
        }
        EXPECT_EQ(weather.GetIndexBuffer() != nullptr, loaded);
    };
    expectLoaded(true);
    // With the option off, a request for soft gets the plain shader, and the flag reports that, so
    // a caller can't rely on what it asked for.
    mEngine.GetOptions()->SetBool(Options::kSoftParticles, false);
    bool soft = true;
    EXPECT_EQ(test::FileOf(weather.GetShader(WeatherManager::kShaderSimple, WeatherTemplate::kBlendingCombine,
                                             true, soft)),
              "shaders/particle/weatherparticlesimple.ssh");
    EXPECT_FALSE(soft);
    // The option goes back on because the later expectLoaded calls expect soft shaders again.
    mEngine.GetOptions()->SetBool(Options::kSoftParticles, true);
    // One texture per template, null where it names none.
    EXPECT_EQ(test::FileOf(weather.GetTexture(0)), "fx/fog.tex");
    EXPECT_EQ(weather.GetTexture(1), nullptr);
    EXPECT_EQ(weather.GetTexture(2), nullptr);

    struct Step
    {
        const char* what;
        void (*act)(Engine&, WeatherManager&);
        bool loaded;
    };
    // The steps build on each other: each one starts from the state the one before it left, so
    // their order can't be changed. Each row ends with whether resources should be there
    // afterwards.
    const Step steps[] = {
        {"before a reset", [](Engine& engine, WeatherManager&) { engine.PreDeviceReset(); }, false},
        {"after it", [](Engine& engine, WeatherManager&) { engine.PostDeviceReset(); }, true},
        {"weather off", [](Engine&, WeatherManager& w) { w.SetEnabled(false); }, false},
        {"a reset while off",
         [](Engine& engine, WeatherManager&)
         {
             // A finished reset reloads resources only while weather is enabled; here it must
             // leave them released until the next step switches weather on.
             engine.PreDeviceReset();
             engine.PostDeviceReset();
         },
         false},
        {"weather on", [](Engine&, WeatherManager& w) { w.SetEnabled(true); }, true},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        s.act(mEngine, weather);
        expectLoaded(s.loaded);
        EXPECT_EQ(weather.GetTexture(0) != nullptr, s.loaded);
    }
}

TEST_F(WeatherResourcesTest, DebugStatisticsGiveTheSystemsClimateAmbienceAndWind)
{
    DeviceWeather weather;
    weather.SetDebug(true);
    AmbianceManager* ambiance = mEngine.GetAmbianceManager();
    ASSERT_NE(ambiance, nullptr);
    // The climate's only choice is for the day, and the statistics are expected to show it under
    // [DAY].
    ambiance->SetIsDay(true);
    ClimateSectorData heath;
    heath.text = kHeathClimate;
    weather.ChangeClimate(&heath);
    // The time to the next random choice is itself not known in advance, so it is read before the
    // update and the expected line takes off the 1000 ms that pass.
    const int timer = weather.GetClimate().timer;
    const std::vector<std::string> lines = Page(weather, 1000);
    // Two systems appear although four templates exist, because the climate choice names only Haze
    // and Bolt. The figures can be checked by hand: the target darkness 0.225 is 0.5 times 0.45,
    // the mean of the intensities 0.4 and 0.5, and the wind intensity 0.18 is 0.4 times the same
    // 0.45.
    const std::vector<std::string> expected = {
        "2 Weather Systems",
        "Weather Update: Elapsed time is 1000 ms",
        "-> 0: Haze, Intensity = 0.00, [12/150 particles - RUNNING]",
        // Names from records are printed, never read as formats.
        "-> 1: Bolt %s%n, Intensity = 0.00",
        std::string("Current climate: ") + kHeathClimate + " (1)",
        "Darkness: 0.100 -> 0.225",
        "Fog Density Adjustment: 0.000 -> 0.000",
        "Fog Distance Adjustment: 0.000 -> 0.000",
        "Fog Color Adjustment: 0.000, 0.000, 0.000 -> 0.000, 0.000, 0.000",
        "-- 1: <= 100",
        "[DAY]",
        "--    Haze (0.4 - 0.4)",
        "--    Bolt %s%n (0.5 - 0.5)",
        "Next rerandomization in " + std::to_string(timer - 1000) + " ms",
        "Wind Intensity: 0.18",
    };
    // One line beyond the list must exist: the wind strength, whose value isn't fixed, so only its
    // prefix is compared.
    ASSERT_GE(lines.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(lines[i], expected[i]) << "line " << i;
    }
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // line begins with the prefix.
    EXPECT_EQ(lines[expected.size()].rfind("Wind Strength: ", 0), 0u) << lines[expected.size()];

    // The drawing: the two boxes, the wind line and its cone.
    DebugRenderManager& debug = *Singleton<DebugRenderManager>::Get();
    // Two boxes, one line and one cone make the four shapes that the next test takes as the least
    // any update queues.
    EXPECT_EQ(debug.GetQueuedBoxes().size(), 2u);
    EXPECT_EQ(debug.GetQueuedLines().size(), 1u);
    EXPECT_EQ(debug.GetQueuedCones().size(), 1u);
    debug.ClearQueue();

    // Without debug, nothing.
    weather.SetDebug(false);
    EXPECT_TRUE(Page(weather, 16).empty());
}

TEST_F(WeatherResourcesTest, UndrawnDebugShapesOutliveTheirFrameByOneFrameOnceNothingFlushes)
{
    DeviceWeather weather;
    weather.SetDebug(true);
    Singleton<DebugRenderManager>::Get()->ClearQueue();
    // Ten seconds of frames at sixty a second: the requests wait for a flush through the first
    // updates the debug renderer allows, and from then on each frame's start finds only the last
    // frame's requests left.
    size_t lastFrame = 0;
    // The running total since the queue was cleared, while lastFrame holds one frame's share;
    // which of them the engine's update should leave depends on how many frames have gone
    // unflushed.
    size_t waiting = 0;
    for (int frame = 0; frame < 600; ++frame)
    {
        SCOPED_TRACE(frame);
        mEngine.Update(nullptr, nullptr, true, nullptr);
        const size_t before = QueuedWeatherShapes();
        // If each frame queued four shapes, frames 0, 1 and 2 would find 0, 4 and 8. From frame
        // kUpdatesWithoutFlush on, each would find 4, so the queue stops growing.
        ASSERT_EQ(before, unsigned(frame) < DebugRenderManager::kUpdatesWithoutFlush ? waiting : lastFrame);
        weather.Update(WorldVec3(), 16);
        // Older requests may still be queued, so this frame's share is the difference.
        lastFrame = QueuedWeatherShapes() - before;
        waiting += lastFrame;
        // The two boxes, the wind line and its cone, and a ring per gust.
        ASSERT_GE(lastFrame, 4u);
        // The frame is drawn, but no widget here flushes the debug queue, so the requests stay for
        // the next update to deal with.
        mEngine.Render();
        mEngine.PresentSurface();
    }
}

TEST_F(WeatherResourcesTest, AGameThatDrawsEachFrameSeesEveryRequestOfTheFrame)
{
    DeviceWeather weather;
    weather.SetDebug(true);
    Singleton<DebugRenderManager>::Get()->ClearQueue();
    // The game's own update runs before the engine's frame or after its start.
    for (bool gameFirst : {false, true})
    {
        SCOPED_TRACE(gameFirst ? "the game updates first" : "the engine updates first");
        // A fresh view for each order starts with an empty record, to be matched against that
        // order's own queued counts.
        DebugView view;
        mEngine.AddWidget(&view);
        std::vector<size_t> queued;
        const auto gameUpdate = [&]
        {
            const size_t before = QueuedWeatherShapes();
            weather.Update(WorldVec3(), 16);
            queued.push_back(QueuedWeatherShapes() - before);
        };
        for (int frame = 0; frame < 100; ++frame)
        {
            if (gameFirst)
            {
                // Requests made here are already queued when the engine's update runs. They have
                // to survive it and still be there when the view draws.
                gameUpdate();
            }
            mEngine.Update(nullptr, nullptr, true, nullptr);
            if (!gameFirst)
            {
                gameUpdate();
            }
            mEngine.Render();
            mEngine.PresentSurface();
        }
        // The engine was given a pointer to a local, so the view is removed before it goes out of
        // scope.
        mEngine.RemoveWidget(&view);
        // Compared frame by frame: a request lost, or drawn one frame late, would change an entry
        // even if the totals agreed.
        EXPECT_EQ(view.found, queued);
        EXPECT_EQ(QueuedWeatherShapes(), 0u);
    }
}

TEST_F(WeatherResourcesTest, TemplateSoundsAreAmbientSoundPacksOrNothing)
{
    DeviceWeather weather;
    struct Case
    {
        int templateIndex;
        bool pak;
    };
    const Case cases[] = {
        // No sound named.
        {0, false},
        {1, false},
        {2, true},
        // A record that is not a sound pack gives none.
        {3, false},
        // Past the templates: none.
        {4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.templateIndex);
        const SoundPak* pak = weather.GetSound(c.templateIndex);
        ASSERT_EQ(pak != nullptr, c.pak);
        if (pak != nullptr)
        {
            EXPECT_STREQ(pak->GetObjectName(), "records/sounds/drizzle.dbr");
            // The drizzle record names no volume set, yet each sound slot of the pack must report
            // the ambient one.
            for (int i = 0; i < SoundPak::kMaxSounds; ++i)
            {
                EXPECT_EQ(pak->GetSound(i).volumeSet, kVolumeSetAmbient);
            }
        }
    }
    // The packs are the manager's: shut down, it gives them back to the object manager.
    const unsigned id = weather.GetSound(2)->GetObjectId();
    weather.Shutdown();
    // Destruction is deferred: the pack handed back at shutdown goes away when the pending objects
    // are destroyed, so the lookup has to follow this call.
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_EQ(ObjectManager::Get()->GetObject<SoundPak>(id), nullptr);
    // After shutdown the same index gives null; the manager doesn't load the pack again on demand.
    EXPECT_EQ(weather.GetSound(2), nullptr);
}
