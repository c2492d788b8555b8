// The game program that drives the engine: what a game team's main() looks like.
#include "demoactors.h"
#include "demoambiance.h"
#include "demoanim.h"
#include "demoarguments.h"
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
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "ui/debugrendermanager.h"
#include "ui/displaywidget.h"
#include "ui/graphicscanvas.h"
#include "ui/winwindow.h"
#include "world/world.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// Every failure is printed as it happens and counted: the demo's exit status says whether there
// was any.
class DemoFailures
{
public:
    // Prints "demo: <what>" on the error stream and counts it when `ok` is false.
    void Check(bool ok, const char* what)
    {
        if (!ok)
        {
            std::fprintf(stderr, "demo: %s\n", what);
            ++mCount;
        }
    }
    int GetCount() const { return mCount; }

private:
    int mCount = 0;
};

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

// The game's debug view: from the display, inside the frame Render draws, it draws what the frame
// queued on the debug renderer. A dedicated server has none; the engine drops what its frames
// leave undrawn.
class DemoDebugView : public GAME::DisplayWidget
{
public:
    explicit DemoDebugView(GAME::Region* cameraRegion) : mCameraRegion(cameraRegion) {}
    void Render(GAME::GraphicsCanvas& canvas) const override
    {
        GAME::DebugRenderManager::Get()->Flush(canvas, mCameraRegion, mCamera, canvas.GetViewport());
    }

private:
    GAME::Region* mCameraRegion;
    GAME::Camera mCamera;
};

// Everything after the network role: the overlays, input and display parts, the game loop and
// what it measured, the resource log and the screenshot.
void RunDemoGame(GAME::Engine& engine, GAME::WinWindow& window, const DemoArguments& arguments,
                 const std::filesystem::path& outDir, const std::filesystem::path& dataDir,
                 DemoFailures& failures)
{
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GAME::RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    if (arguments.overlays)
    {
        failures.Check(RunDemoDiagnostics(engine), "the overlays part did not run");
    }
    failures.Check(RunDemoInput(engine, window), "the input part did not run");
    if (arguments.renderDebugger)
    {
        failures.Check(RunDemoRenderDebugger(engine, window), "the render debugger part did not run");
    }
    failures.Check(RunDemoDisplay(engine), "the display part did not run");

    // With diagnostics the camera stands in one region of the world, and every frame is profiled.
    const bool diagnostics = arguments.diagnostics;
    GAME::World* world = engine.GetWorld();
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
        engine.EnablePerfStats(true);
        engine.ShowProfiler(true);
    }
    const GAME::WorldVec3 camera(world != nullptr ? world->GetRegion(0) : nullptr,
                                 GAME::Vec3(5.0f, 0.0f, 5.0f));

    DemoDebugView debugView(camera.GetRegion());
    if (!arguments.server)
    {
        engine.AddWidget(&debugView);
    }

    // The game loop: one update and one render per frame, as fast as the engine runs them.
    const int frames = arguments.frames;
    const auto loopStart = std::chrono::steady_clock::now();
    // Frame times are whole milliseconds read off one clock, as a game's millisecond timer gives
    // them: a frame shorter than a millisecond counts toward the next one instead of being lost.
    long long loopMs = 0;
    for (int frame = 0; frame < frames; ++frame)
    {
        GAME::Profile::BeginFrame();
        {
            GAME::Profile frameScope("Frame");
            {
                GAME::Profile updateScope("Update");
                engine.Update(nullptr, nullptr, true, nullptr);
            }
            {
                GAME::Profile renderScope("Render");
                engine.Render();
                engine.PresentSurface();
            }
        }
        GAME::Profile::EndFrame();
        const long long nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - loopStart)
                                    .count();
        const int frameMs = static_cast<int>(nowMs - loopMs);
        loopMs = nowMs;
        engine.UpdatePerfTracker(camera, frameMs);
        UpdateDemoSteam(frameMs);
    }
    engine.RemoveWidget(&debugView);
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
        engine.DumpProfiler();
        const std::filesystem::path profile = dataDir / "Profile.xml";
        failures.Check(DemoFileExists(profile), "the profiler wrote no call tree");
        std::printf("demo: profiler call tree %s\n", profile.c_str());
        // Unloading the world writes the performance statistics.
        engine.UnloadWorld();
        const std::string statistics = NewestStatisticsFile(dataDir / "PerfStats");
        failures.Check(!statistics.empty(), "no performance statistics were written");
        if (!statistics.empty())
        {
            // A row is a 10 x 10 unit cell of a region the camera spent whole seconds of frames in,
            // with the worst of those seconds; the demo's camera stands still, so a run of a
            // second or more writes one row, and a shorter one the header alone.
            std::ifstream csv(statistics);
            std::string line;
            int rows = -1;
            while (std::getline(csv, line))
            {
                ++rows;
            }
            rows = std::max(rows, 0);
            std::printf("demo: performance statistics \"%s\": %d row%s%s\n", statistics.c_str(), rows,
                        rows == 1 ? "" : "s",
                        rows > 0 ? " (one per 10 x 10 unit cell the camera spent whole seconds in)"
                                 : " (a row is a 10 x 10 unit cell the camera spent a whole second of frames "
                                   "in, and this run was shorter: give more --frames)");
        }
    }

    // What the renderer and the sound manager hold, as a game writes it to find leaks.
    const std::string resourceLog = (outDir / "resources.log").string();
    engine.WriteResourceLog(resourceLog.c_str());
    std::printf("demo: resource log %s\n", resourceLog.c_str());

    if (!arguments.screenshot.empty())
    {
        failures.Check(SaveDemoScreenShot(engine, arguments.screenshot), "the screenshot part did not run");
    }
}

} // namespace

int main(int argc, char** argv)
{
    DemoArguments arguments;
    std::string wrong;
    if (!ParseDemoArguments(argc, argv, arguments, wrong))
    {
        std::fprintf(stderr, "demo: %s\n%s", wrong.c_str(), GetDemoUsage());
        return 2;
    }
    if (arguments.help)
    {
        std::printf("%s%s", GetDemoUsage(), GetDemoHelp());
        return 0;
    }
    // A server says from its start that it is coming: a client started beside it waits for it.
    const DemoServerMarker serverMarker(arguments.server);

    std::error_code error;
    const std::filesystem::path outDir = std::filesystem::absolute(arguments.out, error);
    if (error)
    {
        std::fprintf(stderr, "demo: cannot create %s: %s\n", arguments.out.c_str(), error.message().c_str());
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
        std::fprintf(stderr, "demo: cannot build the data folder %s\n", dataDir.c_str());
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
        std::fprintf(stderr, "demo: cannot write the settings in %s\n", outDir.c_str());
        return 1;
    }
    DemoFailures failures;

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
    failures.Check(database != nullptr, "the engine loaded no record database");
    failures.Check(!ReadDemoFile(fileSystem, kDemoArchiveFile).empty(), "the archive's file was not read");
    failures.Check(!ReadDemoFile(fileSystem, kDemoLooseFile).empty(), "the loose file was not read");
    PrintDemoOptionsAndText(*engine);
    failures.Check(RunDemoShaders(*engine), "the shaders part did not run");
    failures.Check(RunDemoTexture(*engine), "the texture part did not run");
    failures.Check(RunDemoObjects(dataDir.string()), "the objects and resources part did not run");
    failures.Check(RunDemoEntities(dataDir.string()), "the entities part did not run");
    failures.Check(RunDemoLights(dataDir.string()), "the lights part did not run");
    failures.Check(RunDemoMap(dataDir.string()), "the map part did not run");
    failures.Check(RunDemoGrid(dataDir.string()), "the grid part did not run");
    failures.Check(RunDemoTerrain(dataDir.string()), "the terrain part did not run");
    failures.Check(RunDemoGrass(*engine, dataDir.string()), "the grass part did not run");
    failures.Check(RunDemoPatch(*engine, dataDir.string()), "the patch part did not run");
    failures.Check(RunDemoRenderer(*engine, dataDir.string()), "the renderer part did not run");
    failures.Check(RunDemoCanvas(*engine), "the canvas part did not run");
    failures.Check(RunDemoParticles(), "the particles part did not run");
    failures.Check(RunDemoEffects(dataDir.string()), "the effects part did not run");
    failures.Check(RunDemoEffectEntities(dataDir.string()), "the effect entities part did not run");
    failures.Check(RunDemoText(*engine), "the text part did not run");
    failures.Check(RunDemoSectors(dataDir.string()), "the sectors part did not run");
    failures.Check(RunDemoPathMesh(), "the path mesh part did not run");
    failures.Check(RunDemoNav(), "the nav part did not run");
    failures.Check(RunDemoPath(), "the path part did not run");
    failures.Check(RunDemoCrowd(), "the crowd part did not run");
    failures.Check(RunDemoAmbiance(*engine, dataDir.string()), "the ambiance part did not run");
    failures.Check(RunDemoMapData(*engine), "the map data part did not run");
    failures.Check(RunDemoFog(*engine), "the fog part did not run");
    failures.Check(RunDemoMapImage(*engine, outDir.string()), "the map image part did not run");
    if (arguments.worldFile)
    {
        failures.Check(RunDemoWorldFile(dataDir.string()), "the world file part did not run");
    }
    failures.Check(RunDemoActors(dataDir.string()), "the actors part did not run");
    failures.Check(RunDemoLines(dataDir.string()), "the lines part did not run");
    failures.Check(RunDemoMeshes(), "the meshes part did not run");
    failures.Check(RunDemoPhysics(dataDir.string()), "the physics part did not run");
    failures.Check(RunDemoRagdoll(), "the ragdoll part did not run");
    failures.Check(RunDemoAnimations(), "the animations part did not run");
    failures.Check(RunDemoWater(*engine), "the water part did not run");
    failures.Check(RunDemoLake(*engine), "the lake part did not run");
    failures.Check(RunDemoWeather(*engine), "the weather part did not run");
    failures.Check(RunDemoMeshInstances(*engine, dataDir.string()), "the mesh instances part did not run");
    failures.Check(RunDemoScript(dataDir.string()), "the script part did not run");

    failures.Check(StartDemoAudio(*engine, dataDir.string(), outDir.string()), "the sound part did not run");
    failures.Check(RunDemoCamera(*engine), "the camera part did not run");
    failures.Check(RunDemoVideo(*engine, dataDir.string()), "the video part did not run");
    failures.Check(RunDemoNetwork(), "the loopback link part did not run");
    failures.Check(RunDemoMatchmaking(), "the matchmaking part did not run");
    failures.Check(StartDemoSteam(arguments.steam, outDir.string()), "the Steam part did not run");
    failures.Check(RunDemoSession(*engine, dataDir.string()), "the session part did not run");
    // The network role is what the run was asked for: a server or a client that cannot start
    // stops the demo at once, without the rest of its parts and frames.
    bool roleStarted = true;
    if (arguments.server)
    {
        roleStarted = StartDemoServer(*engine);
        failures.Check(roleStarted, "the server did not start; the demo stops");
    }
    if (arguments.client)
    {
        roleStarted = RunDemoClient(*engine);
        failures.Check(roleStarted, "the client did not join a game; the demo stops");
    }
    if (roleStarted)
    {
        RunDemoGame(*engine, window, arguments, outDir, dataDir, failures);
    }
    FinishDemoDiagnostics(*engine);
    FinishDemoServer(*engine);
    FinishDemoSteam();
    FinishDemoVideo();
    failures.Check(FinishDemoAudio(), "the sound part did not finish");
    engine->Shutdown();
    engine->SetNetPacketCreator(nullptr);
    GAME::gEngine = nullptr;
    delete engine;
    if (failures.GetCount() != 0)
    {
        std::fprintf(stderr, "demo: %d step(s) failed; the lines above say which\n", failures.GetCount());
        return 1;
    }
    return 0;
}
