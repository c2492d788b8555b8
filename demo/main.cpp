// The game program that drives the engine: what a game team's main() looks like.
#include "engine/engine.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{

// Initialize opens the log files as its first step; until the demo calls Initialize, it opens
// them through that same step.
class DemoEngine : public GAME::Engine
{
public:
    using Engine::OpenLogFiles;
};

std::string OutputFolder(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::strcmp(argv[i], "--out") == 0)
        {
            return argv[i + 1];
        }
    }
    return "demo-out";
}

// The categories every subsystem logs under, created as start-up creates them.
void CreateLogCategories(GAME::Engine& engine)
{
    GAME::gLogNoCategory = engine.CreateLogCategory("NoCategory");
    GAME::gLogEngine = engine.CreateLogCategory("Engine");
    GAME::gLogGraphics = engine.CreateLogCategory("Graphics");
    GAME::gLogRelease = engine.CreateLogCategory("Release");
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path outDir = std::filesystem::absolute(OutputFolder(argc, argv));
    std::filesystem::create_directories(outDir);

    DemoEngine* engine = new DemoEngine;
    GAME::gEngine = engine;
    engine->SetLogPath((outDir / "game").string());
    engine->OpenLogFiles();
    CreateLogCategories(*engine);

    engine->Log(GAME::kLogNormal, GAME::gLogRelease, "Engine %s started.", GAME::Engine::GetVersion());
    engine->Log(GAME::kLogWarning, GAME::gLogRelease, "Loading <%s> & its\tneighbours.", "records/town.dbr");
    engine->Log(GAME::kLogNormal, GAME::gLogEngine, "Engine category: not written.");
    engine->SetFrameCount(1);
    engine->Log(GAME::kLogError, GAME::gLogRelease, "Frame one: %d regions streamed.", 3);
    engine->CloseLogFiles();

    std::printf("demo: log files %s and %s\n", (outDir / "game.html").c_str(), (outDir / "game.xml").c_str());
    GAME::gEngine = nullptr;
    delete engine;
    return 0;
}
