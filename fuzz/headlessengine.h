#pragma once
// A running engine on the in-process headless device, in a scratch folder named after the target,
// for targets whose readers make device resources through the graphics engine.
#include "engine/engine.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "platform/module.h"
#include "render/graphicsengine.h"
#include "render_headless/headlessdevice.h"

#include <FreeImage.h>
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace GAME::fuzz
{

inline RenderDevice* CreateInProcessDevice(Engine*, bool)
{
    return new HeadlessDevice;
}

inline void DestroyInProcessDevice(RenderDevice* device)
{
    delete device;
}

// The fuzz build makes no modules: the headless device is linked in, and its two entry points are
// handed out here for whatever library stands at the module's place.
inline void* ResolveInProcess(ModuleHandle module, const char* entry)
{
    if (std::strcmp(entry, "CreateRenderDevice") == 0)
    {
        return reinterpret_cast<void*>(&CreateInProcessDevice);
    }
    if (std::strcmp(entry, "DestroyRenderDevice") == 0)
    {
        return reinterpret_cast<void*>(&DestroyInProcessDevice);
    }
    return dlsym(module, entry);
}

struct HeadlessEngine
{
    explicit HeadlessEngine(const std::string& name = program_invocation_short_name)
        : folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "modules");
        // The module loader opens a file by the module's name before it asks for entry points: a
        // library the process has loaded already stands in for it.
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&FreeImage_GetVersion), &info) == 0 || info.dli_fname == nullptr)
        {
            std::abort();
        }
        std::filesystem::create_symlink(std::filesystem::canonical(info.dli_fname),
                                        folder / "modules" / MapModuleName("headless"));
        setenv("ENGINE_MODULE_PATH", (folder / "modules").c_str(), 1);
        SetModuleEntryResolver(&ResolveInProcess);

        files.AddSource(FileSystem::kPartitionMain, folder.string(), "", false, false, false);
        gEngine = &engine;
        engine.SetLogPath((folder / "game").string());
        engine.SetBaseUserPath(folder.string());
        // Nothing a target runs looks for a router beyond this machine.
        engine.GetOptions()->SetBool(Options::kUPnPEnable, false);
        GraphicsEngineSettings settings;
        settings.deviceName = "headless";
        settings.width = 64;
        settings.height = 64;
        engine.Initialize(nullptr, settings, false, &files, std::string(), false, true, "nosound", false,
                          false);
        graphics = engine.GetGraphicsEngine();
        if (graphics == nullptr || graphics->GetRenderDevice() == nullptr)
        {
            std::abort();
        }
    }
    ~HeadlessEngine()
    {
        engine.Shutdown();
        std::filesystem::remove_all(folder);
    }
    HeadlessEngine(const HeadlessEngine&) = delete;
    HeadlessEngine& operator=(const HeadlessEngine&) = delete;

    std::filesystem::path folder;
    FileSystem files;
    Engine engine;
    GraphicsEngine* graphics = nullptr;
};

// The target's engine (a HeadlessEngine, or a kind of one), made by the first call. A target makes
// that call from LLVMFuzzerInitialize, before its first input: the start takes half a second alone
// and many times that on a loaded machine, which no input's time limit is to pay.
template <class Setup = HeadlessEngine> Setup& Started()
{
    static Setup setup;
    return setup;
}

} // namespace GAME::fuzz
