#include "demoaudio.h"

#include "audio/soundmanager.h"
#include "engine/engine.h"
#include "lib/wavwriter.h"
#include "platform/module.h"
#include "sound_mixer/soundmixercontrol.h"

#include <cstdio>
#include <filesystem>

namespace
{

GAME::SoundMixerControl* MixerControl()
{
    GAME::ModuleHandle module = GAME::LoadModule("soundmixer.dll");
    auto get = reinterpret_cast<GAME::GetSoundMixerControlFunction>(
        GAME::GetModuleEntry(module, "GetSoundMixerControl"));
    return get != nullptr ? get() : nullptr;
}

} // namespace

bool StartDemoAudio(GAME::Engine& engine, const std::string& dataFolder)
{
    GAME::SoundManager* sound = engine.GetSoundManager();
    GAME::SoundMixerControl* control = MixerControl();
    if (sound == nullptr || !sound->IsInitialized() || control == nullptr)
    {
        std::printf("demo: sound off\n");
        return false;
    }
    // Each frame mixes a frame's worth of sound, as a real device would play it out.
    control->msPerUpdate = 16;
    const std::filesystem::path folder = std::filesystem::path(dataFolder) / "sound" / "demo";
    std::filesystem::create_directories(folder);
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
        }
    }
    return true;
}

void FinishDemoAudio(const std::string& outputFolder)
{
    GAME::SoundMixerControl* control = MixerControl();
    if (control == nullptr || control->mixed.empty())
    {
        return;
    }
    const std::string path = (std::filesystem::path(outputFolder) / "demo_mix.wav").string();
    GAME::WriteWavFile(path, GAME::BuildWav(control->mixed, 44100, 2));
    std::printf("demo: mixed %.2f s of sound into %s\n", double(control->mixed.size() / 2) / 44100.0,
                path.c_str());
}
