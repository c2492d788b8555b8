/*
 * Draws rings of box-shaped crates through the scene renderer and reports how much work each frame
 * took. The crates are entities created from a small database record and placed in the world's
 * regions; when the renderer collects a scene, each crate hands over its own box and, if it has
 * one, its lamp. A camera then moves through the first region for a few frames, followed by
 * overview frames from a fixed point. The crates use a shader and a pass counter that are locals
 * of the main function, so they are removed and destroyed before it returns.
 */
#include "demorenderer.h"

#include "demodatabase.h"
#include "demomap.h"

#include "audio/ambiancemanager.h"
#include "engine/engine.h"
#include "engine/worldcoords.h"
#include "lib/scenebox.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "render/camera.h"
#include "render/graphicsdeferredrenderer.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderflag.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/world.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace GAME
{

// A crate that draws itself as a box through the demo's scene shader; every fourth one carries a
// lamp that lights its neighbours and casts their shadows.
class DemoCrate : public Entity
{
    GAME_RTTI_DECLARE(DemoCrate)

public:
    // Runs while a scene is being collected. It adds the base entity's part first, then the box in
    // the space of the crate's region, then the lamp, which is built afresh on each call from the
    // crate's current coordinates.
    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override
    {
        Entity::AddToScene(scene, frustum);
        // The box is set only after the object has been created from its record, so a crate
        // without one adds neither box nor lamp.
        if (box == nullptr)
        {
            return;
        }
        scene.AddRenderable(box.get(), GetRegion());
        if (lamp)
        {
            GraphicsLight light;
            light.SetType(GraphicsLight::kPoint);
            // Neighbouring crates on the ring stand about 5.2 apart, or about 6 from a lamp that
            // hangs 3 higher, so a radius of 10 reaches the next crate on either side.
            light.SetRadius(10.0f);
            light.SetColor(Color(1.0f, 0.8f, 0.5f, 1.0f));
            light.SetCastsShadows(true);
            WorldCoords coords = GetCoords();
            // The coordinates are a copy, so raising the origin moves the light and not the crate:
            // a crate at height 1 gets its lamp at 4.
            coords.origin.position.y += 3.0f;
            light.SetObjectToWorldCoords(coords);
            scene.AddLight(light, false);
        }
    }

    // Owned by the crate, while the scene is given a bare pointer; the crate must therefore stay
    // alive for as long as a scene that collected it is in use.
    std::unique_ptr<SceneBoxRenderable> box;
    bool lamp = false;
};

GAME_RTTI_DEFINE(DemoCrate, Entity)

} // namespace GAME

namespace
{

// The Class value repeats the name of the C++ class above, so the two have to change together.
const DemoRecord kRendererRecords[] = {
    {"records/renderer/crate.dbr", "Class,DemoCrate,"},
};

// A multiple of 4, so that the lamps, on every fourth crate, are evenly spaced around the ring: 24
// crates carry 6 lamps, 60 degrees apart.
constexpr int kCratesPerRegion = 24;
constexpr int kRendererFrames = 6;

// One frame from above the first region's ring, where the sun and the lamps cast shadows.
unsigned DrawOverview(GAME::GraphicsCanvas& canvas, GAME::GraphicsMTRenderer& renderer, GAME::Region* home)
{
    GAME::RenderDevice* device = canvas.GetRenderDevice();
    const GAME::Viewport viewport(0, 0, canvas.GetWidth(), canvas.GetHeight());
    GAME::Camera camera;
    camera.SetFOV(1.2f);
    camera.SetNearPlane(0.5f);
    camera.SetFarPlane(150.0f);
    camera.SetCoords(
        GAME::Coords::LookAt(GAME::Vec3(0.0f, 30.0f, -35.0f), GAME::Vec3(), GAME::Vec3(0, 1, 0)));
    renderer.SetMultithreadingAllowed(true);
    // The result is 0 when the canvas cannot begin a frame, and EndFrame is then not called. A
    // caller cannot tell this from a frame without draw calls.
    if (!canvas.BeginFrame())
    {
        return 0;
    }
    // The device's counter runs on from frame to frame, so the frame's own share is the difference
    // between two readings: 500 before and 620 after give 120. The second is taken before
    // EndFrame, which keeps anything drawn there out of the figure.
    const unsigned before = device->GetNumDrawCalls();
    renderer.Render(camera, home, viewport, camera.GetFrustum(viewport), GAME::kRenderAll, false, nullptr);
    const unsigned draws = device->GetNumDrawCalls() - before;
    canvas.EndFrame();
    return draws;
}

// The overview once with shadows in the forward renderer and, on a device of one of the two newest
// generations, once lit by the deferred renderer's screen passes.
void DrawShadowAndDeferredFrames(GAME::Engine& engine, GAME::GraphicsCanvas& canvas, GAME::Region* home)
{
    GAME::GraphicsMTRenderer& renderer = canvas.GetSceneRenderer(false, true);
    renderer.SetShadowsEnabled(false);
    const unsigned unshadowed = DrawOverview(canvas, renderer, home);
    const unsigned forward = DrawOverview(canvas, renderer, home);
    std::printf("demo: renderer frame with shadows: %u draw calls (%u without them)\n", forward, unshadowed);

    const GAME::RenderGenerationId generation = engine.GetGraphicsEngine()->GetGenerationId();
    if (generation != GAME::kRenderGenerationDirectX11 && generation != GAME::kRenderGenerationXBoxOne)
    {
        std::printf("demo: no deferred frame: the device's generation %s is not one of the two newest\n",
                    GAME::RenderDevice::GetNameForGeneration(generation));
        return;
    }
    // Set before the deferred renderer is fetched and put back to false at the end, so the engine
    // goes on with the forward renderer.
    engine.SetDeferredRenderer(true);
    // The first argument selects the deferred renderer. The cast gives null if the canvas returns
    // a renderer of another type, and the shader set-up below is then skipped.
    auto* deferred = dynamic_cast<GAME::GraphicsDeferredRenderer*>(&canvas.GetSceneRenderer(true, true));
    GAME::GraphicsShader2* lighting = deferred != nullptr ? deferred->GetDeferredShader() : nullptr;
    if (lighting != nullptr)
    {
        const std::string bytes = GAME::BuildDeferredShaderFile();
        // The shader is filled from bytes built in memory under its own file name, so this must
        // come before the frame that uses it.
        lighting->Initialize(lighting->GetFileName(), bytes.data(), int(bytes.size()));
    }
    const auto countScreenPasses = [&canvas]()
    {
        size_t count = 0;
        for (const GAME::GraphicsCanvas::DrawnItem& item : canvas.GetDrawnItems())
        {
            // A screen pass is recognised as a dynamic rectangle among the drawn items; items of
            // other kinds are not counted.
            count += item.kind == GAME::GraphicsCanvas::DrawnItem::kDynamicRect ? 1 : 0;
        }
        return count;
    };
    // The frame's own requests are kept for the count (the frame forgets those before it).
    canvas.SetKeepDrawnItems(true);
    const unsigned draws = DrawOverview(canvas, canvas.GetSceneRenderer(true, true), home);
    const size_t screenPasses = countScreenPasses();
    canvas.SetKeepDrawnItems(false);
    std::printf("demo: renderer deferred frame (%s): %u draw calls, %zu screen passes\n",
                GAME::RenderDevice::GetNameForGeneration(generation), draws, screenPasses);
    engine.SetDeferredRenderer(false);
}

} // namespace

// Without a world or a canvas there is nothing to draw, and that counts as success; false is kept
// for a database or map that does not open. The database must be open before crates are created,
// since they come from its record.
bool RunDemoRenderer(GAME::Engine& engine, const std::string& dataDir)
{
    GAME::World* world = engine.GetWorld();
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GAME::GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
    if (world == nullptr || canvas == nullptr)
    {
        std::printf("demo: no renderer without a world and a graphics engine\n");
        return true;
    }
    DemoSceneDatabase database;
    if (!database.Open(dataDir + "/maps/renderer.arz", kRendererRecords))
    {
        return false;
    }
    if (!world->Load(kDemoMapName, true, false))
    {
        std::fprintf(stderr, "demo: %s did not load for the renderer\n", kDemoMapName);
        return false;
    }
    GAME::RenderDevice* device = canvas->GetRenderDevice();
    // The boxes are given this local's address, which is why the crates have to be gone before the
    // function returns.
    GAME::GraphicsShader2 shader(nullptr, "Shaders/Scene.ssh", graphics, device);
    const std::string bytes = GAME::BuildSceneShaderFile();
    shader.Initialize(shader.GetFileName(), bytes.data(), int(bytes.size()));

    // Crates on a ring in every region, each region's level forced in first.
    std::vector<GAME::DemoCrate*> crates;
    for (int r = 0; r < world->GetNumRegions(); ++r)
    {
        GAME::Region* region = world->GetRegion(r);
        // A region whose level cannot be loaded is passed over and gets no crates; the others are
        // still filled.
        if (world->GuaranteedGetRegionLevel(r) == nullptr)
        {
            continue;
        }
        for (int i = 0; i < kCratesPerRegion; ++i)
        {
            auto* crate =
                GAME::ObjectManager::Get()->CreateObjectFromFile<GAME::DemoCrate>(kRendererRecords[0].name);
            if (crate == nullptr)
            {
                continue;
            }
            // Steps of 15 degrees on a circle of radius 20: crate 0 stands at (20, 1, 0) and crate
            // 6, a quarter turn on, at about (0, 1, 20).
            const float angle = float(i) * 6.2831853f / float(kCratesPerRegion);
            const GAME::Vec3 position(std::cos(angle) * 20.0f, 1.0f, std::sin(angle) * 20.0f);
            // The box is given in region space at the same position as the crate's own
            // coordinates, so both have to be built from the one position.
            crate->box = std::make_unique<GAME::SceneBoxRenderable>(
                GAME::ABBox(position, GAME::Vec3(1.0f, 1.0f, 1.0f)), &shader, device, 1 + i % 3, i % 6 == 0);
            crate->lamp = i % 4 == 0;
            const GAME::Coords placed(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1),
                                      position);
            if (world->AddEntity(crate, GAME::WorldCoords(region, placed), true))
            {
                crates.push_back(crate);
            }
        }
    }

    // A warm evening sun.
    GAME::AmbianceManager* ambiance = engine.GetAmbianceManager();
    if (ambiance != nullptr)
    {
        // This is a reference into the manager's own data, so the assignments take effect without
        // a call to store them.
        GAME::AmbianceManager::EnvironmentData& outdoor =
            ambiance->GetEnvironmentData(GAME::AmbianceManager::kOutdoor);
        outdoor.lightColor = GAME::Color(0.9f, 0.7f, 0.5f, 1.0f);
        outdoor.lightModifier = GAME::Color(1.0f, 1.0f, 1.0f, 1.0f);
        outdoor.lightDirection = GAME::Vec3(0.3f, -1.0f, 0.5f);
    }

    GAME::Region* home = world->GetRegion(0);
    const GAME::Viewport viewport(0, 0, canvas->GetWidth(), canvas->GetHeight());
    GAME::Camera camera;
    camera.SetFOV(1.2f);
    camera.SetNearPlane(0.5f);
    camera.SetFarPlane(150.0f);
    unsigned totalDraws = 0;
    unsigned passes = 0;
    for (GAME::DemoCrate* crate : crates)
    {
        // Each box is given the address of the one shared counter, so the variable must outlive
        // the last frame the crates are drawn in, the overview frames included.
        crate->box->CountPassesInto(&passes);
    }
    for (int frame = 0; frame < kRendererFrames; ++frame)
    {
        // Along x, from the west edge of the first region towards the second, looking east.
        const GAME::Vec3 eye(-40.0f + 16.0f * float(frame), 8.0f, -10.0f);
        camera.SetCoords(
            GAME::Coords::LookIn(eye, GAME::Vec3(1.0f, -0.2f, 0.3f), GAME::Vec3(0.0f, 1.0f, 0.0f)));
        GAME::GraphicsMTRenderer& renderer = canvas->GetSceneRenderer(false, true);
        renderer.SetMultithreadingAllowed(true);
        renderer.SetCameraTarget(GAME::WorldVec3(home, eye));
        if (!canvas->BeginFrame())
        {
            continue;
        }
        // Cleared once the frame has begun, so the number printed belongs to this frame alone.
        passes = 0;
        const unsigned before = device->GetNumDrawCalls();
        renderer.Render(camera, home, viewport, camera.GetFrustum(viewport), GAME::kRenderAll, false,
                        nullptr);
        const unsigned draws = device->GetNumDrawCalls() - before;
        canvas->EndFrame();
        totalDraws += draws;
        std::printf("demo: renderer frame %d: %u draw calls, %u passes\n", frame, draws, passes);
    }
    std::printf("demo: renderer drew %d frames of %zu crates with %u draw calls\n", kRendererFrames,
                crates.size(), totalDraws);
    // The overview frames draw the same crates, so they have to come before the clean-up.
    DrawShadowAndDeferredFrames(engine, *canvas, home);

    for (GAME::DemoCrate* crate : crates)
    {
        world->RemoveEntity(crate, false);
        GAME::ObjectManager::Get()->DestroyObject(crate);
    }
    // Destroys what is still pending now, while the shader the boxes point to exists, and before
    // the world is unloaded.
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
    world->Unload();
    return true;
}
