/*
 * Draws one river segment with ripples, frame by frame, in a water of its own, then writes a level
 * with a lake, a river and a shore to disk and reads it back. Both halves name their water types
 * through the one WaterTypeManager, so the types are registered before use and released only after
 * the segment and both levels are gone. The drawing half just prints its counts; once a device is
 * found, the result rests on the save and the load alone.
 */
#include "demowater.h"

#include "demofiles.h"

#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/renderablepass.h"
#include "render/renderstyles.h"
#include "terrain/water.h"
#include "terrain/watercurve.h"
#include "terrain/waterlayer.h"
#include "terrain/waterpath.h"
#include "terrain/waterpathsegment.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"
#include "terrain/waterwavesegment.h"
#include "terrain/waterwaveset.h"
#include "ui/graphicscanvas.h"
#include "world/gridregion.h"
#include "world/level.h"
#include "world/region.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

// Ripples and waves both advance by these steps: 3 frames of 250 ms make 750 ms.
constexpr int kWaterFrames = 3;
constexpr int kWaterFrameMs = 250;

// Each point heads towards +x with its side vector at right angles along +z. Height is not part of
// the point; callers give it to the path, wave set or segment.
GAME::ControlPoint RiverPoint(float x, float z, float width)
{
    GAME::ControlPoint point;
    point.position = GAME::Vec2(x, z);
    point.tangent = GAME::Vec2(8.0f, 0.0f);
    point.side = GAME::Vec2(0.0f, 1.0f);
    point.width = width;
    return point;
}

// Every pass of every renderable the scene collected, drawn as the renderer would in the
// emissive style; answers the device's draw calls.
unsigned DrawScene(GAME::GraphicsScene& scene, GAME::GraphicsCanvas& canvas)
{
    GAME::RenderDevice* device = canvas.GetRenderDevice();
    // The device's counter keeps running across calls, so the draws of this call are the
    // difference of two readings.
    const unsigned before = device->GetNumDrawCalls();
    for (const GAME::RenderableEntry& entry : scene.GetRenderables())
    {
        // The count, the pass and the call all name the same style, so that passIndex stays within
        // the passes counted for it.
        const int passes =
            entry.renderable->GetNumRenderPasses(GAME::RenderStyles::emissive, GAME::RenderGenerationId());
        for (int p = 0; p < passes; ++p)
        {
            GAME::RenderablePass pass;
            pass.renderable = entry.renderable;
            pass.passIndex = uint32_t(p);
            pass.style = GAME::RenderStyles::emissive;
            entry.renderable->RenderPass(pass, GAME::RenderStyles::emissive, canvas, scene);
        }
    }
    return device->GetNumDrawCalls() - before;
}

// The view: the inward planes of the water's whole square, 20 units up and down.
GAME::Frustum WaterView()
{
    // A point is inside when its dot product with the normal, plus the distance, is not negative:
    // the second plane gives -x + 128, which is 28 at x = 100 and -2 at x = 130. The x and z
    // limits of 0 to 128 match the water made in RunDemoWater.
    GAME::Frustum view;
    view.AddPlane(GAME::Plane(GAME::Vec3(1, 0, 0), 0.0f));
    view.AddPlane(GAME::Plane(GAME::Vec3(-1, 0, 0), 128.0f));
    view.AddPlane(GAME::Plane(GAME::Vec3(0, 1, 0), 20.0f));
    view.AddPlane(GAME::Plane(GAME::Vec3(0, -1, 0), 20.0f));
    view.AddPlane(GAME::Plane(GAME::Vec3(0, 0, 1), 0.0f));
    view.AddPlane(GAME::Plane(GAME::Vec3(0, 0, -1), 128.0f));
    return view;
}

constexpr const char* kLakesideLevel = "maps/lakeside.lvl";

// The lakeside level: a lake painted on a 90 x 90 grid, a river of three points running into it
// and a shore of three points along its south bank, saved into the level's file (the water is
// its chunk 9). The editor's mode keeps the lake's blocks through the save's cleanup.
bool SaveLakesideLevel(GAME::Engine& engine, GAME::Region& region, const std::string& path)
{
    GAME::Level level(&region);
    level.NewGrid(90, 4, 90, GAME::kGridTypeRegion);
    GAME::Water* water = level.NewWater();
    // The previous mode is put back after the save; nothing in between returns early, so the
    // caller's mode is restored after a failed save too.
    const bool editor = engine.IsEditorMode();
    engine.SetEditorMode(true);
    GAME::WaterLayer* lake = water->AddWaterLayer("Lakes/Still", 1.5f);
    if (lake != nullptr)
    {
        lake->EditorUpdateArea(GAME::Vec3(45.0f, 0.0f, 45.0f), 20.0f, true);
    }
    GAME::WaterPath* river = water->AddWaterPath("Rivers/Muddy", 2.0f, RiverPoint(5.0f, 80.0f, 3.0f));
    if (river != nullptr)
    {
        river->AddControlPoint(RiverPoint(25.0f, 70.0f, 4.0f));
        river->AddControlPoint(RiverPoint(40.0f, 55.0f, 5.0f));
    }
    GAME::WaterWaveSet* shore = water->AddWaveSet(1.5f, RiverPoint(30.0f, 28.0f, 3.0f));
    if (shore != nullptr)
    {
        shore->AddControlPoint(RiverPoint(45.0f, 25.0f, 3.0f));
        shore->AddControlPoint(RiverPoint(60.0f, 28.0f, 3.0f));
    }
    MakeDemoFolder(std::filesystem::path(path).parent_path());
    // Save runs only when all three pieces were added, as && stops at the first null, so an
    // incomplete level is not written.
    const bool saved =
        lake != nullptr && river != nullptr && shore != nullptr && level.Save(path.c_str(), false);
    engine.SetEditorMode(editor);
    std::printf(
        "demo: lakeside level %s with %u lake block(s), a river of %u points and a shore of %u points\n",
        saved ? "saved" : "not saved", lake != nullptr ? lake->GetNumBlocks() : 0u,
        river != nullptr ? river->GetNumControlPoints() : 0u,
        shore != nullptr ? shore->GetNumControlPoints() : 0u);
    return saved;
}

// Loads the lakeside level back and prints the rivers and shores its water chunk gave, then lets
// the shore's waves roll for a few frames.
bool LoadLakesideLevel(GAME::Region& region, const std::string& path)
{
    // Binary mode keeps bytes untranslated. A file that cannot be opened gives an empty string,
    // which Load then receives with size 0.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    GAME::Level level(&region);
    if (!level.Load(bytes.data(), int(bytes.size()), false, false) || level.GetWater() == nullptr)
    {
        std::printf("demo: the lakeside level did not load its water\n");
        return false;
    }
    GAME::Water& water = *level.GetWater();
    std::printf("demo: lakeside water loaded: %u layer(s), %u path(s), %u wave set(s)\n",
                water.GetNumLayers(), water.GetNumPaths(), water.GetNumWaveSets());
    for (unsigned i = 0; i < water.GetNumPaths(); ++i)
    {
        if (const GAME::WaterPath* path = water.GetPath(i))
        {
            std::printf("demo: river %u of type '%s' at height %.1f: %u points, %u segment(s)\n", i,
                        path->GetWaterTypeName() != nullptr ? path->GetWaterTypeName() : "none",
                        path->GetHeight(), path->GetNumControlPoints(), path->GetNumSegments());
        }
    }
    for (unsigned i = 0; i < water.GetNumWaveSets(); ++i)
    {
        GAME::WaterWaveSet* shore = water.GetWaveSet(i);
        if (shore == nullptr || shore->GetNumSegments() == 0)
        {
            continue;
        }
        const GAME::WaterWaveSegment* first = shore->GetSegment(0);
        std::printf("demo: shore %u at height %.1f: %u points, %u segment(s), %u waves and %s on the first\n",
                    i, shore->GetHeight(), shore->GetNumControlPoints(), shore->GetNumSegments(),
                    first->GetNumWaves(), first->GetNumCrestVertices() > 0 ? "two shore bands" : "no bands");
        for (int frame = 0; frame < kWaterFrames; ++frame)
        {
            // This advances the water's wave sets, not just this shore. `first` points at the live
            // segment, so the phase printed after the loop includes the 750 ms.
            water.UpdateWaveSets(kWaterFrameMs);
        }
        std::printf("demo: after %d frames the shore's first band is at phase %.2f\n", kWaterFrames,
                    first->GetBandPhase(0));
    }
    // One river and one shore were saved, so another count means the round trip failed. Layers are
    // printed but take no part in the result.
    return water.GetNumPaths() == 1 && water.GetNumWaveSets() == 1;
}

} // namespace

bool RunDemoWater(GAME::Engine& engine)
{
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GAME::GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
    // Checked before any type is registered, so this early return leaves nothing to release.
    if (canvas == nullptr || canvas->GetRenderDevice() == nullptr)
    {
        return false;
    }
    GAME::WaterType muddy("Rivers/Muddy");
    muddy.WaterColor() = GAME::Color(0.4f, 0.35f, 0.2f, 1.0f);
    muddy.ScrollSpeed() = 2.0f;
    // The demo's data has no water shader; the engine's basic one stands in for it.
    muddy.ShaderName() = "Shaders/Basic.ssh";
    GAME::WaterTypeManager& types = GAME::WaterTypeManager::Get();
    GAME::WaterType* river = types.AddWaterType(muddy);
    // The lookup spells the name in another case to show whether both reach the same object. It
    // takes a second reference, hence the two releases of river at the end.
    std::printf("demo: water type '%s' registered, shared again as '%s': %s\n", river->TypeName().c_str(),
                "rivers/MUDDY", types.GetWaterType("rivers/MUDDY") == river ? "yes" : "no");

    {
        GAME::Water water(nullptr);
        water.Initialize(128, 128, nullptr, nullptr);
        GAME::WaterPathSegment segment;
        segment.SetWaterType(river);
        // This one segment is the whole path, so it carries both end flags. It runs from (20, 40)
        // to (60, 50) at height 2 while the width grows from 4 to 6.
        segment.CreateGeometry(RiverPoint(20.0f, 40.0f, 4.0f), RiverPoint(60.0f, 50.0f, 6.0f), 2.0f,
                               GAME::WaterPathSegment::kStartsPath | GAME::WaterPathSegment::kEndsPath,
                               nullptr, nullptr);
        water.GetElementSpace()->Insert(water.GetElementSpace()->GetRoot(), &segment);
        std::printf("demo: river segment of %u sections, %u vertices, %u triangles\n",
                    segment.GetNumSections(), segment.GetNumVertices(), segment.GetNumTriangles());
        for (int i = 0; i < 3; ++i)
        {
            water.GetRipples().AddRipple(GAME::Vec3(30.0f + 10.0f * float(i), 2.0f, 45.0f), 0.0f, 2.0f);
        }

        const GAME::Frustum view = WaterView();
        for (int frame = 0; frame < kWaterFrames; ++frame)
        {
            water.GetRipples().Update(kWaterFrameMs);
            GAME::GraphicsScene scene(canvas->GetSceneRenderer());
            const bool visible = water.GetRenderInterface().AddToScene(scene, nullptr, view);
            // Counted before the ripples join, so the figure covers the water's own batches; the
            // draw calls include both.
            const size_t batches = scene.GetRenderables().size();
            if (visible)
            {
                scene.AddRenderable(&water.GetRipples(), nullptr);
            }
            const unsigned draws = DrawScene(scene, *canvas);
            std::printf("demo: water frame %d: %zu batch(es), %u live ripple(s), %u draw call(s)\n", frame,
                        batches, water.GetRipples().GetNumLive(), draws);
            scene.Release();
        }
        // The segment was declared after the water and so is destroyed first; removing it here
        // keeps the element space from holding a pointer to a dead object.
        water.GetElementSpace()->Remove(nullptr, &segment);
    }

    // The lakeside level's lake, river and shore, saved with the level and read back from it.
    GAME::WaterType* still = types.AddWaterType(GAME::WaterType("Lakes/Still"));
    // Centre 45 with half size 45 spans 0 to 90 in x and z, the extent of the level's 90 x 90
    // grid.
    GAME::Region region(GAME::ABBox(GAME::Vec3(45.0f, 0.0f, 45.0f), GAME::Vec3(45.0f, 16.0f, 45.0f)));
    const std::string path = engine.GetBaseUserPath() + "/" + kLakesideLevel;
    // Loading is tried only after a successful save, so a file left by an earlier run cannot pass
    // for this one's.
    const bool lakeside = SaveLakesideLevel(engine, region, path) && LoadLakesideLevel(region, path);
    types.ReleaseWaterType(still);
    types.ReleaseWaterType(river);
    types.ReleaseWaterType(river);
    return lakeside;
}
