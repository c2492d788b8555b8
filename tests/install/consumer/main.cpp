#include "engine/engine.h"
#include "render/graphicsengine.h"

#include <cstdio>

int main()
{
    GAME::Engine engine;
    GAME::gEngine = &engine;
    GAME::GraphicsEngineSettings settings;
    settings.deviceName = "headless";
    engine.Initialize(nullptr, settings, false, nullptr, std::string(), false, true, "nosound", false, false);
    const bool started = engine.GetGraphicsEngine() != nullptr;
    engine.Shutdown();
    GAME::gEngine = nullptr;
    std::printf("engine %s\n", started ? "started and stopped" : "did not start");
    return started ? 0 : 1;
}
