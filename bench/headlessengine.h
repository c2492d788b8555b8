#pragma once
// A started engine for benchmarks: the headless render device, no sound, logs and user files in
// a fresh temporary folder, published in gEngine while it lives; shut down, with its folder
// removed and the previous gEngine back, when it goes.
#include "engine/engine.h"
#include "io/options.h"
#include "render/graphicsengine.h"

#include <filesystem>
#include <string>
#include <unistd.h>

struct HeadlessEngine
{
    explicit HeadlessEngine(const std::string& name)
    {
        folder = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        previous = GAME::gEngine;
        GAME::gEngine = &engine;
        engine.SetLogPath((folder / "game").string());
        engine.SetBaseUserPath(folder.string());
        // Nothing a benchmark runs looks for a router beyond this machine.
        engine.GetOptions()->SetBool(GAME::Options::kUPnPEnable, false);
        GAME::GraphicsEngineSettings settings;
        settings.deviceName = "headless";
        engine.Initialize(nullptr, settings, false, nullptr, std::string(), false, true, "nosound", false,
                          false);
    }
    ~HeadlessEngine()
    {
        engine.Shutdown();
        GAME::gEngine = previous;
        std::filesystem::remove_all(folder);
    }
    HeadlessEngine(const HeadlessEngine&) = delete;
    HeadlessEngine& operator=(const HeadlessEngine&) = delete;

    std::filesystem::path folder;
    GAME::Engine engine;
    GAME::Engine* previous = nullptr;
};
