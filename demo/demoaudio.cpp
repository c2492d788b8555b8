#include "demoaudio.h"

#include "demodatabase.h"
#include "demofiles.h"

#include "audio/soundmanager.h"
#include "audio/soundpak.h"
#include "engine/engine.h"
#include "lib/wavwriter.h"
#include "objects/objectmanager.h"
#include "platform/module.h"
#include "sound_mixer/soundmixercontrol.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace
{

GAME::SoundMixerControl* MixerControl()
{
    GAME::ModuleHandle module = GAME::LoadModule("soundmixer.dll");
    auto get = reinterpret_cast<GAME::GetSoundMixerControlFunction>(
        GAME::GetModuleEntry(module, "GetSoundMixerControl"));
    return get != nullptr ? get() : nullptr;
}

// A pack of both tones, the high one three times as likely.
const DemoRecord kPackRecords[] = {
    {"records/sounds/tones.dbr", "Class,SoundPak,soundName1,sound/demo/low.wav,soundName2,sound/demo/"
                                 "high.wav,weight1,1,weight2,3,volume,0.7,volumeSet,Effects,\n"},
};

// The pack plays out over the frames after it starts: it and its records stay until the end.
struct DemoPack
{
    DemoSceneDatabase database;
    GAME::SoundPak* pak = nullptr;
};
std::unique_ptr<DemoPack> gPack;

// What the mixer plays goes to the file as it is made: a long run holds none of it. The game
// loop runs thousands of frames a second, each mixing a frame's worth of sound, so the file keeps
// the first minute and the rest is only counted.
constexpr uint64_t kMixFileSamples = 60 * 44100 * 2;
GAME::WavStreamWriter gMixFile;
std::string gMixPath;
uint64_t gMixedSamples = 0;

// False when the pack did not load or played nothing.
bool PlayDemoPack(const std::string& dataFolder)
{
    gPack = std::make_unique<DemoPack>();
    if (!gPack->database.Open(dataFolder + "/sound/sounds.arz", kPackRecords))
    {
        gPack.reset();
        return false;
    }
    const char* name = kPackRecords[0].name;
    gPack->pak = GAME::ObjectManager::Get()->CreateObjectFromFile<GAME::SoundPak>(name);
    if (gPack->pak == nullptr)
    {
        std::printf("demo: sound pack %s did not load\n", name);
        return false;
    }
    GAME::SoundPak& pak = *gPack->pak;
    pak.Play2D(true, false);
    const char* played = nullptr;
    for (int i = 0; i < pak.GetNumLoaded(); ++i)
    {
        if (pak.GetLastPlayedId() != -1 && pak.GetSound(i).id == pak.GetLastPlayedId())
        {
            played = pak.GetSound(i).GetFileName();
        }
    }
    if (played != nullptr)
    {
        std::printf("demo: sound pack %s (%d sounds) played %s\n", name, pak.GetNumLoaded(), played);
    }
    else
    {
        std::printf("demo: sound pack %s (%d sounds) played nothing\n", name, pak.GetNumLoaded());
    }
    return played != nullptr;
}

} // namespace

bool StartDemoAudio(GAME::Engine& engine, const std::string& dataFolder, const std::string& outputFolder)
{
    GAME::SoundManager* sound = engine.GetSoundManager();
    GAME::SoundMixerControl* control = MixerControl();
    if (sound == nullptr || !sound->IsInitialized() || control == nullptr)
    {
        std::printf("demo: sound off\n");
        return false;
    }
    bool started = true;
    // Each frame mixes a frame's worth of sound, as a real device would play it out.
    control->msPerUpdate = 16;
    gMixPath = (std::filesystem::path(outputFolder) / "demo_mix.wav").string();
    if (gMixFile.Open(gMixPath, 44100, 2))
    {
        control->mixSink = [](const int16_t* samples, size_t count)
        {
            const uint64_t room = kMixFileSamples - std::min(gMixedSamples, kMixFileSamples);
            gMixFile.Append(samples, size_t(std::min<uint64_t>(count, room)));
            gMixedSamples += count;
        };
    }
    else
    {
        std::printf("demo: %s could not be written\n", gMixPath.c_str());
        started = false;
    }
    const std::filesystem::path folder = std::filesystem::path(dataFolder) / "sound" / "demo";
    MakeDemoFolder(folder);
    const char* files[] = {"sound/demo/low.wav", "sound/demo/high.wav"};
    const double tones[] = {220.0, 660.0};
    for (int i = 0; i < 2; ++i)
    {
        GAME::WriteWavFile((std::filesystem::path(dataFolder) / files[i]).string(),
                           GAME::BuildWav(GAME::MakeTone(22050, 1, 44100, tones[i], 9000), 44100, 1));
        GAME::SoundDescriptor descriptor;
        if (sound->Load(files[i], descriptor) && sound->Play2D(descriptor, true))
        {
            std::printf("demo: playing %s (%.0f Hz tone)\n", files[i], tones[i]);
        }
        else
        {
            std::printf("demo: %s did not play\n", files[i]);
            started = false;
        }
    }
    return PlayDemoPack(dataFolder) && started;
}

bool FinishDemoAudio()
{
    if (gPack != nullptr)
    {
        // The pack goes before the records it was made from.
        if (gPack->pak != nullptr)
        {
            GAME::ObjectManager::Get()->DestroyObject(gPack->pak);
        }
        gPack.reset();
    }
    GAME::SoundMixerControl* control = MixerControl();
    if (control != nullptr)
    {
        control->mixSink = nullptr;
    }
    if (!gMixFile.IsOpen())
    {
        return true;
    }
    const uint64_t samples = gMixFile.GetSampleCount();
    const bool written = gMixFile.Close();
    if (samples == 0)
    {
        std::error_code ignored;
        std::filesystem::remove(gMixPath, ignored);
        return true;
    }
    if (!written)
    {
        std::printf("demo: %s could not be written\n", gMixPath.c_str());
        return false;
    }
    std::printf("demo: mixed %.2f s of sound into %s%s\n", double(gMixedSamples / 2) / 44100.0,
                gMixPath.c_str(), gMixedSamples > samples ? " (its first minute)" : "");
    return true;
}
