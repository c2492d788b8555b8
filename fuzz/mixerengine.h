#pragma once
// A sound manager on the mixer module, linked into the target, for targets that play what they
// read: the module's entry points are handed out in place of the library the loader would open.
#include "audio/soundmanager.h"
#include "audio/soundsystem.h"
#include "engine/engine.h"
#include "engine/worldvec3.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "lib/wavwriter.h"
#include "platform/module.h"
#include "sound_mixer/soundmixercontrol.h"
#include "ui/winwindow.h"
#include "world/region.h"

#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

// The mixer module's entry points, linked into this program.
extern "C" GAME::SoundSystem* CreateSoundSystem();
extern "C" void DestroySoundSystem(GAME::SoundSystem** system);
extern "C" GAME::SoundMixerControl* GetSoundMixerControl();

namespace GAME::fuzz
{

inline void* ResolveMixer(ModuleHandle module, const char* entry)
{
    if (std::strcmp(entry, "CreateSoundSystem") == 0)
    {
        return reinterpret_cast<void*>(&CreateSoundSystem);
    }
    if (std::strcmp(entry, "DestroySoundSystem") == 0)
    {
        return reinterpret_cast<void*>(&DestroySoundSystem);
    }
    return dlsym(module, entry);
}

// A sound manager on the linked-in mixer over a scratch folder named after the target, holding
// two sounds ("sound/a.wav" and "sound/b.wav").
struct Mixer
{
    explicit Mixer(const std::string& name = program_invocation_short_name)
        : folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "modules");
        std::filesystem::create_directories(folder / "sound");
        // The module loader opens a file by the module's name before it asks for entry points: a
        // shared library the process has loaded already (the mixer's decoder) stands in for it.
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&ov_clear), &info) == 0 || info.dli_fname == nullptr)
        {
            std::abort();
        }
        std::filesystem::create_symlink(std::filesystem::canonical(info.dli_fname),
                                        folder / "modules" / MapModuleName("soundmixer.dll"));
        setenv("ENGINE_MODULE_PATH", (folder / "modules").c_str(), 1);
        SetModuleEntryResolver(&ResolveMixer);
        std::ofstream(folder / "sound" / "a.wav", std::ios::binary)
            << BuildWav(MakeTone(400, 1, 22050, 440.0, 9000), 22050, 1);
        std::ofstream(folder / "sound" / "b.wav", std::ios::binary)
            << BuildWav(MakeTone(300, 2, 44100, 220.0, 7000), 44100, 2);

        gEngine = &engine;
        engine.SetFileSystem(&files);
        files.AddSource(FileSystem::kPartitionMain, folder.string(), nullptr, false, false, false);
        UseMixerAtFullVolume(*engine.GetOptions());
        engine.GetOptions()->SetInt(Options::kSpeakerType, 1);
        if (!window.Initialize("Game", 0, 0, 320, 200, nullptr, EWindow::kStyleWindowed, nullptr))
        {
            std::abort();
        }
        sounds = new SoundManager(&loader);
        if (!sounds->Initialize(&window, "soundmixer"))
        {
            std::abort();
        }
        engine.SetSoundManager(sounds);
        sounds->SetEarsPosition(WorldVec3(&region, Vec3()));
        control = GetSoundMixerControl();
        control->msPerUpdate = 16;
    }
    ~Mixer() { std::filesystem::remove_all(folder); }
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    std::filesystem::path folder;
    Engine engine;
    FileSystem files;
    ResourceLoader loader;
    WinWindow window;
    Region region{ABBox(Vec3(), Vec3(100000, 100000, 100000))};
    SoundManager* sounds = nullptr;
    SoundMixerControl* control = nullptr;
};

} // namespace GAME::fuzz
