// The game program that drives the engine: what a game team's main() looks like.
#include "demodata.h"
#include "demoobjects.h"
#include "demorecords.h"
#include "engine/engine.h"
#include "io/databasearchive.h"
#include "io/filesystem.h"
#include "net/connectionmanager.h"
#include "physics/physicsengine2.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "world/world.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{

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

// "--frames N": how many frames the demo runs; 300 when absent, and for anything but a whole
// number from 0 to 1000000.
int FrameCount(int argc, char** argv)
{
    constexpr long kDefaultFrames = 300;
    constexpr long kMaxFrames = 1000000;
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::strcmp(argv[i], "--frames") == 0)
        {
            char* end = nullptr;
            const long frames = std::strtol(argv[i + 1], &end, 10);
            if (end != argv[i + 1] && *end == '\0' && frames >= 0 && frames <= kMaxFrames)
            {
                return static_cast<int>(frames);
            }
            std::fprintf(stderr, "demo: --frames takes a whole number from 0 to %ld; running %ld\n",
                         kMaxFrames, kDefaultFrames);
        }
    }
    return static_cast<int>(kDefaultFrames);
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path outDir = std::filesystem::absolute(OutputFolder(argc, argv));
    std::filesystem::create_directories(outDir);

    // The game's data: an archive and loose files, and the record database the engine loads
    // from the base user path. Both are built on the first run and after the writers change.
    const std::filesystem::path dataDir = outDir / "data";
    GAME::FileSystem fileSystem;
    if (!ClearStaleDemoData(dataDir.string()) || !MountDemoData(fileSystem, dataDir.string()))
    {
        std::fprintf(stderr, "demo: cannot build or mount the data folder %s\n", dataDir.c_str());
        return 1;
    }
    if (!BuildDemoDatabase(dataDir.string()) || !StampDemoData(dataDir.string()))
    {
        return 1;
    }

    GAME::Engine* engine = new GAME::Engine;
    GAME::gEngine = engine;
    engine->SetLogPath((outDir / "game").string());
    engine->SetBaseUserPath(dataDir.string());
    engine->SetSavePath((outDir / "saves").string());

    // Windowless, with the headless render device; no sound module, nothing on the network.
    GAME::GraphicsEngineSettings settings;
    settings.deviceName = "headless";
    settings.width = 1280;
    settings.height = 720;
    engine->Initialize(nullptr, settings, false, &fileSystem, std::string(), false, true, "nosound", false,
                       false);

    GAME::GraphicsEngine* graphics = engine->GetGraphicsEngine();
    GAME::RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    engine->Log(GAME::kLogNormal, GAME::gLogRelease, "Demo started: %s, %dx%d.",
                device != nullptr ? device->GetDescription() : "no device", graphics->GetWidth(),
                graphics->GetHeight());

    std::printf("demo: log files %s and %s\n", (outDir / "game.html").c_str(), (outDir / "game.xml").c_str());
    std::printf("demo: started %s (%s, %dx%d), physics %s, input %s, world %s, network %s\n",
                device != nullptr ? device->GetDescription() : "no device", graphics->GetGenerationName(),
                graphics->GetWidth(), graphics->GetHeight(),
                engine->GetPhysicsEngine() != nullptr && engine->GetPhysicsEngine()->IsThreaded()
                    ? "threaded"
                    : "unthreaded",
                engine->GetInputDevice() != nullptr ? "on" : "off (no window)",
                engine->GetWorld() != nullptr ? "ready" : "missing",
                engine->IsNetworkEnabled() ? "enabled" : "offline");
    GAME::DatabaseArchive* database = engine->GetDatabaseArchive();
    std::printf("demo: data in %s, %d records in the database\n", dataDir.c_str(),
                database != nullptr ? DecodeDemoRecords(*database) : -1);
    ReadDemoFile(fileSystem, kDemoArchiveFile);
    ReadDemoFile(fileSystem, kDemoLooseFile);
    if (!RunDemoObjects(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the objects and resources part did not run\n");
    }

    // The game loop: one update and one render per frame, as fast as the engine runs them.
    const int frames = FrameCount(argc, argv);
    const auto loopStart = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame)
    {
        engine->Update(nullptr, nullptr, true, nullptr);
        engine->Render();
        engine->PresentSurface();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();
    std::printf("demo: %d frames in %.3f s, %.0f frames per second of engine frame work\n", frames, seconds,
                seconds > 0.0 ? frames / seconds : 0.0);

    engine->Shutdown();
    GAME::gEngine = nullptr;
    delete engine;
    return 0;
}
