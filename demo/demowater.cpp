#include "demowater.h"

#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/renderablepass.h"
#include "render/renderstyles.h"
#include "terrain/water.h"
#include "terrain/watercurve.h"
#include "terrain/waterpathsegment.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"
#include "ui/graphicscanvas.h"

#include <cstdio>

namespace
{

constexpr int kFrames = 3;
constexpr int kFrameMs = 250;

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
    const unsigned before = device->GetNumDrawCalls();
    for (const GAME::RenderableEntry& entry : scene.GetRenderables())
    {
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
    GAME::Frustum view;
    view.AddPlane(GAME::Plane(GAME::Vec3(1, 0, 0), 0.0f));
    view.AddPlane(GAME::Plane(GAME::Vec3(-1, 0, 0), 128.0f));
    view.AddPlane(GAME::Plane(GAME::Vec3(0, 1, 0), 20.0f));
    view.AddPlane(GAME::Plane(GAME::Vec3(0, -1, 0), 20.0f));
    view.AddPlane(GAME::Plane(GAME::Vec3(0, 0, 1), 0.0f));
    view.AddPlane(GAME::Plane(GAME::Vec3(0, 0, -1), 128.0f));
    return view;
}

} // namespace

bool RunDemoWater(GAME::Engine& engine)
{
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GAME::GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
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
    std::printf("demo: water type '%s' registered, shared again as '%s': %s\n", river->TypeName().c_str(),
                "rivers/MUDDY", types.GetWaterType("rivers/MUDDY") == river ? "yes" : "no");

    {
        GAME::Water water(nullptr);
        water.Initialize(128, 128, nullptr, nullptr);
        GAME::WaterPathSegment segment;
        segment.SetWaterType(river);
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
        for (int frame = 0; frame < kFrames; ++frame)
        {
            water.GetRipples().Update(kFrameMs);
            GAME::GraphicsScene scene(canvas->GetSceneRenderer());
            const bool visible = water.GetRenderInterface().AddToScene(scene, nullptr, view);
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
        water.GetElementSpace()->Remove(nullptr, &segment);
    }
    types.ReleaseWaterType(river);
    types.ReleaseWaterType(river);
    return true;
}
