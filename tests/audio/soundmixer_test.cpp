// The shipped mixer module: what it plays against the engine's clock, seen from a game's frames
// and from a test driving it by hand.
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "soundtestkit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace GAME;
using namespace GAME::test;

namespace
{

// A game that rings a bell of a tenth of a second every other frame for 2,000 frames of 16 ms,
// never touching the module: each bell ends once its length has passed, so the slots never fill
// and every bell plays.
TEST(SoundMixer, BellsStartedEveryOtherFrameEndOnTheClockAndNeverFillTheSlots)
{
    TestClock clock;
    ScratchFolder folder("soundmixer");
    const std::filesystem::path bell = std::filesystem::path(folder.Path()) / "sound/bell.wav";
    std::filesystem::create_directories(bell.parent_path());
    std::ofstream(bell, std::ios::binary) << BuildWav(MakeTone(4410, 1, 44100, 880.0, 8000), 44100, 1);
    FileSystem files;
    files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false);
    CapturingEngine engine;
    engine.SetLogPath(folder.Path() + "/game");
    engine.SetBaseUserPath(folder.Path());
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    engine.Initialize(&window, HeadlessSettings(), false, &files, std::string(), false, true, "soundmixer",
                      false, false);
    SoundManager* sound = engine.GetSoundManager();
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->IsInitialized());
    SoundDescriptor ring;
    ASSERT_TRUE(sound->Load("sound/bell.wav", ring));

    constexpr int kFrames = 2000;
    constexpr int kFrameMs = 16;
    int refused = 0;
    int mostPlaying = 0;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        clock.Advance(kFrameMs);
        engine.Update(nullptr, nullptr, true, nullptr);
        if (frame % 2 == 0)
        {
            refused += sound->Play2D(ring, true) ? 0 : 1;
        }
        mostPlaying = std::max(mostPlaying, sound->GetNumPlaying());
        engine.Render();
        engine.PresentSurface();
    }
    EXPECT_EQ(refused, 0);
    // A bell every 32 ms for 100 ms each, and one frame before the finished ones are let go.
    EXPECT_LE(mostPlaying, 100 / (2 * kFrameMs) + 2);
    EXPECT_LT(mostPlaying, SoundManager::kMaxConcurrentSounds);
    engine.Shutdown();
}

// What each module Update mixes, against the held clock: the clock's time by default, at most a
// second of it heard after a stall (a sound still ending on time), and a count of milliseconds
// given by hand whatever the clock did, the clock's time meanwhile never played afterwards.
TEST(SoundMixer, UpdatesMixTheClocksTimeUnlessDrivenByHand)
{
    TestClock clock;
    SoundKit kit;
    kit.Control().msPerUpdate = SoundMixerControl::kRealTime;
    SoundManager& sound = kit.Start();
    // Two fifths of a second of a looping hum and the fifth of a second of a hit, both 22050 Hz.
    kit.Files().WriteFile("sound/hum.wav", BuildWav(MakeTone(8820, 1, 22050, 220.0, 3000), 22050, 1));
    SoundDescriptor hit = kit.Loaded("sound/hit.wav");
    SoundDescriptor hum = kit.Loaded("sound/hum.wav");
    hit.sampleRate = 22050;
    hum.sampleRate = 22050;
    hum.loop = true;
    ASSERT_TRUE(sound.Play2D(hit, true));
    ASSERT_TRUE(sound.Play2D(hum, true));
    const struct
    {
        const char* what;
        int byHand;
        uint32_t clockMs;
        size_t framesMixed;
        bool hitPlaying;
    } steps[] = {
        {"the clock stands still", SoundMixerControl::kRealTime, 0, 0, true},
        {"150 ms pass", SoundMixerControl::kRealTime, 150, 6615, true},
        {"the hit's fifth of a second has passed", SoundMixerControl::kRealTime, 100, 4410, false},
        {"a stall of five seconds", SoundMixerControl::kRealTime, 5000, 44100, false},
        {"10 ms by hand while the clock moves 5 s", 10, 5000, 441, false},
        {"nothing by hand", 0, 300, 0, false},
        {"the clock again, from where the hand left it", SoundMixerControl::kRealTime, 20, 882, false},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        kit.Control().msPerUpdate = step.byHand;
        kit.Control().mixed.clear();
        clock.Advance(step.clockMs);
        sound.Update(int(step.clockMs), nullptr);
        EXPECT_EQ(kit.Control().mixed.size(), step.framesMixed * 2);
        // The manager lets a sound go at the update after the one that played it out.
        kit.Control().msPerUpdate = 0;
        sound.Update(0, nullptr);
        EXPECT_EQ(sound.IsPlaying(hit), step.hitPlaying);
        EXPECT_TRUE(sound.IsPlaying(hum));
    }
}

} // namespace
