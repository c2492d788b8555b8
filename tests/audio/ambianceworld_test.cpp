// The ambiance manager over a small world of sector layers: the clock, the area names and
// playlists, the boss zone, day and night, the indoor/outdoor blend, the blended environments
// and the debug statistics.
#include "audio/ambiancemanager.h"
#include "audio/ambientsession.h"
#include "audio/jukebox.h"
#include "audio/musicsession.h"
#include "engine/math/intvec3.h"
#include "engine/math/vec2.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/mathexpect.h"
#include "fixtures/tempfolder.h"
#include "fx/daynightcyclesectordata.h"
#include "render/graphicsengine.h"
#include "ui/debugrendermanager.h"
#include "ui/statisticsdisplay.h"
#include "ui/winwindow.h"
#include "world/gridregion.h"
#include "world/level.h"
#include "world/region.h"
#include "world/sectordatamanager.h"
#include "world/sectorlayers.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using namespace GAME::test;

namespace
{

constexpr AmbianceManager::Environment kIn = AmbianceManager::kIndoor;
constexpr AmbianceManager::Environment kOut = AmbianceManager::kOutdoor;

// Three regions, each cell of their sector layers one unit of the region's frame from its origin:
//   west (offset 0, 0, 0) and east (offset 64, 0, 0): 64 x 64 cells, side by side along x;
//   cave (offset 0, 0, 1000): an underground grid of 16 x 16 cells.
// Painted sectors (x ranges, every row unless given):
//   fog:        west 0-31 "mist"
//   name:       west 0-31 "tagMeadow" (announced once), west 32-63 "tagBridge" (announced every
//               time), east everywhere "tagTown" (never announced)
//   ambient:    west "a" music and "field" soundscape, with "event" event music on 32-63 only;
//               east "b" and "dayonly"
//   boss:       east 32-63
//   day-night:  east 48-63 a cycle whose day runs from 20:00 to 4:00; cave 0-7 a constant light
//   bloom:      cave everywhere; adjustment: cave everywhere
//   view distance (sampling only): west 61-63 and east 0-3 "edge", west cell (0, 0) "corner"
class AmbianceWorld : public ::testing::Test
{
public:
    void SetUp() override
    {
        mFolder = test::FreshFolder("ambianceworld");
        mEngine.SetLogPath((mFolder / "game").string());
        mEngine.SetBaseUserPath(mFolder.string());
        // A window gives the engine its statistics text.
        ASSERT_TRUE(mWindow.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
        mEngine.Initialize(&mWindow, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                           "nosound", false, false);
        for (const char* name : {"a", "b"})
        {
            mWriter.AddTextRecord(std::string("records/music/") + name + ".dbr",
                                  "Class,MusicSession,tracks,music/none.wav,");
        }
        for (const char* name : {"field", "dayonly"})
        {
            mWriter.AddTextRecord(std::string("records/ambient/") + name + ".dbr",
                                  "Class,AmbientSession,ambientLoop,ambient/none.wav,");
        }
        mWriter.AddTextRecord("records/music/event.dbr",
                              "Class,EventMusicSession,eventMusicName,music/none.wav,");
        mWriter.AddTextRecord("records/music/boss.dbr", "Class,BossMusicSession,LoopMusic,music/none.wav,");
        mKit = std::make_unique<EntityWorld>(mWriter);
        mAmbiance = mEngine.GetAmbianceManager();
        ASSERT_NE(mAmbiance, nullptr);

        World* world = mEngine.GetWorld();
        ASSERT_NE(world, nullptr);
        west = AddRegion("west", IntVec3(0, 0, 0), 64, false);
        east = AddRegion("east", IntVec3(64, 0, 0), 64, false);
        cave = AddRegion("cave", IntVec3(0, 0, 1000), 16, true);

        auto* mist = Record<FogSectorData>(kSectorFog);
        mist->fogColor = Color(0.8f, 0.4f, 0.2f, 1);
        mist->lightModifier = Color(0.5f, 0.5f, 0.5f, 1);
        mist->skyModifier = Color(0.2f, 0.4f, 0.6f, 1);
        mist->groundModifier = Color(1, 0, 0, 1);
        mist->depthFogDensity = 0.4f;
        mist->heightFogDensity = 0.2f;
        mist->depthFogStart = 20;
        mist->depthFogEnd = 60;
        mist->heightFog[0] = 30;
        mist->heightFog[1] = 5;
        Paint(west, kSectorFog, mist, 0, 31);

        Paint(west, kSectorName, Name("tagMeadow", true, true), 0, 31);
        Paint(west, kSectorName, Name("tagBridge", true, false), 32, 63);
        Paint(east, kSectorName, Name("tagTown", false, false), 0, 63);
        Paint(west, kSectorAmbient, Ambient("records/music/a.dbr", "records/ambient/field.dbr", ""), 0, 31);
        Paint(west, kSectorAmbient,
              Ambient("records/music/a.dbr", "records/ambient/field.dbr", "records/music/event.dbr"), 32, 63);
        Paint(east, kSectorAmbient, Ambient("records/music/b.dbr", "records/ambient/dayonly.dbr", ""), 0, 63);
        Paint(east, kSectorBoss, Record<BossSectorData>(kSectorBoss), 32, 63);

        auto* nightly = Record<DayNightCycleSectorData>(kSectorDayNightCycle);
        nightly->GetDayNightCycle().SetDayTime(20.0f);
        nightly->GetDayNightCycle().SetNightTime(4.0f);
        Paint(east, kSectorDayNightCycle, nightly, 48, 63);
        // Constant colours (one setup), no sun changes to dim it, and light along +z.
        auto* lamp = Record<DayNightCycleSectorData>(kSectorDayNightCycle);
        DayNightCycle& cycle = lamp->GetDayNightCycle();
        cycle.Clear();
        cycle.AddLightSetup(12.0f, Color(0.8f, 0.6f, 0.4f, 1), Color(0.2f, 0.2f, 0.2f, 1),
                            Color(0.4f, 0.4f, 0.4f, 1));
        cycle.SetSunRise(6.0f);
        cycle.SetSunSet(6.0f);
        cycle.SetSunMinAngle(1.5707964f);
        cycle.SetSunAzimuth(0.0f);
        Paint(cave, kSectorDayNightCycle, lamp, 0, 7);

        auto* bloom = Record<BloomSectorData>(kSectorBloom);
        bloom->values[0] = 0.5f;
        bloom->values[1] = 2.0f;
        bloom->values[2] = 0.25f;
        Paint(cave, kSectorBloom, bloom, 0, 15);
        auto* adjustment = Record<AdjustmentSectorData>(kSectorAdjustment);
        const float values[6] = {0.5f, -2.0f, 0.1f, 0.5f, 2.0f, 0.3f};
        std::copy(std::begin(values), std::end(values), adjustment->values);
        Paint(cave, kSectorAdjustment, adjustment, 0, 15);

        edge = Record<ViewDistanceSectorData>(kSectorViewDistance);
        corner = Record<ViewDistanceSectorData>(kSectorViewDistance);
        Paint(west, kSectorViewDistance, edge, 61, 63);
        Paint(east, kSectorViewDistance, edge, 0, 3);
        Paint(west, kSectorViewDistance, corner, 0, 0, 0, 0);

        mAmbiance->SetTimeEnabled(false);
        mEngine.ClearCinematicText();
        mEngine.GetStatisticsDisplay()->Clear();
        Singleton<DebugRenderManager>::Get()->ClearQueue();
    }

    void TearDown() override
    {
        // The jukebox's sessions are objects of the kit's object manager.
        Singleton<Jukebox>::Destroy();
        mKit.reset();
        mEngine.Shutdown();
        std::filesystem::remove_all(mFolder);
    }

    Region* AddRegion(const char* name, const IntVec3& offset, int cells, bool underground)
    {
        World* world = mEngine.GetWorld();
        const int index = world->AddRegion(name, offset, ABBox(), RegionId());
        Region* region = world->GetRegion(index);
        auto* level = new Level(region);
        if (underground)
        {
            level->NewGrid(cells, 1, cells, kGridTypeRegion);
        }
        else
        {
            level->NewSpace(Vec2(float(cells) * 0.5f, float(cells) * 0.5f));
            level->PostLoad(false);
        }
        region->SetLevel(level);
        const float half = float(cells) * 0.5f;
        region->SetBoundingBox(ABBox(Vec3(half, 0, half), Vec3(half, half, half)));
        level->GetSectorLayers().Initialize(cells, cells);
        return region;
    }
    template <class T> T* Record(unsigned kind)
    {
        return static_cast<T*>(mEngine.GetSectorDataManager().NewSectorData(kind));
    }
    NameSectorData* Name(const char* tag, bool announce, bool once)
    {
        auto* name = Record<NameSectorData>(kSectorName);
        name->nameTag = tag;
        name->announce = announce;
        name->firstVisitOnly = once;
        return name;
    }
    AmbientSectorData* Ambient(const char* music, const char* ambient, const char* event)
    {
        auto* record = Record<AmbientSectorData>(kSectorAmbient);
        record->musicPlaylist = music;
        record->ambientPlaylist = ambient;
        record->eventMusic = event;
        return record;
    }
    static void Paint(Region* region, unsigned layer, const SectorData* record, int x0, int x1, int z0 = 0,
                      int z1 = 1000)
    {
        SectorLayers& layers = region->GetLevelPtr()->GetSectorLayers();
        layers.PrimeForEdit(int(layer), record->id);
        z1 = std::min(z1, int(layers.GetHeight()) - 1);
        for (int z = z0; z <= z1; ++z)
        {
            for (int x = x0; x <= x1; ++x)
            {
                layers.Edit(x, z, true);
            }
        }
    }

    // One frame of the ambiance with the target at the point of the region.
    void At(Region* region, float x, float z, int ms = 16)
    {
        mAmbiance->SetTarget(WorldVec3(region, Vec3(x, 0, z)));
        mAmbiance->Update(ms);
    }
    Jukebox& Box() { return *Singleton<Jukebox>::Get(); }

    std::filesystem::path mFolder;
    test::CapturingEngine mEngine;
    WinWindow mWindow;
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mKit;
    AmbianceManager* mAmbiance = nullptr;
    Region* west = nullptr;
    Region* east = nullptr;
    Region* cave = nullptr;
    const SectorData* edge = nullptr;
    const SectorData* corner = nullptr;
};

// The name of a session's record, or "-" without a session.
template <class T> std::string RecordOf(const T* session)
{
    return session != nullptr ? session->GetRecordName() : "-";
}

TEST_F(AmbianceWorld, SamplingWindowsAreClippedToEachGridAndSummedAcrossRegions)
{
    struct Entry
    {
        const SectorData* data;
        float weight;
    };
    struct Case
    {
        const char* what;
        Region* region;
        Vec3 at;
        float radius;
        std::vector<Entry> expected;
    };
    const Case cases[] = {
        // West columns 60-63 (clipped) and east columns 0-1, rows 30-34: 20 + 10 cells, of which
        // 15 and 10 hold the edge record; it is listed once per region.
        {"across the border", west, Vec3(62.5f, 0, 32), 2.0f, {{edge, 15.0f / 30.0f}, {edge, 10.0f / 30.0f}}},
        {"the same window seen from the east",
         east,
         Vec3(-1.5f, 0, 32),
         2.0f,
         {{edge, 15.0f / 30.0f}, {edge, 10.0f / 30.0f}}},
        // Columns and rows 0-2 of west only: 9 cells, one of them the corner.
        {"clipped at the grid's corner", west, Vec3(0.2f, 0, 0.2f), 2.0f, {{corner, 1.0f / 9.0f}}},
        {"nothing painted", west, Vec3(30, 0, 30), 5.0f, {}},
        {"a window beside every grid", west, Vec3(-40, 0, 32), 2.0f, {}},
    };
    AmbianceManager::Sample sample;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mAmbiance->SampleSectorData(kSectorViewDistance, WorldVec3(c.region, c.at), c.radius, sample);
        ASSERT_EQ(sample.size(), c.expected.size());
        // Heaviest first: the order of the regions is the world's business.
        std::sort(sample.begin(), sample.end(),
                  [](const auto& l, const auto& r) { return l.weight > r.weight; });
        for (size_t i = 0; i < sample.size(); ++i)
        {
            EXPECT_EQ(sample[i].data, c.expected[i].data);
            EXPECT_NEAR(sample[i].weight, c.expected[i].weight, 1e-6f);
        }
    }

    // A level whose grid has no cells is passed over.
    cave->GetLevelPtr()->GetSectorLayers().Destroy();
    mAmbiance->SampleSectorData(kSectorBloom, WorldVec3(cave, Vec3(8, 0, 8)), 5.0f, sample);
    EXPECT_TRUE(sample.empty());
    At(cave, 8, 8);
    EXPECT_EQ(mAmbiance->GetBloomParameters(kIn), Vec3());
}

TEST_F(AmbianceWorld, AreasShowTitlesAndHandTheirPlaylistsToTheJukebox)
{
    struct Step
    {
        const char* what;
        std::function<void(AmbianceWorld&)> before;
        Region* AmbianceWorld::*region;
        float x;
        std::string tag;
        size_t titles;
        // The area music the manager last handed over, and the jukebox's sessions ("-": none).
        std::string areaMusic;
        std::string music;
        std::string ambient;
        std::string event;
        bool boss;
        bool day;
    };
    const auto none = [](AmbianceWorld&) {};
    const std::string a = "records/music/a.dbr", b = "records/music/b.dbr";
    const std::string field = "records/ambient/field.dbr", dayonly = "records/ambient/dayonly.dbr";
    const std::string event = "records/music/event.dbr";
    const Step steps[] = {
        {"the meadow: title and playlists", none, &AmbianceWorld::west, 10, "tagMeadow", 1, a, a, field, "-",
         false, true},
        // Event music stops the area music.
        {"the bridge: its title and event music", none, &AmbianceWorld::west, 40, "tagBridge", 2, a, "-",
         field, event, false, true},
        {"back on the meadow: shown once only; its empty event name ends the event", none,
         &AmbianceWorld::west, 10, "tagMeadow", 2, a, "-", field, "-", false, true},
        {"the bridge again: shown every time, its event played once only", none, &AmbianceWorld::west, 40,
         "tagBridge", 3, a, "-", field, "-", false, true},
        {"staying on the bridge: nothing new", none, &AmbianceWorld::west, 41, "tagBridge", 3, a, "-", field,
         "-", false, true},
        {"the town: no title, its playlists", none, &AmbianceWorld::east, 10, "tagTown", 3, b, b, dayonly,
         "-", false, true},
        {"the town's boss zone", none, &AmbianceWorld::east, 40, "tagTown", 3, b, b, dayonly, "-", true,
         true},
        {"the town's own night", none, &AmbianceWorld::east, 56, "tagTown", 3, b, b, dayonly, "-", true,
         false},
        {"boss music keeps the area music but not the soundscape",
         [](AmbianceWorld& t) { t.Box().PlayBossMusic("records/music/boss.dbr"); }, &AmbianceWorld::west, 10,
         "tagMeadow", 3, b, "-", field, "-", false, true},
        {"after a reset the meadow shows its title once more",
         [](AmbianceWorld& t)
         {
             t.Box().StopBossMusic();
             t.mAmbiance->Reset();
         },
         &AmbianceWorld::west, 10, "tagMeadow", 4, a, a, field, "-", false, true},
        {"the editor shows no titles",
         [](AmbianceWorld& t)
         {
             t.mEngine.SetEditorMode(true);
             t.mAmbiance->Reset();
         },
         &AmbianceWorld::west, 10, "tagMeadow", 4, a, a, field, "-", false, true},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        s.before(*this);
        At(this->*s.region, s.x, 10);
        EXPECT_EQ(mEngine.GetAreaNameTag(), s.tag);
        EXPECT_EQ(mEngine.GetCinematicTextEvents().size(), s.titles);
        EXPECT_EQ(mAmbiance->GetAreaMusic(), s.areaMusic);
        EXPECT_EQ(RecordOf(Box().GetNextMusic()), s.music);
        EXPECT_EQ(RecordOf(Box().GetNextAmbient()), s.ambient);
        EXPECT_EQ(RecordOf(Box().GetEventMusic()), s.event);
        EXPECT_EQ(mAmbiance->TargetIsInBossMusicZone(), s.boss);
        EXPECT_EQ(mAmbiance->GetIsDay(), s.day);
    }
    mEngine.SetEditorMode(false);
    const CinematicText& title = mEngine.GetCinematicTextEvents().front();
    EXPECT_NE(title.title.find(L"tagMeadow"), std::wstring::npos);
    EXPECT_TRUE(title.text.empty());
    EXPECT_EQ(title.color, Color(1, 1, 1, 1));

    // Off every sector the area tag empties.
    At(cave, 8, 8);
    EXPECT_EQ(mEngine.GetAreaNameTag(), "");
}

TEST_F(AmbianceWorld, TheClockBlendAndShadowsFollowTimeAndPlace)
{
    // The clock: wraps into [0, 24) and runs at the time scale.
    struct Clock
    {
        const char* what;
        float start;
        float scale;
        int ms;
        float expected;
    };
    const Clock clocks[] = {
        {"an hour past 23:30", 23.5f, 1.0f, 3600000, 0.5f},
        {"a full day in 48 real minutes", 9.0f, 30.0f, 48 * 60000, 9.0f},
        {"a quarter hour at the default scale", 12.0f, 30.0f, 30000, 12.25f},
        {"set before midnight", -1.0f, 1.0f, 0, 23.0f},
        {"set at 24", 24.0f, 1.0f, 0, 0.0f},
    };
    mAmbiance->SetTimeEnabled(true);
    for (const Clock& c : clocks)
    {
        SCOPED_TRACE(c.what);
        mAmbiance->SetTime(c.start);
        mAmbiance->SetTimeScale(c.scale);
        mAmbiance->Update(c.ms);
        EXPECT_NEAR(mAmbiance->GetTime(), c.expected, 1e-3f);
    }
    mAmbiance->SetTimeEnabled(false);
    mAmbiance->Update(3600000);
    EXPECT_NEAR(mAmbiance->GetTime(), 0.0f, 1e-6f) << "a stopped clock";

    // Shadows around the default day's sunset (22:59) and sunrise (2:01), in this order.
    struct Shadow
    {
        float hour;
        float intensity;
    };
    const Shadow shadows[] = {
        {12.0f, 1.0f},     // outside every window: kept from the start
        {23.0f, 0.16667f}, // rising over the tenth of an hour after sunset
        {1.0f, 1.0f},      // night
        {1.95f, 0.66667f}, // falling over the tenth of an hour before sunrise
        {12.0f, 0.66667f}, // day: kept
        {22.99f, 0.066667f},
    };
    for (const Shadow& s : shadows)
    {
        mAmbiance->SetTime(s.hour);
        At(west, 10, 10);
        EXPECT_NEAR(mAmbiance->GetShadowIntensity(), s.intensity, 1e-3f) << s.hour;
    }

    // The blend moves a tenth of the way each frame toward indoors, and back.
    const float blends[] = {0.9f, 0.81f};
    for (float expected : blends)
    {
        At(cave, 8, 8);
        EXPECT_NEAR(mAmbiance->GetIndoorOutdoorBlend().current, expected, 1e-5f);
    }
    At(cave, 8, 8, 0);
    EXPECT_NEAR(mAmbiance->GetIndoorOutdoorBlend().current, 0.81f, 1e-6f) << "no time, no step";
    At(west, 10, 10);
    EXPECT_NEAR(mAmbiance->GetIndoorOutdoorBlend().current, 0.829f, 1e-5f);
    const float indoor = mAmbiance->GetNightLightScale(kIn);
    const float outdoor = mAmbiance->GetNightLightScale(kOut);
    EXPECT_NEAR(mAmbiance->GetInterpolatedNightLightScale(), indoor + (outdoor - indoor) * 0.829f, 1e-5f);
}

TEST_F(AmbianceWorld, FogBlendsTheSectorsInTheWindowWithTheWeather)
{
    struct Case
    {
        const char* what;
        bool effects;
        float darkness;
        float densityOffset;
        float startOffset;
        Color colorOffset;
        float clamp;
        Color fog;
        Vec3 depth;
        Vec3 height;
    };
    // The fog window (columns 11-52) is half mist: colour and densities are halved, distances
    // are the mist's own, each modifier lies halfway between the mist's and 1.
    const Color noColor(0, 0, 0, 1);
    const Case cases[] = {
        {"half mist", true, 0, 0, 0, noColor, 0, Color(0.4f, 0.2f, 0.1f, 1), Vec3(20, 60, 0.2f),
         Vec3(30, 5, 0.1f)},
        {"effects off: no densities", false, 0, 0, 0, noColor, 0, Color(0.4f, 0.2f, 0.1f, 1), Vec3(20, 60, 0),
         Vec3(30, 5, 0)},
        {"weather offsets", true, 0.3f, 0.5f, 5, Color(0.7f, -0.5f, 0, 1), 0, Color(1, 0, 0.1f, 1),
         Vec3(25, 60, 0.7f), Vec3(30, 5, 0.1f)},
        {"clamped start moves the end", true, 0, 0, 0, noColor, 30, Color(0.4f, 0.2f, 0.1f, 1),
         Vec3(30, 70, 0.2f), Vec3(30, 5, 0.1f)},
        {"no clamp without effects", false, 0, 0, 0, noColor, 30, Color(0.4f, 0.2f, 0.1f, 1), Vec3(20, 60, 0),
         Vec3(30, 5, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mAmbiance->EnableEnvironmentEffects(c.effects);
        mAmbiance->SetWeatherAdjustments(c.darkness, c.densityOffset, c.startOffset, c.colorOffset);
        mAmbiance->SetDepthFogClamp(c.clamp);
        At(west, 31.75f, 32);
        test::ExpectNear(mAmbiance->GetFogColor(kOut), c.fog, "fog colour");
        test::ExpectNear(mAmbiance->GetDepthFog(kOut), c.depth, "depth fog");
        test::ExpectNear(mAmbiance->GetHeightFog(kOut), c.height, "height fog");
        AmbianceManager::EnvironmentData& env = mAmbiance->GetEnvironmentData(kOut);
        test::ExpectNear(env.lightModifier, Color(0.75f, 0.75f, 0.75f, 1), "light modifier");
        test::ExpectNear(env.skyModifier, Color(0.6f, 0.7f, 0.8f, 1), "sky modifier");
        test::ExpectNear(env.groundModifier, Color(1, 0.5f, 0.5f, 1), "ground modifier");
        // The indoor environment is left as it was.
        EXPECT_EQ(mAmbiance->GetDepthFog(kIn), Vec3());
    }

    // The graphics engine's fog switch and some density make fog.
    GraphicsEngine* graphics = mEngine.GetGraphicsEngine();
    ASSERT_NE(graphics, nullptr);
    mAmbiance->SetWeatherAdjustments(0, 0, 0, noColor);
    mAmbiance->EnableEnvironmentEffects(true);
    At(west, 31.75f, 32);
    graphics->EnableFog(true);
    EXPECT_TRUE(mAmbiance->GetIsFogEnabled(kOut));
    EXPECT_FALSE(mAmbiance->GetIsFogEnabled(kIn));
    graphics->EnableFog(false);
    EXPECT_FALSE(mAmbiance->GetIsFogEnabled(kOut));
}

TEST_F(AmbianceWorld, IndoorLightingNightLightBloomAndAdjustmentFollowTheirSectors)
{
    // Bloom and adjustment cover the cave: the increments push the bloom (0.5, 2, 0.25) to
    // (1.2, 5, -0.75), clamped to (1, 4, 0); the adjustment (0.5, -2, 0.1, 0.5, 2, 0.3) clamps too.
    mAmbiance->IncrementBloomParams(0.7f, 3.0f, -1.0f);
    At(cave, 8, 8);
    test::ExpectNear(mAmbiance->GetBloomParameters(kIn), Vec3(1, 4, 0), "bloom");
    const float adjusted[6] = {0.5f, -1, 0.1f, 0.5f, 1, 0.3f};
    const AdjustmentParams neutral;
    for (const bool effects : {true, false})
    {
        mAmbiance->EnableEnvironmentEffects(effects);
        const AdjustmentParams adjustment = mAmbiance->GetAdjustmentParameters(kIn);
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_NEAR(adjustment.values[i], effects ? adjusted[i] : neutral.values[i], 1e-6f) << i;
        }
    }
    EXPECT_EQ(mAmbiance->GetBloomParameters(kIn), Vec3()) << "no bloom without effects";

    struct Case
    {
        const char* what;
        bool effects;
        float darkness;
        float angle;
        Color light;
        Color sky;
        Color ground;
        Vec3 direction;
        float nightLight;
    };
    // The cave's whole grid lies in the lighting window; the lamp's constant light covers half of
    // it, the other half keeps the indoor white ambient. Night light under darkness 0.3:
    // ((0.319 x 0.5) + 0.15 - 0.3) x 10 = 0.095 of the way to dark.
    const Case lamp[] = {
        {"half lamp", true, 0, 0, Color(0.4f, 0.3f, 0.2f, 1), Color(0.6f, 0.6f, 0.6f, 1),
         Color(0.7f, 0.7f, 0.7f, 1), Vec3(0, 0, 1), 0},
        {"half lamp, darkened", true, 0.3f, 0, Color(0.4f, 0.3f, 0.2f, 1), Color(0.3f, 0.3f, 0.3f, 1),
         Color(0.4f, 0.4f, 0.4f, 1), Vec3(0, 0, 1), 0.905f},
        {"half lamp, turned a quarter", true, 0, 90, Color(0.4f, 0.3f, 0.2f, 1), Color(0.6f, 0.6f, 0.6f, 1),
         Color(0.7f, 0.7f, 0.7f, 1), Vec3(1, 0, 0), 0},
        {"effects off: no sectors", false, 0, 0, Color(0, 0, 0, 1), Color(1, 1, 1, 1), Color(1, 1, 1, 1),
         Vec3(0, -1, 0), 0},
    };
    // Without a record the light is black and falls straight down; the ambient is white.
    const Case dark[] = {
        {"no lamp", true, 0, 0, Color(0, 0, 0, 1), Color(1, 1, 1, 1), Color(1, 1, 1, 1), Vec3(0, -1, 0), 0},
        {"no lamp, darkened", true, 0.3f, 0, Color(0, 0, 0, 1), Color(0.7f, 0.7f, 0.7f, 1),
         Color(0.7f, 0.7f, 0.7f, 1), Vec3(0, -1, 0), 0.5f},
    };
    const auto run = [this](const Case& c)
    {
        SCOPED_TRACE(c.what);
        mAmbiance->EnableEnvironmentEffects(c.effects);
        mAmbiance->SetWeatherAdjustments(c.darkness, 0, 0, Color(0, 0, 0, 1));
        mAmbiance->SetLightingTransformAngle(c.angle);
        At(cave, 8, 8);
        test::ExpectNear(mAmbiance->GetLightColor(kIn), c.light, "light");
        test::ExpectNear(mAmbiance->GetSkyAmbientColor(kIn), c.sky, "sky");
        test::ExpectNear(mAmbiance->GetGroundAmbientColor(kIn), c.ground, "ground");
        test::ExpectNear(mAmbiance->GetLightDirection(kIn), c.direction, "direction");
        EXPECT_NEAR(mAmbiance->GetNightLightScale(kIn), c.nightLight, 1e-4f);
        // The outdoor environment is left as it was.
        EXPECT_EQ(mAmbiance->GetLightDirection(kOut), Vec3(0, -1, 1));
    };
    std::for_each(std::begin(lamp), std::end(lamp), run);
    // Over the lamp goes a value whose id names no day-night record.
    Paint(cave, kSectorDayNightCycle, corner, 0, 7);
    std::for_each(std::begin(dark), std::end(dark), run);
}

TEST_F(AmbianceWorld, DebugStatisticsListTheEnvironmentAndDrawTheLight)
{
    mAmbiance->SetDebug(true);
    mAmbiance->SetTime(12.0f);
    At(west, 10, 10);
    std::vector<std::string> lines;
    for (const StatisticsDisplay::Line& line : mEngine.GetStatisticsDisplay()->GetLines())
    {
        lines.push_back(line.text);
    }
    const AmbianceManager::EnvironmentData& env = mAmbiance->GetEnvironmentData(kOut);
    char direction[96];
    std::snprintf(direction, sizeof direction, "Light Direction: %.2f, %.2f, %.2f",
                  double(env.lightDirection.x), double(env.lightDirection.y), double(env.lightDirection.z));
    const std::vector<std::string> expected = {
        "Time: 12.00 (DAY)",
        "Weather Related Darkness: 0.00",
        "Shadow Intensity: 1.00",
        "Outdoor Environment ---",
        direction,
        "Light Modifier: 0.50, 0.50, 0.50, 1.00",
    };
    ASSERT_GE(lines.size(), 15u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(lines[i], expected[i]) << i;
    }
    EXPECT_EQ(lines[5].rfind("Light Color: ", 0), 0u);
    EXPECT_EQ(lines[6], expected[5]);
    const std::vector<std::string> tail = {"Area Music: records/music/a.dbr",
                                           "Area Ambiance: records/ambient/field.dbr", "Event Music: "};
    EXPECT_EQ(lines[11].rfind("Nightlight Scale: ", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 12, lines.begin() + 15), tail);

    // The light drawn from the target along ten times its direction, and a cone back at it, yellow by day.
    const DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    ASSERT_EQ(debug->GetQueuedLines().size(), 1u);
    const DebugRenderManager::Line& line = debug->GetQueuedLines()[0];
    EXPECT_EQ(line.region, west);
    test::ExpectNear(line.to, Vec3(10, 0, 10) + env.lightDirection * 10.0f, "line end");
    EXPECT_EQ(line.color, Color(1, 1, 0, 1));
    ASSERT_EQ(debug->GetQueuedCones().size(), 1u);
    const DebugRenderManager::Cone& cone = debug->GetQueuedCones()[0];
    test::ExpectNear(cone.base, Vec3(10, 0, 10) + env.lightDirection, "cone base");
    test::ExpectNear(cone.direction, -env.lightDirection, "cone direction");
    EXPECT_EQ(cone.length, 1.0f);
    EXPECT_EQ(cone.radius, 0.25f);
}

} // namespace
