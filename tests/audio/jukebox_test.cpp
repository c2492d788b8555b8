#include "audio/ambiancemanager.h"
#include "audio/ambientsession.h"
#include "audio/jukebox.h"
#include "audio/musicsession.h"
#include "engine/core/random.h"
#include "fixtures/entitykit.h"
#include "io/basictextparser.h"
#include "io/loadtable.h"
#include "lib/databasewriter.h"
#include "soundtestkit.h"
#include "world/region.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

using namespace GAME;
using namespace GAME::test;

namespace
{

// Sounds of distinct lengths, so the module's "LoadData <size>" names the file behind a serial.
const char* const kFiles[] = {"music/a1.wav",    "music/a2.wav",    "music/a3.wav",      "music/b1.wav",
                              "music/event.wav", "music/intro.wav", "music/loop.wav",    "music/won.wav",
                              "music/lost.wav",  "ambient/day.wav", "ambient/night.wav", "ambient/bird.wav",
                              "ambient/owl.wav"};
constexpr float kStopped = -1.0f;
// Faded to nothing, or stopped.
constexpr float kSilent = -2.0f;

// Follows the module's call log: each file's latest sound and the volume it was last given.
class VolumeLog
{
public:
    explicit VolumeLog(const std::map<unsigned, std::string>& fileBySize) : mFileBySize(fileBySize) {}

    void Read(const std::vector<std::string>& calls)
    {
        for (const std::string& call : calls)
        {
            int serial = 0;
            unsigned size = 0;
            float volume = 0.0f;
            if (std::sscanf(call.c_str(), "#%d LoadData %u", &serial, &size) == 2)
            {
                auto found = mFileBySize.find(size);
                if (found != mFileBySize.end())
                {
                    mSerials[found->second] = serial;
                    played.push_back(found->second);
                    mVolumes[found->second] = kStopped;
                }
            }
            else if (std::sscanf(call.c_str(), "#%d SetVolume %f", &serial, &volume) == 2)
            {
                Set(serial, volume);
            }
            else if (std::sscanf(call.c_str(), "#%d Stop", &serial) == 1 &&
                     call.find("Stop") != std::string::npos)
            {
                Set(serial, kStopped);
            }
        }
    }
    // Every file in the order its sounds were made.
    std::vector<std::string> played;

    void Clear()
    {
        played.clear();
        mSerials.clear();
        mVolumes.clear();
    }
    // The file's volume; kStopped when it never played or was stopped. Fades end silent, not stopped.
    float Volume(const std::string& file) const
    {
        auto found = mVolumes.find(file);
        return found != mVolumes.end() ? found->second : kStopped;
    }

private:
    void Set(int serial, float volume)
    {
        for (const auto& [file, latest] : mSerials)
        {
            if (latest == serial)
            {
                mVolumes[file] = volume;
            }
        }
    }

    const std::map<unsigned, std::string>& mFileBySize;
    std::map<std::string, int> mSerials;
    std::map<std::string, float> mVolumes;
};

class JukeboxTest : public ::testing::Test
{
public:
    JukeboxTest() : mSound(mKit.Start())
    {
        int frames = 3000;
        for (const char* file : kFiles)
        {
            const std::string image = BuildWav(MakeTone(frames, 1, 22050, 440.0, 1000), 22050, 1);
            mKit.Files().WriteFile(file, image);
            mFileBySize[unsigned(image.size())] = file;
            frames += 10;
        }
        mWriter.AddTextRecord(
            "records/music/a.dbr",
            "Class,MusicSession,tracks,music/a1.wav;music/a2.wav;music/a3.wav,randomize,false,");
        mWriter.AddTextRecord("records/music/b.dbr", "Class,MusicSession,tracks,music/b1.wav,");
        mWriter.AddTextRecord("records/music/random.dbr", "Class,MusicSession,tracks,music/b1.wav,");
        mWriter.AddTextRecord(
            "records/music/event.dbr",
            "Class,EventMusicSession,eventMusicName,music/event.wav,volume,0.6,randomMusicPak,"
            "records/music/b.dbr,delayTime,2,AmbientFadeTime,1.5,");
        mWriter.AddTextRecord("records/music/plainevent.dbr",
                              "Class,EventMusicSession,eventMusicName,music/event.wav,volume,0.5,");
        mWriter.AddTextRecord("records/music/boss.dbr",
                              "Class,BossMusicSession,IntroMusic,music/intro.wav,LoopMusic,music/loop.wav,"
                              "BossDeathMusic,music/won.wav,PlayerDeathMusic,music/lost.wav,IntroVolume,0.9,"
                              "LoopingVolume,0.8,BossDeathVolume,0.7,PlayerDeathVolume,0.6,EndXFadeMS,500,"
                              "LeaveFadeMS,200,TrackDeathSpawners,true,");
        mWriter.AddTextRecord(
            "records/ambient/field.dbr",
            "Class,AmbientSession,enableNightSounds,true,ambientLoop,ambient/day.wav,"
            "ambientLoopVolume,0.5,nightAmbientLoop,ambient/night.wav,nightAmbientLoopVolume,"
            "0.4,moderateSound1,ambient/bird.wav,moderateVolume,0.3,moderateMinTime,5,"
            "moderateMaxTime,5,force2dModerate1,true,nightUniqueSound1,ambient/owl.wav,"
            "nightUniqueVolume,0.2,");
        // Waits longer than an int of milliseconds holds, and a range from the least int to the
        // greatest.
        mWriter.AddTextRecord("records/ambient/ages.dbr",
                              "Class,AmbientSession,ambientLoop,ambient/day.wav,ambientLoopVolume,0.5,"
                              "moderateSound1,ambient/bird.wav,moderateVolume,0.3,moderateMinTime,3000000,"
                              "moderateMaxTime,3000000,");
        mWriter.AddTextRecord(
            "records/ambient/reaches.dbr",
            "Class,AmbientSession,ambientLoop,ambient/day.wav,ambientLoopVolume,0.5,"
            "moderateSound1,ambient/bird.wav,moderateVolume,0.3,moderateMinTime,-2147483648,"
            "moderateMaxTime,2147483647,");
        mWriter.AddTextRecord("records/ambient/dayonly.dbr",
                              "Class,AmbientSession,ambientLoop,ambient/day.wav,ambientLoopVolume,0.5,"
                              "nightAmbientLoop,ambient/night.wav,");
        mWorld = std::make_unique<EntityWorld>(mWriter);
        gEngine->SetAmbianceManager(&mAmbiance);
        mSound.SetEarsPosition(WorldVec3(&mRegion, Vec3()));
        SRand(1);
    }
    ~JukeboxTest() override
    {
        Singleton<Jukebox>::Destroy();
        mWorld->Flush();
        gEngine->SetAmbianceManager(nullptr);
    }

    Jukebox& Box() { return *Singleton<Jukebox>::Get(); }

    // One 100 ms frame as the engine runs it: sound manager, jukebox, then the frame's deletions.
    void Frame()
    {
        mSound.Update(100, nullptr);
        Box().Update(100);
        mWorld->Flush();
        mLog.Read(mKit.TakeCalls());
    }

    struct Action
    {
        int atMs;
        std::function<void(JukeboxTest&)> run;
    };
    struct Check
    {
        int atMs;
        const char* file;
        float volume;
    };
    // Runs frames until the last check; actions run before the frame that starts at their time,
    // checks read the log after the frame that ends at theirs.
    struct Timeline
    {
        const char* name;
        std::vector<Action> actions;
        std::vector<Check> checks;
    };
    // Each timeline starts from a silent jukebox.
    void RunTimelines(const std::vector<Timeline>& timelines)
    {
        for (const Timeline& timeline : timelines)
        {
            RunTimeline(timeline.name, timeline.actions, timeline.checks);
            Box().Clean();
            Box().SetTrackedBossesDead(false);
            Box().SetTrackedPlayerDead(false);
            mAmbiance.SetIsDay(true);
            for (int i = 0; i < 40; ++i)
            {
                Frame();
            }
            mLog.Clear();
        }
    }
    void RunTimeline(const char* name, const std::vector<Action>& actions, const std::vector<Check>& checks)
    {
        int end = 0;
        for (const Check& check : checks)
        {
            end = std::max(end, check.atMs);
        }
        for (int t = 0; t < end;)
        {
            for (const Action& action : actions)
            {
                if (action.atMs == t)
                {
                    action.run(*this);
                }
            }
            Frame();
            t += 100;
            for (const Check& check : checks)
            {
                if (check.atMs == t)
                {
                    const float volume = mLog.Volume(check.file);
                    if (check.volume == kSilent)
                    {
                        EXPECT_LT(volume, 0.0015f) << name << ": " << check.file << " at " << t << " ms";
                        continue;
                    }
                    EXPECT_NEAR(volume, check.volume, 0.0015)
                        << name << ": " << check.file << " at " << t << " ms";
                }
            }
        }
    }

    SoundKit mKit;
    SoundManager& mSound;
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mWorld;
    AmbianceManager mAmbiance;
    Region mRegion{ABBox(Vec3(), Vec3(1000, 1000, 1000))};
    std::map<unsigned, std::string> mFileBySize;
    VolumeLog mLog{mFileBySize};
};

std::function<void(JukeboxTest&)> Music(const char* record)
{
    return [record](JukeboxTest& test) { test.Box().LoadMusicPlaylist(record); };
}

std::function<void(JukeboxTest&)> FinishAll()
{
    return [](JukeboxTest& test) { test.mKit.Control().finishAll = true; };
}

TEST_F(JukeboxTest, MusicTimelinesFollowTheCountdownsAndCrossFades)
{
    const std::vector<Timeline> timelines = {
        // Nothing played before: one update of countdown, the fade-in starts, and the first track
        // starts at the session's first 250 ms tick, at the level reached by then.
        {"first playlist",
         {{0, Music("records/music/a.dbr")}},
         {{300, "music/a1.wav", kStopped},
          {400, "music/a1.wav", 0.1f},
          {1600, "music/a1.wav", 0.5f},
          {3100, "music/a1.wav", 1.0f},
          {5000, "music/a1.wav", 1.0f}}},
        // A change waits the 5000 ms switch delay, then fades one out while the other fades in.
        {"switch",
         {{0, Music("records/music/a.dbr")}, {4000, Music("records/music/b.dbr")}},
         {{9000, "music/a1.wav", 1.0f},
          {9000, "music/b1.wav", kStopped},
          {9300, "music/b1.wav", 0.1f},
          {9300, "music/a1.wav", 0.9f},
          {10500, "music/a1.wav", 0.5f},
          {12000, "music/a1.wav", 0.0f},
          {12000, "music/b1.wav", 1.0f}}},
        // An empty name fades the playlist out and leaves nothing.
        {"ending",
         {{0, Music("records/music/a.dbr")}, {4000, Music("")}},
         {{9000, "music/a1.wav", 1.0f}, {10500, "music/a1.wav", 0.5f}, {12000, "music/a1.wav", 0.0f}}},
        // Loading the playlist that plays cancels the pending change.
        {"reload cancels",
         {{0, Music("records/music/a.dbr")},
          {4000, Music("records/music/b.dbr")},
          {5000, Music("records/music/a.dbr")}},
         {{12000, "music/a1.wav", 1.0f}, {12000, "music/b1.wav", kStopped}}},
        // A record of another class is refused and the current playlist plays on.
        {"wrong class",
         {{0, Music("records/music/a.dbr")}, {4000, Music("records/ambient/field.dbr")}},
         {{12000, "music/a1.wav", 1.0f}}},
        // A sequential playlist moves to its next track once the current one has played out.
        {"next track",
         {{0, Music("records/music/a.dbr")}, {4000, FinishAll()}},
         {{4000, "music/a2.wav", kStopped}, {4300, "music/a2.wav", 1.0f}}},
    };
    RunTimelines(timelines);
}

std::function<void(JukeboxTest&)> Do(std::function<void(JukeboxTest&)> action)
{
    return action;
}

TEST_F(JukeboxTest, EventBossAndAmbientTimelines)
{
    const std::vector<Timeline> timelines = {
        // Event music stops the playlist; once it has played out, its own playlist follows.
        {"event into its playlist",
         {{0, Music("records/music/a.dbr")},
          {4000, Do([](JukeboxTest& t) { t.Box().PlayEventMusic("records/music/event.dbr"); })},
          {6000, FinishAll()}},
         {{4100, "music/event.wav", 0.6f},
          {5900, "music/a1.wav", kSilent},
          {6400, "music/b1.wav", kStopped},
          {6500, "music/b1.wav", 0.1f},
          {9400, "music/b1.wav", 1.0f}}},
        // Without a playlist of its own, the ended event asks the area for its music again.
        {"event without playlist",
         {{0, Do(
                  [](JukeboxTest& t)
                  {
                      t.mAmbiance.SetAreaMusic("records/music/a.dbr");
                      t.Box().PlayEventMusic("records/music/plainevent.dbr");
                  })},
          {1000, FinishAll()},
          {1500, Do(
                     [](JukeboxTest& t)
                     {
                         EXPECT_EQ(t.Box().GetEventMusic(), nullptr);
                         EXPECT_EQ(t.mAmbiance.GetAreaMusic(), "");
                     })}},
         {{100, "music/event.wav", 0.5f}, {1600, "music/a1.wav", kStopped}}},
        // Boss music: intro, then the loop, then the outcome (bosses dead wins over player dead),
        // the replaced piece fading over "EndXFadeMS"; the ended outcome hands back to the area.
        {"boss fight",
         {{0, Do(
                  [](JukeboxTest& t)
                  {
                      t.mAmbiance.SetAreaMusic("records/music/a.dbr");
                      t.Box().PlayBossMusic("records/music/boss.dbr");
                      EXPECT_TRUE(t.Box().TrackBossDeathSpawner());
                      EXPECT_FALSE(t.Box().ShouldPlayMusic());
                  })},
          {1000, FinishAll()},
          {2000, Do(
                     [](JukeboxTest& t)
                     {
                         t.Box().SetTrackedBossesDead(true);
                         t.Box().SetTrackedPlayerDead(true);
                     })},
          {3000, FinishAll()},
          {3500, Do(
                     [](JukeboxTest& t)
                     {
                         EXPECT_FALSE(t.Box().IsPlayingBossMusic());
                         EXPECT_EQ(t.mAmbiance.GetAreaMusic(), "");
                     })}},
         {{100, "music/intro.wav", 0.9f},
          {1000, "music/loop.wav", kStopped},
          {1200, "music/loop.wav", 0.8f},
          {2100, "music/won.wav", 0.7f},
          {2300, "music/loop.wav", 0.48f},
          {2700, "music/loop.wav", kStopped},
          {3000, "music/lost.wav", kStopped}}},
        // A boss session left early fades over at least 1000 ms ("LeaveFadeMS" 200), from the end of
        // the frame that destroyed it.
        {"boss leave fade",
         {{0, Do([](JukeboxTest& t) { t.Box().PlayBossMusic("records/music/boss.dbr"); })},
          {1000, Do([](JukeboxTest& t) { t.Box().StopBossMusic(); })}},
         {{1000, "music/intro.wav", 0.9f},
          {1600, "music/intro.wav", 0.45f},
          {2000, "music/intro.wav", 0.09f},
          {2100, "music/intro.wav", kSilent}}},
        // Boss music suspends event music, which comes back at its volume when the fight ends.
        {"boss over event",
         {{0, Do([](JukeboxTest& t) { t.Box().PlayEventMusic("records/music/event.dbr"); })},
          {1000, Do([](JukeboxTest& t) { t.Box().PlayBossMusic("records/music/boss.dbr"); })},
          {2500, Do([](JukeboxTest& t) { t.Box().StopBossMusic(); })}},
         {{1000, "music/event.wav", 0.6f}, {2500, "music/event.wav", 0.3f}, {2600, "music/event.wav", 0.6f}}},
        // The ambient loop fades in; nightfall reloads the playlist once the 10000 ms day/night
        // delay has run, and after the 1000 ms switch delay the night loop takes over.
        {"day and night",
         {{0, Do([](JukeboxTest& t) { t.Box().LoadAmbientPlaylist("records/ambient/field.dbr", false); })},
          {5000, Do([](JukeboxTest& t) { t.mAmbiance.SetIsDay(false); })}},
         {{4000, "ambient/day.wav", 0.5f},
          {11200, "ambient/day.wav", 0.5f},
          {11200, "ambient/night.wav", kStopped},
          {16000, "ambient/night.wav", 0.4f},
          {16000, "ambient/day.wav", kStopped}}},
        // An empty ambient name fades the soundscape out after the switch delay.
        {"ambient ending",
         {{0, Do([](JukeboxTest& t) { t.Box().LoadAmbientPlaylist("records/ambient/dayonly.dbr", false); })},
          {4000, Do([](JukeboxTest& t) { t.Box().LoadAmbientPlaylist("", false); })},
          {8000, Do([](JukeboxTest& t) { EXPECT_EQ(t.Box().GetCurrentAmbient(), nullptr); })}},
         {{5000, "ambient/day.wav", 0.5f}, {9100, "ambient/day.wav", kSilent}}},
    };
    RunTimelines(timelines);
}

TEST_F(JukeboxTest, SessionsPickTracksAndAmbientSoundsInTurn)
{
    struct Case
    {
        const char* name;
        std::function<void(JukeboxTest&)> start;
        int ms;
        // Every sound played out at these times.
        std::vector<int> finishes;
        std::vector<std::string> played;
    };
    const Case cases[] = {
        // Tracks that end during the fade-in are started again by the rising level, so these end
        // after it. Sequential order wraps; a randomized playlist of one track replays it.
        {"sequential",
         Music("records/music/a.dbr"),
         7000,
         {4000, 5000, 6000},
         {"music/a1.wav", "music/a2.wav", "music/a3.wav", "music/a1.wav"}},
        {"random of one", Music("records/music/random.dbr"), 5000, {4000}, {"music/b1.wav", "music/b1.wav"}},
        // The loop starts at the first tick; a sound with 5 s for minimum and maximum waits
        // 5000 ms of ticks (17 ticks of 300 ms) before it plays, and as long again after it ends.
        {"ambient waits",
         Do([](JukeboxTest& t) { t.Box().LoadAmbientPlaylist("records/ambient/field.dbr", false); }),
         5500,
         {},
         {"ambient/day.wav", "ambient/bird.wav"}},
        {"ambient before",
         Do([](JukeboxTest& t) { t.Box().LoadAmbientPlaylist("records/ambient/field.dbr", false); }),
         5400,
         {},
         {"ambient/day.wav"}},
        // A wait past 24 days is held there; one below zero is no wait.
        {"ambient ages",
         Do([](JukeboxTest& t) { t.Box().LoadAmbientPlaylist("records/ambient/ages.dbr", false); }),
         10000,
         {},
         {"ambient/day.wav"}},
        {"ambient reaches",
         Do([](JukeboxTest& t) { t.Box().LoadAmbientPlaylist("records/ambient/reaches.dbr", false); }),
         1000,
         {},
         {"ambient/day.wav", "ambient/bird.wav"}},
        // Night without night sounds reads the day keys.
        {"night without night sounds",
         Do(
             [](JukeboxTest& t)
             {
                 t.mAmbiance.SetIsDay(false);
                 t.Box().LoadAmbientPlaylist("records/ambient/dayonly.dbr", false);
             }),
         1000,
         {},
         {"ambient/day.wav"}},
        {"night sounds",
         Do(
             [](JukeboxTest& t)
             {
                 t.mAmbiance.SetIsDay(false);
                 t.Box().LoadAmbientPlaylist("records/ambient/field.dbr", false);
             }),
         1000,
         {},
         {"ambient/night.wav", "ambient/owl.wav"}},
    };
    for (const Case& c : cases)
    {
        c.start(*this);
        for (int t = 0; t < c.ms; t += 100)
        {
            if (std::find(c.finishes.begin(), c.finishes.end(), t) != c.finishes.end())
            {
                mKit.Control().finishAll = true;
            }
            Frame();
        }
        EXPECT_EQ(mLog.played, c.played) << c.name;
        if (AmbientSession* ambient = Box().GetCurrentAmbient())
        {
            EXPECT_EQ(ambient->GetIsDay(), mAmbiance.GetIsDay()) << c.name;
        }
        Box().Clean();
        mAmbiance.SetIsDay(true);
        for (int i = 0; i < 40; ++i)
        {
            Frame();
        }
        mLog.Clear();
    }
}

TEST_F(JukeboxTest, EventTimesPastAnIntOfMillisecondsAreHeldThere)
{
    const struct
    {
        const char* keys;
        int delay;
        int fade;
    } cases[] = {
        {"delayTime,2,AmbientFadeTime,1.5,", 2000, 1500},
        {"delayTime,3000000,AmbientFadeTime,3000000.0,", 2000000000, 2000000000},
        {"delayTime,-2147483648,AmbientFadeTime,-1e30,", -2000000000, -2000000000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keys);
        const std::string text = std::string("Class,EventMusicSession,") + c.keys;
        BasicTextParser<char> parser(text.data(), uint32_t(text.size()));
        LoadTable table;
        table.Deserialize(parser);
        EventMusicSession session;
        session.Load(table);
        EXPECT_EQ(session.GetDelayMs(), c.delay);
        EXPECT_EQ(session.GetAmbientFadeMs(), c.fade);
        // The delay counts down while nothing plays, and stops at the int's end.
        session.Update(1000);
        EXPECT_EQ(session.GetDelayMs(), c.delay - 1000);
        session.Update(INT32_MAX);
        session.Update(INT32_MAX);
        EXPECT_EQ(session.GetDelayMs(), INT32_MIN);
    }
}

TEST_F(JukeboxTest, FailedLoadsAreLoggedAndKeepWhatPlays)
{
    Box().LoadMusicPlaylist("records/music/a.dbr");
    for (int i = 0; i < 40; ++i)
    {
        Frame();
    }
    mKit.Files().TakeLogLines();
    Box().LoadMusicPlaylist("records/ambient/field.dbr");
    Box().LoadAmbientPlaylist("records/music/missing.dbr", false);
    Box().PlayEventMusic("records/music/a.dbr");
    Box().PlayBossMusic("records/music/b.dbr");
    const std::vector<std::string> expected = {
        "1 Attempt to CreateObjectFromFile 'records/ambient/field.dbr', requested class MusicSession, object "
        "was "
        "class AmbientSession",
        "1 Jukebox: Couldn't load music playlist 'records/ambient/field.dbr'",
        "1 Jukebox: Couldn't load ambient playlist 'records/music/missing.dbr'",
    };
    const std::vector<std::string> lines = mKit.Files().TakeLogLines();
    for (const std::string& line : expected)
    {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "1 Jukebox: Couldn't play event music 'records/music/a.dbr'"),
        lines.end());
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "1 Jukebox: Couldn't play boss music 'records/music/b.dbr'"),
        lines.end());
    for (int i = 0; i < 80; ++i)
    {
        Frame();
    }
    ASSERT_NE(Box().GetCurrentMusic(), nullptr);
    EXPECT_EQ(Box().GetCurrentMusic()->GetRecordName(), "records/music/a.dbr");
    EXPECT_NEAR(mLog.Volume("music/a1.wav"), 1.0f, 0.0015);
}

} // namespace
