// The game program that drives the engine: what a game team's main() looks like.
#include "demoactors.h"
#include "demoambiance.h"
#include "demoanim.h"
#include "demoaudio.h"
#include "democamera.h"
#include "democanvas.h"
#include "democlient.h"
#include "democrowd.h"
#include "demodata.h"
#include "demodiagnostics.h"
#include "demodisplay.h"
#include "demoeffectentities.h"
#include "demoeffects.h"
#include "demoentities.h"
#include "demofiles.h"
#include "demofog.h"
#include "demograss.h"
#include "demogrid.h"
#include "demoinput.h"
#include "demolake.h"
#include "demolights.h"
#include "demolines.h"
#include "demomap.h"
#include "demomapdata.h"
#include "demomapimage.h"
#include "demomatchmaking.h"
#include "demomeshes.h"
#include "demomeshinstances.h"
#include "demonav.h"
#include "demonetwork.h"
#include "demoobjects.h"
#include "demoparticles.h"
#include "demopatch.h"
#include "demopath.h"
#include "demopathmesh.h"
#include "demophysics.h"
#include "demoragdoll.h"
#include "demorecords.h"
#include "demorenderdebugger.h"
#include "demorenderer.h"
#include "demoscript.h"
#include "demosectors.h"
#include "demoserver.h"
#include "demosession.h"
#include "demoshaders.h"
#include "demosteam.h"
#include "demoterrain.h"
#include "demotext.h"
#include "demotexture.h"
#include "demovideo.h"
#include "demowater.h"
#include "demoweather.h"
#include "demoworldfile.h"
#include "engine/core/profile.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/worldvec3.h"
#include "io/databasearchive.h"
#include "io/filesystem.h"
#include "net/connectionmanager.h"
#include "net/enginepacketcreator.h"
#include "physics/physicsengine2.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "ui/winwindow.h"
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

// "--diagnostics": the run is profiled and its performance statistics gathered; the profiler's
// call tree and the statistics file are written at the end.
bool DiagnosticsWanted(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--diagnostics") == 0)
        {
            return true;
        }
    }
    return false;
}

// The newest performance statistics file of the folder, or "" when there is none.
std::string NewestStatisticsFile(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::path newest;
    std::filesystem::file_time_type newestTime;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
    {
        const std::filesystem::file_time_type time = entry->last_write_time(error);
        if (!error && entry->path().extension() == ".csv" && (newest.empty() || time > newestTime))
        {
            newest = entry->path();
            newestTime = time;
        }
        error.clear();
    }
    return newest.string();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string outFolder = OutputFolder(argc, argv);
    std::error_code error;
    const std::filesystem::path outDir = std::filesystem::absolute(outFolder, error);
    if (error)
    {
        std::fprintf(stderr, "demo: cannot create %s: %s\n", outFolder.c_str(), error.message().c_str());
        return 1;
    }
    if (!MakeDemoFolder(outDir))
    {
        return 1;
    }

    // The game's data: an archive and loose files, and the record database the engine loads
    // from the base user path. Both are built on the first run and after the writers change.
    const std::filesystem::path dataDir = outDir / "data";
    GAME::FileSystem fileSystem;
    if (!PrepareDemoDataFolder(dataDir.string()))
    {
        return 1;
    }
    if (!BuildDemoTextArchive(dataDir.string()) || !BuildDemoShaders(dataDir.string()) ||
        !MountDemoData(fileSystem, dataDir.string()))
    {
        std::fprintf(stderr, "demo: cannot build or mount the data folder %s\n", dataDir.c_str());
        return 1;
    }
    if (!BuildDemoDatabase(dataDir.string()) || !BuildDemoTexture(dataDir.string()) ||
        !BuildDemoFonts(dataDir.string()) || !StampDemoData(dataDir.string()))
    {
        return 1;
    }

    GAME::Engine* engine = new GAME::Engine;
    GAME::gEngine = engine;
    // The demo has no packet classes of its own: the engine's kinds are all it receives.
    GAME::EnginePacketCreator packetCreator;
    engine->SetNetPacketCreator(&packetCreator);
    engine->SetLogPath((outDir / "game").string());
    engine->SetBaseUserPath(dataDir.string());
    engine->SetSavePath((outDir / "saves").string());
    if (!PrepareDemoSettings(*engine, outDir.string()))
    {
        return 1;
    }

    // The window stand-in, the headless render device and the mixer sound module; nothing on
    // the network.
    GAME::WinWindow window;
    window.Initialize("Demo", 0, 0, 1280, 720, nullptr, GAME::EWindow::kStyleWindowed, nullptr);
    GAME::GraphicsEngineSettings settings;
    settings.deviceName = "headless";
    settings.width = 1280;
    settings.height = 720;
    engine->Initialize(&window, settings, false, &fileSystem, std::string(), false, true, "soundmixer", false,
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
    PrintDemoOptionsAndText(*engine);
    RunDemoShaders(*engine);
    RunDemoTexture(*engine);
    if (!RunDemoObjects(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the objects and resources part did not run\n");
    }
    if (!RunDemoEntities(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the entities part did not run\n");
    }
    if (!RunDemoLights(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the lights part did not run\n");
    }
    if (!RunDemoMap(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the map part did not run\n");
    }
    if (!RunDemoGrid(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the grid part did not run\n");
    }
    if (!RunDemoTerrain(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the terrain part did not run\n");
    }
    if (!RunDemoGrass(*engine, dataDir.string()))
    {
        std::fprintf(stderr, "demo: the grass part did not run\n");
    }
    if (!RunDemoPatch(*engine, dataDir.string()))
    {
        std::fprintf(stderr, "demo: the patch part did not run\n");
    }
    if (!RunDemoRenderer(*engine, dataDir.string()))
    {
        std::fprintf(stderr, "demo: the renderer part did not run\n");
    }
    if (!RunDemoCanvas(*engine))
    {
        std::fprintf(stderr, "demo: the canvas part did not run\n");
    }
    if (!RunDemoParticles())
    {
        std::fprintf(stderr, "demo: the particles part did not run\n");
    }
    if (!RunDemoEffects(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the effects part did not run\n");
    }
    if (!RunDemoEffectEntities(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the effect entities part did not run\n");
    }
    if (!RunDemoText(*engine))
    {
        std::fprintf(stderr, "demo: the text part did not run\n");
    }
    if (!RunDemoSectors(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the sectors part did not run\n");
    }
    if (!RunDemoPathMesh())
    {
        std::fprintf(stderr, "demo: the path mesh part did not run\n");
    }
    if (!RunDemoNav())
    {
        std::fprintf(stderr, "demo: the nav part did not run\n");
    }
    if (!RunDemoPath())
    {
        std::fprintf(stderr, "demo: the path part did not run\n");
    }
    if (!RunDemoCrowd())
    {
        std::fprintf(stderr, "demo: the crowd part did not run\n");
    }
    if (!RunDemoAmbiance(*engine, dataDir.string()))
    {
        std::fprintf(stderr, "demo: the ambiance part did not run\n");
    }
    if (!RunDemoMapData(*engine))
    {
        std::fprintf(stderr, "demo: the map data part did not run\n");
    }
    if (!RunDemoFog(*engine))
    {
        std::fprintf(stderr, "demo: the fog part did not run\n");
    }
    if (!RunDemoMapImage(*engine, outDir.string()))
    {
        std::fprintf(stderr, "demo: the map image part did not run\n");
    }
    if (!RunDemoWorldFile(argc, argv, dataDir.string()))
    {
        std::fprintf(stderr, "demo: the world file part did not run\n");
    }
    if (!RunDemoActors(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the actors part did not run\n");
    }
    if (!RunDemoLines(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the lines part did not run\n");
    }
    if (!RunDemoMeshes())
    {
        std::fprintf(stderr, "demo: the meshes part did not run\n");
    }
    if (!RunDemoPhysics(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the physics part did not run\n");
    }
    if (!RunDemoRagdoll())
    {
        std::fprintf(stderr, "demo: the ragdoll part did not run\n");
    }
    if (!RunDemoAnimations())
    {
        std::fprintf(stderr, "demo: the animations part did not run\n");
    }
    if (!RunDemoWater(*engine))
    {
        std::fprintf(stderr, "demo: the water part did not run\n");
    }
    if (!RunDemoLake(*engine))
    {
        std::fprintf(stderr, "demo: the lake part did not run\n");
    }
    if (!RunDemoWeather(*engine))
    {
        std::fprintf(stderr, "demo: the weather part did not run\n");
    }
    if (!RunDemoMeshInstances(*engine, dataDir.string()))
    {
        std::fprintf(stderr, "demo: the mesh instances part did not run\n");
    }
    if (!RunDemoScript(dataDir.string()))
    {
        std::fprintf(stderr, "demo: the script part did not run\n");
    }

    StartDemoAudio(*engine, dataDir.string(), outDir.string());
    if (!RunDemoCamera(*engine))
    {
        std::fprintf(stderr, "demo: the camera part did not run\n");
    }
    RunDemoVideo(*engine, dataDir.string());
    RunDemoNetwork();
    if (!RunDemoMatchmaking())
    {
        std::fprintf(stderr, "demo: the matchmaking part did not run\n");
    }
    StartDemoSteam(argc, argv, outDir.string());
    if (!RunDemoSession(*engine, dataDir.string()))
    {
        std::fprintf(stderr, "demo: the session part did not run\n");
    }
    StartDemoServer(*engine, argc, argv);
    RunDemoClient(*engine, argc, argv);
    if (!RunDemoDiagnostics(*engine, argc, argv))
    {
        std::fprintf(stderr, "demo: the diagnostics part did not run\n");
    }
    if (!RunDemoInput(*engine, window))
    {
        std::fprintf(stderr, "demo: the input part did not run\n");
    }
    if (!RunDemoRenderDebugger(*engine, window, argc, argv))
    {
        std::fprintf(stderr, "demo: the render debugger part did not run\n");
    }
    if (!RunDemoDisplay(*engine))
    {
        std::fprintf(stderr, "demo: the display part did not run\n");
    }

    // With diagnostics the camera stands in one region of the world, and every frame is profiled.
    const bool diagnostics = DiagnosticsWanted(argc, argv);
    GAME::World* world = engine->GetWorld();
    if (diagnostics && world != nullptr)
    {
        if (world->GetNumRegions() == 0)
        {
            world->AddRegion("demo", GAME::IntVec3(),
                             GAME::ABBox(GAME::Vec3(), GAME::Vec3(100.0f, 50.0f, 100.0f)), GAME::RegionId());
        }
        if (world->GetFileName().empty())
        {
            world->SetFileName("levels/demo.map");
        }
        engine->EnablePerfStats(true);
        engine->ShowProfiler(true);
    }
    const GAME::WorldVec3 camera(world != nullptr ? world->GetRegion(0) : nullptr,
                                 GAME::Vec3(5.0f, 0.0f, 5.0f));

    // The game loop: one update and one render per frame, as fast as the engine runs them.
    const int frames = FrameCount(argc, argv);
    const auto loopStart = std::chrono::steady_clock::now();
    auto frameStart = loopStart;
    for (int frame = 0; frame < frames; ++frame)
    {
        GAME::Profile::BeginFrame();
        {
            GAME::Profile frameScope("Frame");
            {
                GAME::Profile updateScope("Update");
                engine->Update(nullptr, nullptr, true, nullptr);
            }
            {
                GAME::Profile renderScope("Render");
                engine->Render();
                engine->PresentSurface();
            }
        }
        GAME::Profile::EndFrame();
        const auto frameEnd = std::chrono::steady_clock::now();
        const int frameMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(frameEnd - frameStart).count());
        engine->UpdatePerfTracker(camera, frameMs);
        UpdateDemoSteam(frameMs);
        frameStart = frameEnd;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();
    std::printf("demo: %d frames in %.3f s, %.0f frames per second of engine frame work\n", frames, seconds,
                seconds > 0.0 ? frames / seconds : 0.0);
    // The renderer's own statistics of the last frames, as its statistics lines show them.
    GAME::GraphicsStats stats;
    graphics->GetStats(stats);
    std::printf("demo: renderer %s, generation %s\n",
                device != nullptr ? device->GetDescription() : "no device", graphics->GetGenerationName());
    std::printf("demo: renderer %0.2f FPS, %u faces, %d faces per second, %u draw calls, %0.2f MB physical "
                "memory used, %0.2f MB video memory free\n",
                stats.framesPerSecond, stats.facesRendered, stats.facesPerSecond, stats.drawCalls,
                stats.memoryUsedMB, stats.freeVideoMemoryMB);

    if (diagnostics)
    {
        engine->DumpProfiler();
        std::printf("demo: profiler call tree %s\n", (dataDir / "Profile.xml").c_str());
        // Unloading the world writes the performance statistics.
        engine->UnloadWorld();
        const std::string statistics = NewestStatisticsFile(dataDir / "PerfStats");
        std::printf("demo: performance statistics %s\n",
                    statistics.empty() ? "(none written)" : statistics.c_str());
    }

    // What the renderer and the sound manager hold, as a game writes it to find leaks.
    const std::string resourceLog = (outDir / "resources.log").string();
    engine->WriteResourceLog(resourceLog.c_str());
    std::printf("demo: resource log %s\n", resourceLog.c_str());

    SaveDemoScreenShot(*engine, argc, argv);
    FinishDemoDiagnostics(*engine);
    FinishDemoServer(*engine);
    FinishDemoSteam();
    FinishDemoVideo();
    FinishDemoAudio();
    engine->Shutdown();
    engine->SetNetPacketCreator(nullptr);
    GAME::gEngine = nullptr;
    delete engine;
    return 0;
}
