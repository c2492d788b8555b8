/*
 * Feeds raw sample blocks to a sound manager and compares the calls that reach the audio module
 * with expected lists, covering how a stream is made, started, run dry, restarted, stopped and
 * refused. Each test starts its own kit, pushes blocks under a source id, then takes the kit's
 * call log. Taking the log empties it, so each expectation holds just the calls made since the
 * last take, and the order of takes matters.
 */
#include "soundtestkit.h"

#include <algorithm>

using namespace GAME;
using namespace GAME::test;

namespace
{

// One second of 44100 Hz stereo silence, as a video clip delivers it.
const std::vector<float> kSecond(44100 * 2, 0.0f);

TEST(ExternalStreams, TheFirstBlockMakesAndStartsAStreamThatLaterBlocksFeedAndRestart)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    // Matches the 250 ms passed to Update below, so four updates play one block of a second.
    kit.Control().msPerUpdate = 250;
    struct Step
    {
        const char* name;
        int blocks;
        int updates;
        std::vector<std::string> calls;
        float time;
    };
    // The steps share one stream, so their order matters: 2 s written less 0.5 s played leaves the
    // 1.5 s of the third step, and its last two updates add nothing.
    const Step steps[] = {
        {"first block", 1, 0, {"CreateStream -> #1", "#1 Play"}, 0.0f},
        {"fed while playing", 1, 2, {}, 0.5f},
        // Two seconds written; six more updates play it dry, and the stream stops.
        {"played dry", 0, 8, {}, 1.5f},
        {"restarted", 1, 0, {"#1 Play"}, 0.0f},
    };
    for (const Step& step : steps)
    {
        for (int i = 0; i < step.blocks; ++i)
        {
            sound.PlayExternalStream(SoundManager::kExtStreamVideo, kSecond.data(), int(kSecond.size()), 2,
                                     44100);
        }
        for (int i = 0; i < step.updates; ++i)
        {
            sound.Update(250, nullptr);
        }
        // An empty list also proves that a fed stream is neither made nor played again.
        EXPECT_EQ(kit.TakeCalls(), step.calls) << step.name;
        // What the stream played since the previous step.
        EXPECT_FLOAT_EQ(sound.GetExternalStreamTime(SoundManager::kExtStreamVideo), step.time) << step.name;
    }
    EXPECT_EQ(sound.GetNumExternalStreams(), 1u);
}

TEST(ExternalStreams, StopReleasesTheStreamAndTheNextBlockMakesAFreshOne)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    sound.PlayExternalStream(SoundManager::kExtStreamVideo, kSecond.data(), int(kSecond.size()), 2, 44100);
    // Drops the creation and play calls so the next take shows only what stopping does.
    kit.TakeCalls();
    sound.StopExternalStream(SoundManager::kExtStreamVideo);
    EXPECT_EQ(kit.TakeCalls(), (std::vector<std::string>{"#1 Stop", "ReleaseSound"}));
    EXPECT_EQ(sound.GetExternalStreamTime(SoundManager::kExtStreamVideo), 0.0f);
    // Harmless without a stream.
    sound.StopExternalStream(SoundManager::kExtStreamVideo);
    sound.StopExternalStream(7);
    EXPECT_TRUE(kit.TakeCalls().empty());
    // Serial #2 shows that a new sound was made, not the released one reused.
    sound.PlayExternalStream(SoundManager::kExtStreamVideo, kSecond.data(), int(kSecond.size()), 2, 44100);
    EXPECT_EQ(kit.TakeCalls(), (std::vector<std::string>{"CreateStream -> #2", "#2 Play"}));
    EXPECT_EQ(kit.Control().liveSounds, 1);
    sound.Shutdown();
    EXPECT_EQ(kit.Control().liveSounds, 0);
    EXPECT_EQ(sound.GetNumExternalStreams(), 0u);
}

TEST(ExternalStreams, NullAndRefusedBlocksStartNothing)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    // The casts select the float and the byte overload; the counts are nonzero, so only the
    // pointer is at fault.
    sound.PlayExternalStream(3, static_cast<const float*>(nullptr), 10, 2, 44100);
    sound.PlayExternalStream(3, static_cast<const unsigned char*>(nullptr), 10u, 2, 44100);
    EXPECT_TRUE(kit.TakeCalls().empty());
    // The mixer refuses a block without channels: the stream is made but not started.
    sound.PlayExternalStream(3, kSecond.data(), int(kSecond.size()), 0, 44100);
    EXPECT_EQ(kit.TakeCalls(), (std::vector<std::string>{"CreateStream -> #1"}));
    const unsigned char bytes[400] = {};
    // The stream left over from the refused block is reused even though the format differs, hence
    // a Play without a CreateStream.
    sound.PlayExternalStream(3, bytes, sizeof bytes, 1, 8000);
    EXPECT_EQ(kit.TakeCalls(), (std::vector<std::string>{"#1 Play"}));
}

TEST(ExternalStreams, OnlyTheVoiceSourceFollowsTheVoiceVolume)
{
    SoundKit kit;
    SoundManager& sound = kit.Start();
    // Video goes first to become #1, which makes voice #2 in the calls expected below.
    sound.PlayExternalStream(SoundManager::kExtStreamVideo, kSecond.data(), int(kSecond.size()), 2, 44100);
    const unsigned char voice[320] = {};
    sound.PlayExternalStream(SoundManager::kExtStreamVoice, voice, sizeof voice, 1, 8000);
    kit.TakeCalls();
    struct Case
    {
        float option;
        const char* call;
    };
    for (const Case& c : {Case{0.5f, "#2 SetVolume 0.500"}, Case{0.25f, "#2 SetVolume 0.250"}})
    {
        kit.GetOptions().SetFloat(Options::kVoiceVolume, c.option);
        sound.Update(16, nullptr);
        const std::vector<std::string> calls = kit.TakeCalls();
        EXPECT_TRUE(Has(calls, c.call)) << c.call;
        // Searching backwards from position 0 matches only at the start, making this a prefix
        // test: the video stream must get no volume call, whatever the value.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) { return call.rfind("#1 SetVolume", 0) == 0; }),
                  0);
    }
}

} // namespace
