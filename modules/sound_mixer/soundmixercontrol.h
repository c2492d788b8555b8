#pragma once
// What the mixer module shows programs that load it beside the engine (tests, the demo, the
// benchmarks), through its own entry point "GetSoundMixerControl": never through SoundSystem.
#include "io/options.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace GAME
{

struct SoundMixerControl
{
    // One line per call the engine made ("#3 SetVolume 0.640"; sounds are numbered from 1 in
    // the order they were made). Frame updates are not recorded: a setting given the same value
    // again while its last line is still here (a 3D sound's volume each frame while its distance
    // holds, a listener standing still) adds none; once a reader took the lines out, the next one
    // is recorded. The newest lines are kept, at most kMaxCalls, so a long run holds no more.
    std::vector<std::string> calls;
    static constexpr size_t kMaxCalls = 16384;
    // What was played: interleaved stereo sixteen-bit samples at 44100 Hz, the newest kept, at most
    // kMaxMixed (ten seconds), so a game playing for hours holds no more.
    std::vector<int16_t> mixed;
    static constexpr size_t kMaxMixed = size_t(44100) * 2 * 10;
    // When set, each update's mix is handed here (samples as in `mixed`) instead of kept in
    // `mixed`, so a long run holds none of it.
    std::function<void(const int16_t* samples, size_t count)> mixSink;
    // What each module Update mixes. kRealTime, the default, mixes the time the engine's clock
    // (Platform::ReadPerformanceCounter, held still by a test's held clock) moved since the last
    // Update, as a device plays, so a sound ends once its length has passed; at most
    // kMaxRealTimeMs of it is heard, the rest of a long stall passing silently. A test drives the
    // mixer by hand with a count of milliseconds instead; 0 mixes nothing and sounds never end.
    static constexpr int kRealTime = -1;
    static constexpr int kMaxRealTimeMs = 1000;
    int msPerUpdate = kRealTime;
    // Records nothing and mixes nothing: the cost of the engine's side alone.
    bool noOp = false;
    // Forced failures.
    bool failInitialize = false;
    bool no3DSupport = false;
    bool failCreateSound = false;
    bool failLoadData = false;
    bool failCreateFileStream = false;
    // Set to end every playing sound at the next module Update, as if it had played out.
    bool finishAll = false;
    // Sounds made and not yet released.
    int liveSounds = 0;

    void Reset() { *this = SoundMixerControl(); }
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const std::string& call : calls)
        {
            count += call.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }
};

using GetSoundMixerControlFunction = SoundMixerControl* (*)();

// Every volume at full and the first playback and capture devices: the options under which what
// the mixer plays is what the engine asked for.
inline void UseMixerAtFullVolume(Options& options)
{
    for (Options::FloatName name : {Options::kMasterVolume, Options::kMusicVolume, Options::kEffectsVolume,
                                    Options::kAmbientVolume, Options::kDialogVolume, Options::kVoiceVolume})
    {
        options.SetFloat(name, 1.0f);
    }
    options.SetInt(Options::kSoundDevice, 0);
    options.SetInt(Options::kCaptureDevice, 0);
}

} // namespace GAME
