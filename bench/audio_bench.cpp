// The sound manager's frame with every slot busy (looping three-dimensional sounds moved each
// frame, half of them fading) on the mixer module's no-op mode, beside a bare loop making the
// same calls on the module's sounds.
#include "audio/sound.h"
#include "audio/soundmanager.h"
#include "audio/soundsystem.h"
#include "engine/engine.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "lib/wavwriter.h"
#include "sound_mixer/soundmixercontrol.h"
#include "ui/winwindow.h"
#include "world/region.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace
{

using namespace GAME;

// Sets up an engine, a window and a sound manager around a short generated tone, then times a
// manager frame against direct calls on sounds from the same sound system. AudioBench holds what
// both cases need and publishes its engine through gEngine, so only one instance may exist at a
// time. One case fills the slots through the manager; the other creates the same number of sounds
// itself. Tone, looping and starting positions match in both, and a change to one belongs in the
// other too.
struct AudioBench
{
    AudioBench()
    {
        // The process id keeps runs at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("audio_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "sound");
        // 4410 samples at 44100 Hz last a tenth of a second, so the sounds must loop to keep their
        // slots busy.
        WriteWavFile((folder / "sound/hum.wav").string(),
                     BuildWav(MakeTone(4410, 1, 44100, 220.0, 8000), 44100, 1));
        gEngine = &engine;
        engine.SetFileSystem(&files);
        files.AddSource(FileSystem::kPartitionMain, folder.string(), nullptr, false, false, false);
        UseMixerAtFullVolume(*engine.GetOptions());
        window.Initialize("Bench", 0, 0, 320, 200, nullptr, EWindow::kStyleWindowed, nullptr);
        ModuleHandle module = LoadModule("soundmixer.dll");
        auto get =
            reinterpret_cast<GetSoundMixerControlFunction>(GetModuleEntry(module, "GetSoundMixerControl"));
        // A missing entry point leaves control null, and the no-op switch is then skipped.
        control = get != nullptr ? get() : nullptr;
        if (control != nullptr)
        {
            control->noOp = true;
        }
        sound = new SoundManager(&loader);
        sound->Initialize(&window, "soundmixer");
        sound->SetEarsPosition(WorldVec3(&region, Vec3()));
    }
    ~AudioBench()
    {
        // The manager goes first, while the window, loader and engine it was given still exist.
        // The engine's file system pointer is cleared next, because files is destroyed before
        // engine when the members go in reverse order.
        delete sound;
        engine.SetFileSystem(nullptr);
        gEngine = nullptr;
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    Engine engine;
    FileSystem files;
    ResourceLoader loader;
    WinWindow window;
    SoundMixerControl* control = nullptr;
    SoundManager* sound = nullptr;
    Region region{ABBox(Vec3(), Vec3(1000, 1000, 1000))};
};

void SoundManagerUpdateFullSlots(benchmark::State& state)
{
    Beside(state, "SoundCallsBareLoop", 3);
    AudioBench bench;
    SoundDescriptor hum;
    bench.sound->Load("sound/hum.wav", hum);
    hum.loop = true;
    std::vector<SoundDescriptor> playing;
    for (int i = 0; i < SoundManager::kMaxConcurrentSounds; ++i)
    {
        SoundDescriptor copy = hum;
        // Separate ids let the fade and the position updates address one sound each.
        copy.id = i + 1000;
        // Spreads the sounds on a grid ten wide: i = 37 lands at x 7, z 3.
        copy.position = WorldVec3(&bench.region, Vec3(float(i % 10), 0, float(i / 10)));
        bench.sound->Play3D(copy, true);
        playing.push_back(copy);
    }
    for (int i = 0; i < SoundManager::kMaxConcurrentSounds; i += 2)
    {
        // Counted in the units of Update's 16, this fade would take 67,108,864 frames, so it stays
        // in progress for the whole run.
        bench.sound->FadeSound(playing[size_t(i)].id, 1 << 30, 0, false);
    }
    float step = 0.0f;
    for (auto _ : state)
    {
        step += 0.01f;
        for (SoundDescriptor& moving : playing)
        {
            // The step grows every frame, so each update carries a new position.
            bench.sound->UpdatePosition(moving, WorldVec3(&bench.region, Vec3(step, 0, 1)));
        }
        bench.sound->Update(16, nullptr);
    }
    benchmark::DoNotOptimize(bench.sound->GetNumPlaying());
}

void SoundCallsBareLoop(benchmark::State& state)
{
    AudioBench bench;
    SoundSystem* system = bench.sound->GetSoundSystem();
    // Made the way the manager's play makes its sounds (the same image loaded, looping, placed),
    // so that both walk sounds of one shape and size in memory.
    const std::string image = BuildWav(MakeTone(4410, 1, 44100, 220.0, 8000), 44100, 1);
    std::vector<Sound*> sounds;
    for (int i = 0; i < SoundManager::kMaxConcurrentSounds; ++i)
    {
        SoundSample* sample = system->CreateSound(true);
        sample->LoadData(image.data(), unsigned(image.size()));
        sample->SetLoopCount(-1);
        sample->SetVolume(0.8f);
        sample->SetPlaybackRate(44100);
        sample->SetFalloffDistances(5.5f, 100.0f);
        sample->Set3dPosition(float(i % 10), 0, float(i / 10));
        sample->Play();
        sounds.push_back(sample);
    }
    float step = 0.0f;
    for (auto _ : state)
    {
        step += 0.01f;
        for (Sound* sound : sounds)
        {
            sound->Set3dPosition(step, 0, 1);
        }
        for (Sound* sound : sounds)
        {
            // IsPlaying is called only when the sound is not paused, so a playing sound costs both
            // queries.
            benchmark::DoNotOptimize(sound->IsPaused() || sound->IsPlaying());
            sound->Update();
            sound->SetVolume(step);
        }
        system->Update();
    }
    for (Sound* sound : sounds)
    {
        // The sounds belong to the manager's sound system, so they are released before bench is
        // destroyed and takes the manager with it.
        system->ReleaseSound(sound);
    }
}

BENCHMARK(SoundManagerUpdateFullSlots);
BENCHMARK(SoundCallsBareLoop);

} // namespace
