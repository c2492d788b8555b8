/*
 * Registers a water type, paints a lake of it and moves a point across, querying the surface and
 * making ripples at each step. The type has to be registered before a layer can name it and is
 * released only after the water that uses it is gone. Success depends on the painting alone; the
 * wading is printed.
 */
#include "demolake.h"

#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "terrain/water.h"
#include "terrain/waterlayer.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"

#include <cstdio>

namespace
{

constexpr int kLakeFrames = 6;
constexpr float kLakeHeight = 1.5f;

} // namespace

bool RunDemoLake(GAME::Engine& engine)
{
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    if (graphics == nullptr || graphics->GetRenderDevice() == nullptr)
    {
        return false;
    }
    GAME::WaterType clear("Lakes/Clear");
    clear.ScrollSpeed() = 0.5f;
    // The demo's data has no splash effect records: the wading shows in the ripples only.
    clear.WakeSplashEffect() = "";
    GAME::WaterTypeManager& types = GAME::WaterTypeManager::Get();
    // The manager's own pointer is kept, because the release at the end needs it rather than the
    // local description.
    GAME::WaterType* lakeType = types.AddWaterType(clear);

    bool painted = false;
    {
        GAME::Water water(nullptr);
        water.Initialize(90, 90, nullptr, nullptr);
        // The type was added as "Lakes/Clear", is named in lower case here and is looked up in
        // capitals below, so "yes" is printed only if case is ignored.
        GAME::WaterLayer* lake = water.AddWaterLayer("lakes/clear", kLakeHeight);
        // The lake is painted as the editor paints it.
        const bool editor = engine.IsEditorMode();
        // Editor mode is switched on just for the painting and then put back to what it was, so
        // the engine is left as it was found.
        engine.SetEditorMode(true);
        lake->EditorUpdateArea(GAME::Vec3(45.0f, 0.0f, 45.0f), 25.0f, true);
        engine.SetEditorMode(editor);
        painted = lake->GetNumBlocks() > 0;
        std::printf("demo: lake at height %.1f painted over %u block(s), found again by name: %s\n",
                    kLakeHeight, lake->GetNumBlocks(),
                    water.FindLayer("LAKES/CLEAR", kLakeHeight) == lake ? "yes" : "no");

        // The actor walks from the dry bank at x = 10 through the middle of the lake.
        for (int frame = 0; frame < kLakeFrames; ++frame)
        {
            // Six frames at 12 units each put the feet at x = 10, 22, 34, 46, 58 and 70.
            const GAME::Vec3 feet(10.0f + 12.0f * float(frame), 0.0f, 45.0f);
            GAME::Vec3 surface, current;
            const GAME::WaterType* type = nullptr;
            const bool wet = water.GetWaterPointInfo(feet, surface, current, type);
            // A ripple is asked for on dry ground too, one unit above the feet, but its outcome is
            // printed only when the point is wet.
            const bool rippled = water.CreateRipple(feet + GAME::Vec3(0.0f, 1.0f, 0.0f), 0.5f, 1.0f, 1);
            water.GetRipples().Update(100);
            if (wet)
            {
                // The feet stay at y = 0, so a surface at 1.50 reads as 1.50 deep.
                std::printf("demo: wader at x %.0f: water surface at %.2f (%.2f deep), ripple %s, %u live "
                            "ripple(s)\n",
                            feet.x, surface.y, surface.y - feet.y, rippled ? "made" : "not made",
                            water.GetRipples().GetNumLive());
            }
            else
            {
                std::printf("demo: wader at x %.0f: dry ground\n", feet.x);
            }
        }
    }
    // Must stay outside the scope above: the layer uses this type until the water is destroyed.
    types.ReleaseWaterType(lakeType);
    return painted;
}
