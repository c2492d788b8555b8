/*
 * Drives the sound manager, mostly against a module that logs the calls made to it, and compares
 * that log, and in places the mixed samples, with what is expected. SoundKit supplies the loader,
 * window, files, options and module; Start gives a running manager and Loaded a descriptor to
 * play. The usual order is load, play, Update, then look, because fades, option changes and the
 * freeing of ended slots are carried out in Update. The frame time given to Update and the length
 * mixed, msPerUpdate, are set separately. The log names sounds #1, #2 and so on as they are
 * created.
 */
#include "audio/sound.h"
#include "audio/soundmanager.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

using namespace GAME;

namespace
{

// Without a window Initialize returns true but the manager stays uninitialised, so a caller must
// ask IsInitialized to learn whether there is sound. The later calls must do no harm with no sound
// system behind them.
TEST(SoundManager, WithoutAWindowNothingLoadsAndStartUpGoesOn)
{
    SoundManager sound(nullptr);
    EXPECT_TRUE(sound.Initialize(nullptr, "no_such_sound_module"));
    EXPECT_FALSE(sound.IsInitialized());
    EXPECT_EQ(sound.GetSoundSystem(), nullptr);
    sound.SetEarsPosition(WorldVec3());
    EXPECT_EQ(sound.GetEarsPosition().GetRegion(), nullptr);
    sound.Update(16, nullptr);
}

// With a window the same missing module is an error, unlike the case above. The second attempt
// names a module that belongs to another part of the engine, and the manager must again end up
// without a sound system.
TEST(SoundManager, AMissingModuleIsAFailedInitialisation)
{
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 320, 200, nullptr, EWindow::kStyleWindowed, nullptr));
    SoundManager sound(nullptr);
    EXPECT_FALSE(sound.Initialize(&window, "no_such_sound_module"));
    EXPECT_EQ(sound.GetState(), SoundManager::kStateOff);
    // A module without the sound entry points is refused too.
    EXPECT_FALSE(sound.Initialize(&window, ENGINE_TEST_MODULE_DIR "/libgame_render_headless.so"));
    EXPECT_EQ(sound.GetSoundSystem(), nullptr);
}

} // namespace

#include "lib/vorbiswriter.h"
#include "soundtestkit.h"
#include "world/region.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <thread>
#include <unistd.h>

using namespace GAME::test;

namespace
{

std::string Joined(const std::vector<std::string>& calls)
{
    std::string out;
    for (const std::string& call : calls)
    {
        out += call + "\n";
    }
    return out;
}

TEST(SoundManagerStart, LoadsTheModuleByNameAndStartsIt)
{
    SoundKit kit;
    SoundManager sound(&kit.Loader());
    ASSERT_TRUE(sound.Initialize(&kit.Window(), "soundmixer"));
    EXPECT_EQ(sound.GetState(), SoundManager::kStateRunning);
    // TakeCalls hands over the log and empties it, so a later take holds just the calls made since
    // this one.
    const std::vector<std::string> calls = kit.TakeCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "Initialize 0 16 44100 2");
    EXPECT_EQ(calls[1], "InitializeCapture 0");
    std::vector<std::string> names;
    sound.GetSoundDeviceNames(names);
    EXPECT_EQ(names.size(), 1u);
    sound.Shutdown();
    EXPECT_EQ(sound.GetState(), SoundManager::kStateOff);
    EXPECT_EQ(kit.Control().liveSounds, 0);
}

TEST(SoundManagerStart, AFailedModuleLeavesEverythingRefused)
{
    SoundKit kit;
    kit.Control().failInitialize = true;
    kit.Control().no3DSupport = true;
    SoundManager sound(&kit.Loader());
    EXPECT_FALSE(sound.Initialize(&kit.Window(), "soundmixer"));
    EXPECT_EQ(sound.GetState(), SoundManager::kStateOff);
    const std::vector<std::string> lines = kit.Files().TakeLogLines();
    EXPECT_TRUE(Has(lines, "0 DirectSound reports no 3d sound support!")) << Joined(lines);
    // Each call reports refusal in its own way: false from Load and the plays, an id of -1 in the
    // descriptor, -1 for a length and 0 for captured data. Update must simply return.
    SoundDescriptor descriptor;
    EXPECT_FALSE(sound.Load("sound/hit.wav", descriptor));
    EXPECT_EQ(descriptor.id, -1);
    EXPECT_FALSE(sound.Play2D(descriptor, true));
    EXPECT_FALSE(sound.FadeSound(0, 100, 0, false));
    EXPECT_EQ(sound.GetPlayLength(descriptor), -1);
    EXPECT_EQ(sound.GetCapturedAudioData(nullptr), 0u);
    sound.Update(16, nullptr);
}

namespace
{

// One 10 ms update of the hit sound, played 2D at rate 22050 on the 44100 Hz output: each source
// frame is heard twice, on both sides, at the volume, the sum held to the output's range.
void ExpectHitMixedAt(SoundKit& kit, SoundManager& sound, float volume)
{
    kit.Control().msPerUpdate = 10;
    sound.Update(10, nullptr);
    // 10 ms at 44100 Hz is 441 frames of two samples each. Output frames 0 and 1 both read source
    // sample 0, and frame 440 reads sample 220.
    const std::vector<int16_t> source = SoundKit::HitSamples();
    const std::vector<int16_t>& mixed = kit.Control().mixed;
    ASSERT_EQ(mixed.size(), 441u * 2);
    for (size_t frame = 0; frame < 441; ++frame)
    {
        // The product is held to the range while still 32 bits wide. A sample of 3000 at volume 16
        // gives 48000, which must become 32767 and not wrap to a negative 16-bit value.
        const int16_t want = int16_t(std::clamp(int32_t(source[frame / 2] * volume), -32768, 32767));
        ASSERT_EQ(mixed[frame * 2], want) << frame;
        ASSERT_EQ(mixed[frame * 2 + 1], want) << frame;
    }
}

} // namespace

TEST(SoundManagerPlay, AWavLoadedOnTheLoaderThreadPlaysAndIsMixed)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    kit.Loader().StartThreads();
    SoundDescriptor hit = kit.Loaded("sound/hit.wav");
    ASSERT_NE(hit.resource, nullptr);
    // Loading runs on the loader's threads, so the resource exists before its data does. Waiting
    // here makes the loaded check below, and the call order expected after it, independent of
    // timing.
    kit.Loader().WaitForIdle();
    ASSERT_TRUE(hit.resource->GetIsLoaded(true));
    hit.sampleRate = 22050;
    ASSERT_TRUE(sound.Play2D(hit, false));
    const std::vector<std::string> calls = kit.TakeCalls();
    // The module is handed the whole wave image, 44 header bytes plus 4410 samples of two bytes,
    // 8864 in all. Volume and rate come before Play so that the first mixed frame already has
    // them.
    const std::vector<std::string> expected = {"CreateSound 0 -> #1",
                                               "#1 LoadData " + std::to_string(44 + 4410 * 2),
                                               "#1 SetVolume 0.800", "#1 SetPlaybackRate 22050", "#1 Play"};
    EXPECT_EQ(calls, expected) << Joined(calls);
    EXPECT_TRUE(sound.IsPlaying(hit));
    // 4410 samples at the descriptor's rate of 22050 last 200 ms, so the length follows the rate
    // set above.
    EXPECT_EQ(sound.GetPlayLength(hit), 200);

    // Rate 22050 on a 44100 Hz output: each source frame is heard twice, on both sides.
    ExpectHitMixedAt(kit, sound, 0.8f);
    // Played out: the slot is freed and the module's sound released once.
    kit.Control().msPerUpdate = 300;
    // 190 ms of the sound are left, so 300 ms run past its end. The checks wait for one more
    // update and so do not depend on the slot being freed in the very update that ends the sound.
    sound.Update(300, nullptr);
    sound.Update(16, nullptr);
    EXPECT_FALSE(sound.IsPlaying(hit));
    EXPECT_EQ(kit.Control().Count("ReleaseSound"), 1);
    EXPECT_EQ(kit.Control().liveSounds, 0);
    kit.Loader().StopThreads();
}

TEST(SoundManagerPlay, AMixStreamedToAWaveFileIsKeptNowhereElseAndReadsBackWhole)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    kit.Loader().StartThreads();
    SoundDescriptor hit = kit.Loaded("sound/hit.wav");
    ASSERT_NE(hit.resource, nullptr);
    kit.Loader().WaitForIdle();
    hit.sampleRate = 22050;
    ASSERT_TRUE(sound.Play2D(hit, false));

    // The process id keeps test processes running side by side from writing the same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("mix_" + std::to_string(getpid()) + ".wav")).string();
    WavStreamWriter file;
    ASSERT_TRUE(file.Open(path, 44100, 2));
    std::vector<int16_t> handed;
    // While a sink is set the module passes its samples here and leaves its own mix buffer empty.
    // The lambda holds references to the file and the vector, so it may be called only while both
    // exist.
    kit.Control().mixSink = [&](const int16_t* samples, size_t count)
    {
        handed.insert(handed.end(), samples, samples + count);
        file.Append(samples, count);
    };
    // Three updates of different lengths, each appended after the last.
    for (int ms : {10, 20, 30})
    {
        kit.Control().msPerUpdate = ms;
        sound.Update(ms, nullptr);
    }
    // The sink is taken out before the file is closed, so no samples can reach a closed writer.
    kit.Control().mixSink = nullptr;
    EXPECT_TRUE(kit.Control().mixed.empty());
    ASSERT_TRUE(file.Close());

    // The tone as the kept mix would have held it: each source frame twice, on both sides.
    const std::vector<int16_t> source = SoundKit::HitSamples();
    // 10 + 20 + 30 ms make 60 ms, 2646 frames at 44100 Hz. No clamp is needed in the loop, as a
    // volume of 0.8 cannot push a 16-bit sample out of range.
    ASSERT_EQ(handed.size(), 2646u * 2);
    for (size_t frame = 0; frame < 2646; ++frame)
    {
        const int16_t want = int16_t(int32_t(source[frame / 2] * 0.8f));
        ASSERT_EQ(handed[frame * 2], want) << frame;
        ASSERT_EQ(handed[frame * 2 + 1], want) << frame;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(path);
    // Comparing with a wave built in one go covers the header too: its sizes must match what was
    // appended in three pieces.
    EXPECT_EQ(bytes, BuildWav(handed, 44100, 2));
    kit.Loader().StopThreads();
}

TEST(SoundManagerPlay, EffectiveVolumeFollowsSetsMasterMusicAndPause)
{
    struct Case
    {
        const char* name;
        VolumeSet set;
        float setOption;
        float master;
        float musicTarget;
        bool paused;
        bool pauseHack;
        const char* volume; // null: refused
    };
    // The levels are products that start from the sound's own 0.8: effects give 0.8 * 0.5 * 0.5 =
    // 0.2, and music 0.8 * 0.5 from its target. A paused manager still accepts the play, at volume
    // 0, while a set or master level at or near zero refuses it.
    const Case cases[] = {
        {"effects", kVolumeSetEffects, 0.5f, 0.5f, 1.0f, false, false, "0.200"},
        {"dialog", kVolumeSetDialog, 0.25f, 1.0f, 1.0f, false, false, "0.200"},
        {"music level", kVolumeSetMusic, 1.0f, 1.0f, 0.5f, false, false, "0.400"},
        {"paused", kVolumeSetEffects, 1.0f, 1.0f, 1.0f, true, false, "0.000"},
        {"paused, pauseHack", kVolumeSetEffects, 1.0f, 1.0f, 1.0f, true, true, "0.800"},
        {"silent set", kVolumeSetAmbient, 0.00005f, 1.0f, 1.0f, false, false, nullptr},
        {"silent master", kVolumeSetEffects, 1.0f, 0.0f, 1.0f, false, false, nullptr},
        {"no such set", VolumeSet(6), 1.0f, 1.0f, 1.0f, false, false, nullptr},
    };
    // Indexed by the volume set, so the order here must follow the values of the VolumeSet
    // constants.
    const Options::FloatName options[] = {Options::kEffectsVolume, Options::kAmbientVolume,
                                          Options::kMusicVolume, Options::kDialogVolume};
    for (const Case& c : cases)
    {
        SoundKit kit;
        SoundManager& sound = kit.Start();
        // The row with set 6 has no option of its own; without this test it would read past the
        // array.
        if (unsigned(c.set) < 4)
        {
            kit.GetOptions().SetFloat(options[c.set], c.setOption);
        }
        kit.GetOptions().SetFloat(Options::kMasterVolume, c.master);
        sound.SetMusicTarget(c.musicTarget);
        // The options and the music target are set first and then given a full second of update,
        // before any sound is played at the resulting level.
        sound.Update(1000, nullptr);
        if (c.paused)
        {
            sound.Pause();
        }
        SoundDescriptor hit = kit.Loaded("sound/hit.wav");
        hit.volumeSet = c.set;
        hit.pauseHack = c.pauseHack;
        kit.TakeCalls();
        EXPECT_EQ(sound.Play2D(hit, true), c.volume != nullptr) << c.name;
        if (c.volume != nullptr)
        {
            EXPECT_TRUE(Has(kit.TakeCalls(), std::string("#1 SetVolume ") + c.volume)) << c.name;
        }
    }
}

TEST(SoundManagerPlay, OptionChangesReachPlayingSoundsAndTheModule)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    SoundDescriptor hit = kit.Loaded("sound/hit.wav");
    ASSERT_TRUE(sound.Play2D(hit, true));
    kit.TakeCalls();
    struct Case
    {
        Options::FloatName option;
        float value;
        const char* call;
    };
    // The rows build on one another, as one sound plays through them all: 0.8 * 0.5 gives 0.400,
    // and halving the master as well gives 0.200. Reordering them changes the expected levels.
    const Case cases[] = {
        {Options::kEffectsVolume, 0.5f, "#1 SetVolume 0.400"},
        {Options::kMasterVolume, 0.5f, "#1 SetVolume 0.200"},
        // Any change re-levels every sound; this one keeps its level.
        {Options::kMusicVolume, 0.1f, "#1 SetVolume 0.200"},
        // The set falls silent: the sound is stopped, not re-levelled.
        {Options::kEffectsVolume, 0.0f, "#1 Stop"},
    };
    for (const Case& c : cases)
    {
        kit.GetOptions().SetFloat(c.option, c.value);
        sound.Update(16, nullptr);
        // Taking the log in each round matters for the music row: the mixer leaves out a volume it
        // has already logged, but logs it anew once the log has been taken.
        const std::vector<std::string> calls = kit.TakeCalls();
        EXPECT_TRUE(Has(calls, c.call)) << c.call << "\n" << Joined(calls);
    }
    // The module does not get the option's own number: a speaker type of 7 arrives as 1.
    kit.GetOptions().SetInt(Options::kSpeakerType, 7);
    sound.Update(16, nullptr);
    EXPECT_TRUE(Has(kit.TakeCalls(), "SetSpeakerType 1"));
}

TEST(SoundManagerPlay, TheHundredAndTwentyNinthSoundIsRefused)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    SoundDescriptor hit = kit.Loaded("sound/hit.wav");
    // All the plays share one id, and each still takes a slot of its own, so 128 of them fill the
    // table.
    for (int i = 0; i < SoundManager::kMaxConcurrentSounds; ++i)
    {
        ASSERT_TRUE(sound.Play2D(hit, true)) << i;
    }
    EXPECT_FALSE(sound.Play2D(hit, true));
    EXPECT_EQ(sound.GetNumPlaying(), 128);
    // One stop by id reaches all 128 slots. The count is read after an update, because stopping a
    // sound does not yet free its slot.
    sound.StopPlaying(hit);
    sound.Update(16, nullptr);
    EXPECT_EQ(sound.GetNumPlaying(), 0);
    EXPECT_EQ(kit.Control().liveSounds, 0);
    EXPECT_EQ(kit.Control().Count("ReleaseSound unknown"), 0);
}

TEST(SoundManagerPlay, OneIdInTwoSlotsStopsTogetherButTakesOneVolume)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    SoundDescriptor hit = kit.Loaded("sound/hit.wav");
    ASSERT_TRUE(sound.Play2D(hit, true));
    ASSERT_TRUE(sound.Play2D(hit, true));
    EXPECT_EQ(sound.GetNumPlaying(), 2);
    kit.TakeCalls();
    // The new volume replaces the sound's 0.8 and is not multiplied with it, and just the first
    // slot with this id receives it.
    sound.UpdateVolume(hit, 0.5f);
    EXPECT_EQ(kit.TakeCalls(), std::vector<std::string>{"#1 SetVolume 0.500"});
    sound.StopPlaying(hit);
    // The whole log is compared, which shows that StopPlaying releases nothing itself. The release
    // is left to a later step.
    EXPECT_EQ(kit.TakeCalls(), (std::vector<std::string>{"#1 Stop", "#2 Stop"}));
    sound.Update(16, nullptr);
    EXPECT_EQ(sound.GetNumPlaying(), 0);
    // The pool hands the instances out again without releasing their old sounds a second time.
    ASSERT_TRUE(sound.Play2D(hit, true));
    ASSERT_TRUE(sound.Play2D(hit, true));
    EXPECT_EQ(kit.Control().Count("ReleaseSound unknown"), 0);
}

TEST(SoundManagerPlay, LoopsReplayAndCountedSoundsEnd)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    SoundDescriptor hit = kit.Loaded("sound/hit.wav");
    hit.loop = true;
    ASSERT_TRUE(sound.Play2D(hit, true));
    // Each round ends the sound and gives the manager two updates to start it again. One first
    // play and three replays make the 4 counted below.
    for (int i = 0; i < 3; ++i)
    {
        kit.Control().finishAll = true;
        sound.Update(16, nullptr);
        sound.Update(16, nullptr);
    }
    EXPECT_TRUE(sound.IsPlaying(hit));
    EXPECT_EQ(kit.Control().Count("#1 Play"), 4);
    // A loop that is stopped must end like any other sound and not be taken for one that is due to
    // replay.
    sound.StopPlaying(hit);
    sound.Update(16, nullptr);
    EXPECT_FALSE(sound.IsPlaying(hit));
}

// The module mixes at what a device holds: a volume that is not a number, or below none, is
// silent, and one past the loudest mixes at the loudest, the sum held to the output's range.
TEST(SoundManagerPlay, AVolumePastWhatTheMixerHoldsMixesHeld)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Not a number needs a rule of its own, since every ordered comparison with it is false and a
    // plain clamp would let it through. Infinity and 1e38 are both held to 16, the loudest the
    // module mixes at.
    const struct
    {
        float volume;
        float mixedAt; // the volume the module mixes the sound at
    } cases[] = {{0.8f, 0.8f}, {nan, 0.0f}, {-2.0f, 0.0f}, {-inf, 0.0f}, {inf, 16.0f}, {1e38f, 16.0f}};
    for (const auto& c : cases)
    {
        // A failed ASSERT in the helper leaves just the helper, and the loop goes on. The trace
        // tells which volume a failure belongs to.
        SCOPED_TRACE(c.volume);
        SoundKit kit;
        SoundManager& sound = kit.Start();
        SoundDescriptor hit = kit.Loaded("sound/hit.wav");
        hit.sampleRate = 22050;
        hit.volume = c.volume;
        // Play2D accepts even the volumes that end up silent, unlike a sound whose set or master
        // level is zero.
        ASSERT_TRUE(sound.Play2D(hit, true));
        ExpectHitMixedAt(kit, sound, c.mixedAt);
    }
}

TEST(SoundManagerFade, FadesStepAtMostATenthOfASecondAndCountDelaysInFrames)
{
    struct Case
    {
        const char* name;
        int duration;
        int delay;
        std::vector<int> frames;
        std::vector<const char*> volumes; // the last call after each frame ("" none)
    };
    // A frame counts for at most 100 ms, so frames of 500 and 250 ms both take a tenth off a 1000
    // ms fade: 0.8 to 0.72 to 0.64. The delay counts updates and not time, so two 16 ms frames use
    // up a delay of 2. A finished fade reaches 0 in one frame and stops the sound in the next, but
    // with no length it stops at once.
    const Case cases[] = {
        {"long frames", 1000, 0, {500, 500}, {"SetVolume 0.720", "SetVolume 0.640"}},
        {"short frames", 1000, 0, {250, 250}, {"SetVolume 0.720", "SetVolume 0.640"}},
        {"delayed", 1000, 2, {16, 16, 100}, {"", "", "SetVolume 0.720"}},
        {"ends", 100, 0, {100, 16}, {"SetVolume 0.000", "Stop"}},
        {"no length", 0, 0, {0}, {"Stop"}},
        // A record's fade time below none: no length, whatever the frames.
        {"a length below none", std::numeric_limits<int>::min(), 0, {100}, {"Stop"}},
    };
    for (const Case& c : cases)
    {
        SoundKit kit;
        SoundManager& sound = kit.Start();
        SoundDescriptor hit = kit.Loaded("sound/hit.wav");
        ASSERT_TRUE(sound.Play2D(hit, true));
        ASSERT_TRUE(sound.FadeSound(hit.id, c.duration, c.delay, false)) << c.name;
        // An id can have one fade at a time: a second request is refused while the first is
        // pending, and the volumes below show that the first runs on unchanged.
        EXPECT_FALSE(sound.FadeSound(hit.id, c.duration, c.delay, false)) << c.name;
        kit.TakeCalls();
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            sound.Update(c.frames[i], nullptr);
            std::vector<std::string> calls = kit.TakeCalls();
            std::string last;
            for (const std::string& call : calls)
            {
                // Keeps just the calls on sound #1, with the "#1 " cut off. If a frame made no
                // such call the string stays empty, as the delayed rows expect.
                if (call.rfind("#1 ", 0) == 0)
                {
                    last = call.substr(3);
                }
            }
            EXPECT_EQ(last, c.volumes[i]) << c.name << " frame " << i << "\n" << Joined(calls);
        }
    }
}

TEST(SoundManagerFade, AFadeOfAnIdInTwoSlotsStepsTheFirstSlotOnly)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    SoundDescriptor hit = kit.Loaded("sound/hit.wav");
    ASSERT_TRUE(sound.Play2D(hit, true));
    ASSERT_TRUE(sound.Play2D(hit, true));
    ASSERT_TRUE(sound.FadeSound(hit.id, 1000, 0, false));
    kit.TakeCalls();
    sound.Update(250, nullptr);
    EXPECT_EQ(kit.TakeCalls(), std::vector<std::string>{"#1 SetVolume 0.720"});
    sound.Update(250, nullptr);
    EXPECT_EQ(kit.TakeCalls(), std::vector<std::string>{"#1 SetVolume 0.640"});
    // The fade belongs to the id: when the first slot ends, it ends with it.
    sound.GetInstanceFromIndex(hit.id)->sound->SetFinished();
    sound.Update(100, nullptr);
    EXPECT_EQ(kit.TakeCalls(), std::vector<std::string>{"ReleaseSound"});
    sound.Update(100, nullptr);
    // An empty log shows that the fade did not move on to the second slot, which keeps playing at
    // its old volume.
    EXPECT_EQ(kit.TakeCalls(), std::vector<std::string>{});
    EXPECT_TRUE(sound.IsPlaying(hit));
}

TEST(SoundManagerFade, MasterFadesMoveTheModulesMasterVolume)
{
    struct Case
    {
        bool in;
        int duration;
        std::vector<int> frames;
        std::vector<const char*> levels;
    };
    // Master fades take the whole frame time, without the 100 ms limit of single sounds: 250 of
    // 1000 ms gives 0.750 and 500 more gives 0.250. The last 500 would pass the end, so the level
    // is held at 0, and at 1 when fading in.
    const Case cases[] = {
        {false,
         1000,
         {250, 500, 500},
         {"SetMasterVolume 0.750", "SetMasterVolume 0.250", "SetMasterVolume 0.000"}},
        {true, 1000, {250, 1000}, {"SetMasterVolume 0.250", "SetMasterVolume 1.000"}},
        {false, 0, {0}, {"SetMasterVolume 0.000"}},
    };
    for (const Case& c : cases)
    {
        SoundKit kit;
        SoundManager& sound = kit.Start();
        c.in ? sound.MasterFadeIn(c.duration) : sound.MasterFadeOut(c.duration);
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            sound.Update(c.frames[i], nullptr);
            EXPECT_EQ(kit.TakeCalls(), std::vector<std::string>{c.levels[i]}) << c.in << " " << i;
        }
        // Once the end is reached the fade is over, and further updates must not send the level
        // again.
        sound.Update(16, nullptr);
        EXPECT_TRUE(kit.TakeCalls().empty());
    }
}

TEST(SoundManager3D, ALoopStopsPastTheDistanceCheck)
{
    struct Case
    {
        float distance;
        bool playing;
    };
    // The limit itself still plays: 70 is kept and 71 is stopped.
    const Case cases[] = {{10.0f, true}, {70.0f, true}, {71.0f, false}};
    for (const Case& c : cases)
    {
        SoundKit kit;
        SoundManager& sound = kit.Start();
        Region near(ABBox(Vec3(), Vec3(100, 100, 100)));
        Region far(ABBox(Vec3(), Vec3(100, 100, 100)));
        far.SetOffsetFromWorld(IntVec3(50, 0, 0));
        // Until a listener position with a region is set, 3D sounds are refused.
        EXPECT_FALSE(sound.Play3D(kit.Loaded("sound/hit.wav"), true)) << "no listener";
        sound.SetEarsPosition(WorldVec3(&near, Vec3(10, 0, 0)));
        SoundDescriptor hum = kit.Loaded("sound/hit.wav");
        hum.loop = true;
        // The far region lies 50 along x, so its local x of distance - 40 is distance + 10 in the
        // world. With the ears at 10, the sound is exactly the wanted distance away: for 70, local
        // 30 is world 80.
        hum.position = WorldVec3(&far, Vec3(c.distance - 40.0f, 0, 0));
        kit.TakeCalls();
        // Even the sound at 71 is accepted here. The distance check stops it later, during the
        // updates.
        ASSERT_TRUE(sound.Play3D(hum, true));
        const std::vector<std::string> calls = kit.TakeCalls();
        EXPECT_TRUE(Has(calls, "#1 SetFalloffDistances 5.50 100.00")) << Joined(calls);
        char position[64];
        std::snprintf(position, sizeof position, "#1 Set3dPosition %.2f 0.00 0.00", c.distance + 10.0f);
        EXPECT_TRUE(Has(calls, position)) << Joined(calls);
        // Falloff and position must reach the module before Play, or the sound would start in the
        // wrong place.
        EXPECT_EQ(calls.back(), "#1 Play");
        sound.Update(16, nullptr);
        sound.Update(16, nullptr);
        EXPECT_EQ(sound.IsPlaying(hum), c.playing) << c.distance;
        // The sound's position was built from a region local to this round, so the sound is ended
        // before the regions go out of scope.
        sound.StopAll();
        sound.Update(16, nullptr);
    }
}

TEST(SoundManager3D, TheMixersLogKeepsNoLineForAFrameThatChangesNothingAndStaysBounded)
{
    // One looping 3D sound for 20,000 frames: the engine gives its volume every frame.
    const struct
    {
        const char* what;
        bool listenerMoves;
        size_t most; // lines after the frames
    } cases[] = {
        // The volume once more, as the log was taken after the first frame.
        {"a listener standing still", false, 1},
        {"a listener walking away", true, SoundMixerControl::kMaxCalls},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundKit kit;
        SoundManager& sound = kit.Start();
        Region room(ABBox(Vec3(), Vec3(100, 100, 100)));
        sound.SetEarsPosition(WorldVec3(&room, Vec3()));
        SoundDescriptor hum = kit.Loaded("sound/hit.wav");
        hum.loop = true;
        hum.position = WorldVec3(&room, Vec3(30, 0, 0));
        ASSERT_TRUE(sound.Play3D(hum, true));
        sound.Update(16, nullptr);
        const std::vector<std::string> first = kit.TakeCalls();
        for (int frame = 0; frame < 20000; ++frame)
        {
            if (c.listenerMoves)
            {
                // The listener walks from 0 to about -20 while the sound stays at 30, so the
                // distance grows to 50 and the loop is never stopped for being too far away.
                sound.SetEarsPosition(WorldVec3(&room, Vec3(-0.001f * float(frame), 0, 0)));
            }
            sound.Update(16, nullptr);
        }
        EXPECT_TRUE(sound.IsPlaying(hum));
        EXPECT_LE(kit.Control().calls.size(), c.most);
        if (c.listenerMoves)
        {
            // The newest lines are kept, each place once.
            EXPECT_EQ(kit.Control().Count("SetListenerPosition -19.99 0.00 0.00"), 1);
            EXPECT_EQ(kit.Control().calls.back(), "SetListenerPosition -20.00 0.00 0.00");
        }
        // A volume the sound does not have yet is a line again.
        sound.UpdateVolume(hum, 0.5f);
        const std::vector<std::string> calls = kit.TakeCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().rfind("#1 SetVolume ", 0), 0u) << Joined(calls);
    }
}

TEST(SoundManagerPlay, OggNamesInAnyCaseStream)
{
    for (const char* name : {"music/theme.ogg", "music/THEME.OGG", "music/Theme.Ogg"})
    {
        SoundKit kit;
        SoundManager& sound = kit.Start();
        kit.Files().WriteFile(name, "OggS not really");
        SoundDescriptor theme = kit.Loaded(name);
        // The ending alone decides on streaming, whatever its case and before the content is read.
        // A streamed sound has no loaded resource, and its name keeps the case it was given in.
        EXPECT_TRUE(theme.stream) << name;
        EXPECT_EQ(theme.resource, nullptr);
        EXPECT_EQ(theme.volumeSet, kVolumeSetMusic);
        EXPECT_STREQ(theme.GetFileName(), name);
        // True here does not mean that the sound is heard: the play is accepted, and the module's
        // refusal shows only in the count of playing sounds.
        EXPECT_TRUE(sound.Play2D(theme, false));
        EXPECT_TRUE(Has(kit.TakeCalls(), std::string("CreateFileStream ") + name + " -> #1"));
        // Not Vorbis inside: the module refuses it and nothing plays.
        EXPECT_EQ(sound.GetNumPlaying(), 0);
    }
    SoundKit kit;
    kit.Start();
    SoundDescriptor wav = kit.Loaded("sound/hit.WAV");
    EXPECT_FALSE(wav.stream);
}

// Counts sign changes of the left channel: twice the tone's frequency per second of frames.
int LeftCrossings(const std::vector<int16_t>& mixed, size_t firstFrame, size_t frames)
{
    int crossings = 0;
    // Compares each frame with the one before it, so n frames give n - 1 pairs. Zero counts as
    // positive. The range must lie within the mix, which holds two samples to a frame.
    for (size_t frame = firstFrame + 1; frame < firstFrame + frames; ++frame)
    {
        crossings += (mixed[(frame - 1) * 2] < 0) != (mixed[frame * 2] < 0) ? 1 : 0;
    }
    return crossings;
}

TEST(SoundManagerPlay, ARealVorbisFileStreamsThroughTheMixerUntilItEnds)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    // Half a second of a 441 Hz stereo tone, under a name in mixed case.
    const std::string image = BuildVorbis(MakeTone(22050, 2, 44100, 441.0, 16000), 44100, 2);
    ASSERT_GT(image.size(), 100u);
    kit.Files().WriteFile("music/Tone.OGG", image);
    SoundDescriptor tone = kit.Loaded("music/Tone.OGG");
    ASSERT_TRUE(tone.stream);
    ASSERT_TRUE(sound.Play2D(tone, false));
    const std::vector<std::string> calls = kit.TakeCalls();
    EXPECT_TRUE(Has(calls, "CreateFileStream music/Tone.OGG -> #1")) << Joined(calls);
    EXPECT_TRUE(Has(calls, "#1 Play")) << Joined(calls);
    EXPECT_EQ(sound.GetNumPlaying(), 1);

    kit.Control().msPerUpdate = 100;
    sound.Update(100, nullptr);
    const std::vector<int16_t>& mixed = kit.Control().mixed;
    ASSERT_EQ(mixed.size(), 4410u * 2);
    // Skip the encoder's lead-in, then the tone must be loud, alike on both sides and at its pitch.
    int peak = 0;
    // The first 441 frames are 10 ms. Vorbis is lossy, so the two sides are compared within 400
    // and not for equality.
    for (size_t frame = 441; frame < 4410; ++frame)
    {
        peak = std::max(peak, std::abs(int(mixed[frame * 2])));
        ASSERT_NEAR(mixed[frame * 2], mixed[frame * 2 + 1], 400) << frame;
    }
    EXPECT_GT(peak, 4000);
    // The tone was made with a peak of 16000; the extra 500 leaves room for coding error.
    EXPECT_LE(peak, 16500);
    // 441 Hz over 3969 frames at 44100 Hz: about 79 sign changes.
    EXPECT_NEAR(LeftCrossings(mixed, 441, 3969), 79, 4);

    // The rest of the half second plays out; then the stream ends and its slot is freed.
    kit.Control().msPerUpdate = 500;
    sound.Update(500, nullptr);
    sound.Update(16, nullptr);
    EXPECT_FALSE(sound.IsPlaying(tone));
    EXPECT_EQ(sound.GetNumPlaying(), 0);
    EXPECT_EQ(kit.Control().liveSounds, 0);
}

TEST(SoundManagerPlay, APlayFromAnotherThreadStartsAtTheNextUpdate)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    const SoundDescriptor hit = kit.Loaded("sound/hit.wav");
    std::promise<bool> played;
    std::future<bool> result = played.get_future();
    // Play2D returns true on the worker although nothing has started yet: the request is held
    // until the thread that runs Update picks it up.
    std::thread worker([&] { played.set_value(sound.Play2D(hit, true)); });
    // The time limit turns a play that blocks, waiting for an update that cannot come, into a
    // failed check.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    worker.join();
    EXPECT_TRUE(result.get());
    EXPECT_FALSE(sound.IsPlaying(hit));
    // The leading space matches the Play of any sound number, so no sound at all may have started.
    EXPECT_EQ(kit.Control().Count(" Play"), 0);
    sound.Update(16, nullptr);
    EXPECT_TRUE(sound.IsPlaying(hit));
    EXPECT_EQ(kit.Control().Count("#1 Play"), 1);
}

TEST(SoundManagerStart, ShutdownReleasesEverySoundWithinItsBound)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    SoundDescriptor hit = kit.Loaded("sound/hit.wav");
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE(sound.Play2D(hit, true));
    }
    // Unload does not take the data away from playing sounds: the descriptor keeps its resource,
    // and the release is left to Shutdown.
    sound.Unload(hit);
    EXPECT_NE(hit.resource, nullptr) << "kept while it plays";
    const auto start = std::chrono::steady_clock::now();
    sound.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(kit.Control().liveSounds, 0);
    EXPECT_EQ(kit.Control().Count("ReleaseSound unknown"), 0);
    const std::vector<std::string> lines = kit.Files().TakeLogLines();
    bool logged = false;
    for (const std::string& line : lines)
    {
        // The ten slots share one loaded sound, so the log speaks of one item and not ten.
        logged |= line.find("SoundManager Shutdown Time: ") != std::string::npos &&
                  line.find("(1 items)") != std::string::npos;
    }
    EXPECT_TRUE(logged) << Joined(lines);
    EXPECT_FALSE(sound.Play2D(hit, true));
}

} // namespace

TEST(SoundManager3D, EarsOrientationHandsTheFacingFirst)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    kit.TakeCalls();
    // The manager takes its two vectors in the opposite order to the module, which gets the second
    // one, the facing, first. Swapping them on either side alone would turn the listener.
    sound.SetEarsOrientation(Vec3(0, 1, 0), Vec3(0.5f, 0, -1));
    const std::vector<std::string> calls = kit.TakeCalls();
    EXPECT_TRUE(Has(calls, "SetListenerOrientation 0.50 0.00 -1.00 0.00 1.00 0.00")) << Joined(calls);
}
