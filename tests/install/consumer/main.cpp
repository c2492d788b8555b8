// The README's least game program, built against the installed package. "--without-gengine"
// leaves GAME::gEngine unset, as a program written without the README's first step would.
#include "engine/engine.h"
#include "render/graphicsengine.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const bool setGlobal = !(argc > 1 && std::strcmp(argv[1], "--without-gengine") == 0);

    GAME::Engine* engine = new GAME::Engine;
    if (setGlobal)
    {
        GAME::gEngine = engine;
    }
    engine->SetLogPath("game");
    engine->SetBaseUserPath(".");
    engine->SetDefaultSettingsPath("settings_default.txt");
    engine->SetNormalSettingsPath("settings.txt");
    engine->SetSavePath("saves");

    GAME::GraphicsEngineSettings settings;
    settings.deviceName = "headless";
    // Written before start-up: it must reach the output even when start-up ends the process.
    std::printf("game: starting the engine\n");
    engine->Initialize(nullptr, settings, false, nullptr, std::string(), false, true, "soundmixer", false,
                       false);
    for (int frame = 0; frame < 100; ++frame)
    {
        engine->Update(nullptr, nullptr, true, nullptr);
        engine->Render();
        engine->PresentSurface();
    }
    engine->Shutdown();
    GAME::gEngine = nullptr;
    delete engine;
    std::printf("game: ran 100 frames\n");
    return 0;
}
