// The sound manager's diagnostics on an engine started with the window stand-in and the mixer
// module: the statistics page as the statistics display keeps it, what the page draws on the
// debug renderer, the slot list and the log dump.
#include "audio/soundmanager.h"
#include "engine/core/singleton.h"
#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "lib/vorbiswriter.h"
#include "lib/wavwriter.h"
#include "ui/debugrendermanager.h"
#include "ui/statisticsdisplay.h"
#include "ui/winwindow.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

// The page's rule line is exactly 78 dashes, compared as text.
const std::string kSeparator(78, '-');

// Runs a real engine over a scratch folder with two named regions, the hall lying 50 along x from
// the cellar, so that page, drawing and dump can be checked with positions in either region.
class SoundStatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"sound/hit.wav", "sound/hum.wav", "sound/beep.wav"})
        {
            // 441 frames at 44100 Hz last 10 ms, so the sounds would end within a frame if the
            // clock ran.
            Write(name, BuildWav(MakeTone(441, 1, 44100, 440.0, 1000), 44100, 1));
        }
        Write("music/theme.ogg", BuildVorbis(MakeTone(4410, 2, 44100, 441.0, 1000), 44100, 2));
        // The folder is made a source before the engine starts, so the engine and its sound
        // manager find the files there.
        mFileSystem.AddSource(FileSystem::kPartitionMain, mFolder.Path(), nullptr, false, false, false);
        mEngine.SetLogPath(mFolder.Path() + "/game");
        mEngine.SetBaseUserPath(mFolder.Path());
        ASSERT_TRUE(mWindow.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
        mEngine.Initialize(&mWindow, test::HeadlessSettings(), false, &mFileSystem, std::string(), false,
                           true, "soundmixer", false, false);
        mSound = mEngine.GetSoundManager();
        ASSERT_NE(mSound, nullptr);
        ASSERT_TRUE(mSound->IsInitialized());
        ASSERT_NE(mEngine.GetStatisticsDisplay(), nullptr);
        for (Options::FloatName name :
             {Options::kMasterVolume, Options::kMusicVolume, Options::kEffectsVolume, Options::kAmbientVolume,
              Options::kDialogVolume, Options::kVoiceVolume})
        {
            // With each volume option at 1, a sound that is neither faded nor paused is heard at
            // its own volume, and v and av on the page agree.
            mEngine.GetOptions()->SetFloat(name, 1.0f);
        }
        mSound->Update(0, nullptr);
        mCellar.SetName("Cellar");
        mHall.SetName("Hall");
        // A point at x 40 in the hall is therefore at world x 90.
        mHall.SetOffsetFromWorld(IntVec3(50, 0, 0));
    }
    // Shuts the engine down while the window, file system and regions it was used with still
    // exist; they are members and are destroyed only after this.
    void TearDown() override { mEngine.Shutdown(); }

    // Creates the folders on the way, as an ofstream would not open a file in a missing one.
    void Write(const char* name, const std::string& bytes)
    {
        const std::filesystem::path path = std::filesystem::path(mFolder.Path()) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Loads and plays one file, 2-D by default at no position. It uses EXPECT and not ASSERT
    // because a fatal assertion cannot be used in a function that returns a value.
    SoundDescriptor Play(const char* file, bool threeD, bool loop, const WorldVec3& position = WorldVec3())
    {
        SoundDescriptor descriptor;
        EXPECT_TRUE(mSound->Load(file, descriptor));
        descriptor.loop = loop;
        descriptor.position = position;
        EXPECT_TRUE(threeD ? mSound->Play3D(descriptor, true) : mSound->Play2D(descriptor, true)) << file;
        return descriptor;
    }

    // The statistics text of one sound update.
    std::vector<std::string> Page()
    {
        // Display and draw queue are emptied first, so that what is found afterwards comes from
        // this one update. The queue is left filled for the caller to inspect.
        mEngine.GetStatisticsDisplay()->Clear();
        Singleton<DebugRenderManager>::Get()->ClearQueue();
        mSound->Update(16, nullptr);
        std::vector<std::string> lines;
        for (const StatisticsDisplay::Line& line : mEngine.GetStatisticsDisplay()->GetLines())
        {
            lines.push_back(line.text);
        }
        return lines;
    }

    // The mixer plays sounds out against the clock: held, the page's short sounds stay in it.
    test::TestClock mClock;
    // Declared before the engine and so destroyed after it, which keeps the folder there as long
    // as the engine is.
    test::ScratchFolder mFolder{"soundstats"};
    test::CapturingEngine mEngine;
    FileSystem mFileSystem;
    WinWindow mWindow;
    SoundManager* mSound = nullptr;
    Region mCellar{ABBox(Vec3(), Vec3(100, 100, 100))};
    Region mHall{ABBox(Vec3(), Vec3(100, 100, 100))};
};

// Plays are numbered from 1 in the order made here: hum 1, beep 2, the 3-D hit 3, theme 4 and the
// 2-D hit 5. The page shows these numbers, so changing the order changes the expected text.
TEST_F(SoundStatsTest, ThePageListsStreamsAndEffectsNearestFirstAndDrawsThem)
{
    mSound->SetEarsPosition(WorldVec3(&mCellar, Vec3(10, 0, 0)));
    // The first vector is shown as the ears' Y axis and the second as their Z axis.
    mSound->SetEarsOrientation(Vec3(0, 1, 0), Vec3(0, 0, 1));
    // A loop 80 away (world x 90) is faded by the distance check: (6400 - 5000) x 0.0004.
    Play("sound/hum.wav", true, true, WorldVec3(&mHall, Vec3(40, 0, 0)));
    Play("sound/beep.wav", false, true);
    // Only 3 from the ears, so it goes ahead of the hum although it started later.
    Play("sound/hit.wav", true, false, WorldVec3(&mCellar, Vec3(13, 0, 0)));
    Play("music/theme.ogg", false, false);
    Play("sound/hit.wav", false, false);
    const float samples[8] = {};
    // Does not take a slot: the page counts 5 used for the five plays and lists this stream on its
    // own at the end.
    mSound->PlayExternalStream(SoundManager::kExtStreamVideo, samples, 8, 2, 44100);
    mSound->EnableStats(true);

    // The 3-D sounds come first by distance, 3 at 3 away and 1 at 80, then the 2-D ones in play
    // order. The hum's f(0.56) leaves 0.80 x (1 - 0.56) = 0.352, shown as av(0.35), and [L] marks
    // loops.
    const std::vector<std::string> expected = {
        "0.0 MB used for sound data",
        "5 / 128 sound slots used",
        "ears @ 10.00, 0.00, 0.00",
        kSeparator,
        "Jukebox:",
        kSeparator,
        "Ears Pos: 10.000000, 0.000000, 0.000000",
        "Ears Z  : 0.000000, 0.000000, 1.000000",
        "Ears Y  : 0.000000, 1.000000, 0.000000",
        "",
        "Current Streams: 1",
        kSeparator,
        "4: music/theme.ogg (0m0s / 0m0s) (v0.80)",
        "",
        "Current Sound Effects: 4",
        kSeparator,
        "<3D> 3: sound/hit.wav v(0.80), av(0.80), r(44100)",
        "     Cellar 13.0, 0.0, 0.0",
        "<3D> 1: sound/hum.wav v(0.80), av(0.35), r(44100), f(0.56) [L]",
        "     Hall 40.0, 0.0, 0.0",
        " 2D  2: sound/beep.wav v(0.80), av(0.80), r(44100) [L]",
        " 2D  5: sound/hit.wav v(0.80), av(0.80), r(44100)",
        kSeparator,
        "1 external sound streams",
        // Eight samples taken as sixteen-bit ones.
        "Source 0, dt=0.00, 0/16 bytes played",
    };
    // This call also fills the debug queue that the checks below read.
    EXPECT_EQ(Page(), expected);

    // The listener in white: a ring and its facing and up; each 3-D sound as two rings and its
    // label, green when looping, blue otherwise, nearest first.
    const DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    const Color white(1, 1, 1, 1);
    const Color green(0, 1, 0, 1);
    const Color blue(0, 0, 1, 1);
    // One ring for the listener and two for each of the two 3-D sounds make five. Centres are in
    // the coordinates of their own region, so the hum is at 40 in the hall and not at 90.
    const struct
    {
        Region* region;
        Vec3 centre;
        float radius;
        Color color;
    } circles[] = {
        {&mCellar, Vec3(10, 0, 0), 0.25f, white}, {&mCellar, Vec3(13, 0, 0), 0.25f, blue},
        {&mCellar, Vec3(13, 0, 0), 5.5f, blue},   {&mHall, Vec3(40, 0, 0), 0.25f, green},
        {&mHall, Vec3(40, 0, 0), 5.5f, green},
    };
    // Fatal on a mismatch, because the loop indexes the queue by this table's size.
    ASSERT_EQ(debug->GetQueuedCircles().size(), std::size(circles));
    for (size_t i = 0; i < std::size(circles); ++i)
    {
        const DebugRenderManager::Circle& circle = debug->GetQueuedCircles()[i];
        EXPECT_EQ(circle.region, circles[i].region) << i;
        EXPECT_EQ(circle.centre, circles[i].centre) << i;
        EXPECT_EQ(circle.radius, circles[i].radius) << i;
        EXPECT_EQ(circle.color, circles[i].color) << i;
    }
    ASSERT_EQ(debug->GetQueuedLines().size(), 2u);
    // Both lines are one unit long from the ears at (10, 0, 0): the first along Z, the second
    // along Y.
    EXPECT_EQ(debug->GetQueuedLines()[0].to, Vec3(10, 0, 1));
    EXPECT_EQ(debug->GetQueuedLines()[1].to, Vec3(10, 1, 0));
    EXPECT_EQ(debug->GetQueuedLines()[1].color, white);
    ASSERT_EQ(debug->GetQueuedTexts().size(), 2u);
    EXPECT_EQ(debug->GetQueuedTexts()[0].text, "3 (13.000000, 0.000000, 0.000000)");
    // The label's text gives the world position, 40 + 50 = 90, while the text is placed in the
    // hall.
    EXPECT_EQ(debug->GetQueuedTexts()[1].text, "1 (90.000000, 0.000000, 0.000000)");
    EXPECT_EQ(debug->GetQueuedTexts()[1].region, &mHall);
    EXPECT_EQ(debug->GetQueuedTexts()[1].color, green);

    // Switched off, the page is gone.
    mSound->EnableStats(false);
    // Page clears the display before its update, so an empty result means that this update wrote
    // nothing.
    EXPECT_TRUE(Page().empty());
    mSound->StopAll();
    mSound->StopExternalStream(SoundManager::kExtStreamVideo);
}

// Sounds are started with the ears in the cellar and the ears then lose their region, so there is
// no distance left to sort by and no place to draw from.
TEST_F(SoundStatsTest, WithoutAListenerRegionNothingIsDrawnAndPausedSoundsAreSilent)
{
    mSound->SetEarsPosition(WorldVec3(&mCellar, Vec3(0, 0, 0)));
    Play("sound/hum.wav", true, false, WorldVec3(&mCellar, Vec3(50, 0, 0)));
    Play("sound/hit.wav", true, false, WorldVec3(&mCellar, Vec3(1, 0, 0)));
    mSound->SetEarsPosition(WorldVec3());
    mSound->Pause();
    mSound->EnableStats(true);
    mSound->EnableDebugging(true);

    const std::vector<std::string> page = Page();
    // Twenty lines: six up to the rule under the jukebox, three for the empty stream list, a
    // blank, two of effects heading, two for each of the two sounds, a rule, the external stream
    // count and the two slots.
    ASSERT_EQ(page.size(), 20u) << ::testing::PrintToString(page);
    EXPECT_EQ(page[2], "ears NULL");
    // No listener lines: the jukebox's heading is followed by the streams'.
    EXPECT_EQ(page[5], kSeparator);
    EXPECT_EQ(page[6], "");
    // In slot order, farthest first; heard at 0 while paused, their own volume kept.
    EXPECT_EQ(page[12], "<3D> 1: sound/hum.wav v(0.80), av(0.00), r(44100)");
    EXPECT_EQ(page[13], "     Cellar 50.0, 0.0, 0.0");
    EXPECT_EQ(page[14], "<3D> 2: sound/hit.wav v(0.80), av(0.00), r(44100)");
    // The slot list follows the page.
    EXPECT_EQ(page[17], "0 external sound streams");
    // The slot list counts from 0, so the sound numbered 1 on the page is in slot 0 here.
    EXPECT_EQ(page[18], "0 sound/hum.wav");
    EXPECT_EQ(page[19], "1 sound/hit.wav");
    const DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    // Statistics are on, yet nothing is queued while the ears have no region.
    EXPECT_TRUE(debug->GetQueuedCircles().empty());
    EXPECT_TRUE(debug->GetQueuedLines().empty());
    EXPECT_TRUE(debug->GetQueuedTexts().empty());
    mSound->UnPause();
    mSound->StopAll();
}

TEST_F(SoundStatsTest, TheDumpLogsStreamsAndEffectsWithWhereTheyPlay)
{
    mSound->SetEarsPosition(WorldVec3(&mCellar, Vec3(0, 0, 0)));
    SoundDescriptor theme = Play("music/theme.ogg", false, false);
    // World x is -40 + 50 = 10. Its square of 100 is below the 5000 at which fading starts, which
    // is why the dump gives a falloff of 0.
    Play("sound/hum.wav", true, true, WorldVec3(&mHall, Vec3(-40, 0, 0)));
    Play("sound/beep.wav", false, false);
    mSound->Update(16, nullptr);
    // The engine's own start-up loads may still be logging their misses from the loader thread.
    mEngine.GetResourceLoader()->WaitForIdle();
    // Drops what was logged so far, and has to come after the wait, or a late loader message could
    // land among the dump's lines.
    mEngine.Clear();
    mSound->Dump();

    std::vector<std::string> lines;
    for (const test::CapturingEngine::Record& record : mEngine.Records())
    {
        EXPECT_EQ(record.mPriority, kLogNormal);
        lines.push_back(record.mText);
    }
    // The stream gets one line and the 3-D sound a block with its region and distance details; the
    // 2-D beep, which has no place, gets only its name.
    const std::vector<std::string> expected = {
        "0.0 MB used for sound data",
        "",
        "Current Streams: 1",
        "1: music/theme.ogg (v0.80)",
        "",
        "Current Sound Effects: 2",
        "2:sound/hum.wav",
        "        -Playing in   : Hall",
        "        -Volume       : 0.800000",
        "        -Falloff Help : 0.000000",
        "        -DoDistanceCheck : 1",
        "3:sound/beep.wav",
    };
    EXPECT_EQ(lines, expected);
    mSound->StopAll();
}

} // namespace
} // namespace GAME
