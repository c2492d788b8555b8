#include "demodiagnostics.h"

#include "audio/soundmanager.h"
#include "engine/core/singleton.h"
#include "engine/core/singletonmanager.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "net/networkstatisticsdisplay.h"
#include "render/graphicsengine.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicscanvas.h"
#include "ui/statisticsdisplay.h"
#include "world/region.h"

#include <cstdio>

namespace
{

// A look at the debug renderer's queue as each frame begins, run with the frame's other per-frame
// objects: it keeps what the last frame's start found waiting there. A game that draws the queue
// each frame leaves nothing; a dedicated server, which draws none, leaves one frame's once it has
// run more updates than the engine waits for a flush, since the engine then drops what waited
// longer.
class DebugQueueWatch : public GAME::SingletonInterface
{
public:
    void Update(int) override
    {
        GAME::DebugRenderManager* debug = GAME::Singleton<GAME::DebugRenderManager>::Get();
        rings = debug->GetQueuedCircles().size();
        lines = debug->GetQueuedLines().size();
        labels = debug->GetQueuedTexts().size();
        ++frames;
    }

    size_t rings = 0;
    size_t lines = 0;
    size_t labels = 0;
    int frames = 0;
};

// What the page has to show: a listener in a room of its own, a humming loop three metres ahead of
// it and a tone without a place.
struct OverlayScene
{
    GAME::Region room{GAME::ABBox(GAME::Vec3(), GAME::Vec3(20.0f, 5.0f, 20.0f))};
    GAME::SoundDescriptor hum;
    GAME::SoundDescriptor tone;
    DebugQueueWatch queueWatch;
};
OverlayScene* gScene = nullptr;

void StartScene(GAME::Engine& engine, GAME::SoundManager& sound)
{
    gScene = new OverlayScene;
    engine.GetSingletonManager()->Register(&gScene->queueWatch);
    gScene->room.SetName("Listening room");
    sound.SetEarsPosition(GAME::WorldVec3(&gScene->room, GAME::Vec3()));
    sound.SetEarsOrientation(GAME::Vec3(0.0f, 1.0f, 0.0f), GAME::Vec3(0.0f, 0.0f, 1.0f));
    if (sound.Load("sound/demo/low.wav", gScene->hum))
    {
        gScene->hum.loop = true;
        gScene->hum.position = GAME::WorldVec3(&gScene->room, GAME::Vec3(0.0f, 0.0f, 3.0f));
        sound.Play3D(gScene->hum, true);
    }
    if (sound.Load("sound/demo/high.wav", gScene->tone))
    {
        gScene->tone.loop = true;
        sound.Play2D(gScene->tone, true);
    }
}

void EndScene(GAME::Engine& engine, GAME::SoundManager& sound)
{
    engine.GetSingletonManager()->UnRegister(&gScene->queueWatch);
    sound.StopPlaying(gScene->hum);
    sound.StopPlaying(gScene->tone);
    // The update frees the stopped slots, which still name the room.
    sound.Update(0, nullptr);
    sound.Unload(gScene->hum);
    sound.Unload(gScene->tone);
    sound.SetEarsPosition(GAME::WorldVec3());
    delete gScene;
    gScene = nullptr;
}

void SwitchOverlays(GAME::Engine& engine, bool on)
{
    engine.GetSoundManager()->EnableStats(on);
    engine.GetSoundManager()->EnableDebugging(on);
    engine.ShowNetworkDisplay(on);
}

// The sound page and slot list of one more update: each frame's drawing takes the lines of the
// frame, so after the loop they are asked for again.
void PrintSoundPage(GAME::Engine& engine)
{
    GAME::StatisticsDisplay* statistics = engine.GetStatisticsDisplay();
    GAME::DebugRenderManager* debug = GAME::Singleton<GAME::DebugRenderManager>::Get();
    statistics->Clear();
    debug->ClearQueue();
    engine.GetSoundManager()->DisplayStats();
    engine.GetSoundManager()->DisplayDebuggingInfo();
    for (const GAME::StatisticsDisplay::Line& line : statistics->GetLines())
    {
        std::printf("demo: sound page | %s\n", line.text.c_str());
    }
    std::printf("demo: sound page drew %zu rings, %zu lines and %zu labels for the debug renderer\n",
                debug->GetQueuedCircles().size(), debug->GetQueuedLines().size(),
                debug->GetQueuedTexts().size());
    statistics->Clear();
    debug->ClearQueue();
}

void PrintNetworkOverlay(GAME::Engine& engine)
{
    const GAME::NetworkStatisticsDisplay* overlay = engine.GetNetworkStatisticsDisplay();
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GAME::GraphicsCanvas canvas(graphics != nullptr ? graphics->GetRenderDevice() : nullptr, nullptr);
    canvas.SetKeepDrawnItems(true);
    overlay->Render(canvas);
    size_t rectangles = 0;
    for (const GAME::GraphicsCanvas::DrawnItem& item : canvas.GetDrawnItems())
    {
        if (item.kind == GAME::GraphicsCanvas::DrawnItem::kText)
        {
            std::printf("demo: network overlay | %s\n", item.text.c_str());
        }
        else
        {
            ++rectangles;
        }
    }
    std::printf("demo: network overlay in mode %d recorded frames up to %u and drew %zu rectangles\n",
                overlay->GetDisplayMode(), overlay->GetNewestSampleFrame(), rectangles);
}

} // namespace

bool RunDemoDiagnostics(GAME::Engine& engine)
{
    GAME::SoundManager* sound = engine.GetSoundManager();
    if (sound == nullptr || !sound->IsInitialized() || engine.GetStatisticsDisplay() == nullptr ||
        engine.GetNetworkStatisticsDisplay() == nullptr)
    {
        return false;
    }
    StartScene(engine, *sound);
    SwitchOverlays(engine, true);
    std::printf("demo: overlays on: the sound statistics page with its slot list, and the network overlay\n");
    return true;
}

void FinishDemoDiagnostics(GAME::Engine& engine)
{
    if (gScene == nullptr)
    {
        return;
    }
    const DebugQueueWatch& watch = gScene->queueWatch;
    std::printf("demo: the last of %d frame starts found %zu rings, %zu lines and %zu labels waiting to be "
                "drawn\n",
                watch.frames, watch.rings, watch.lines, watch.labels);
    PrintSoundPage(engine);
    PrintNetworkOverlay(engine);
    SwitchOverlays(engine, false);
    EndScene(engine, *engine.GetSoundManager());
}
