#pragma once
// A running engine on the in-process headless device with a database filled from the input
// (recorddatabase.h): a small font where a record may name it ("fonts/fuzz.fnt"), a region that
// holds what the record's consumers place, and a frame of a camera in it that draws what they add
// to the scene.
#include "engine/math/coords.h"
#include "headlessengine.h"
#include "lib/fntxwriter.h"
#include "recorddatabase.h"
#include "render/camera.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/viewport.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace GAME::fuzz
{

struct RecordEngine : HeadlessEngine, RecordDatabase
{
    RecordEngine()
    {
        std::filesystem::create_directories(folder / "fonts");
        std::ofstream(folder / "fonts" / "fuzz.fnt", std::ios::binary) << BuildFntx(MakeSampleFntx({12, 20}));
    }

    // One frame from a camera standing at `eye` in the region looking along +z, of what `fill`
    // adds to the scene (given the scene and the camera's frustum).
    template <class Fill> void Draw(const Vec3& eye, Fill&& fill)
    {
        GraphicsCanvas* canvas = graphics->GetCanvas();
        Require(canvas != nullptr);
        Camera camera;
        camera.SetFOV(1.5f);
        camera.SetNearPlane(0.5f);
        camera.SetFarPlane(200.0f);
        camera.SetCoords(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), eye));
        const Viewport viewport(0, 0, 64, 64);
        const Frustum frustum = camera.GetFrustum(viewport);
        GraphicsMTRenderer& renderer = canvas->GetSceneRenderer();
        GraphicsScene* scene = renderer.GetCustomScene(camera, &region, viewport, frustum, kRenderAll);
        Require(scene != nullptr);
        fill(*scene, frustum);
        renderer.RenderCustomScene(scene);
    }

    Region region{ABBox(Vec3(64.0f, 32.0f, 64.0f), Vec3(64.0f, 32.0f, 64.0f))};
};

// The target's engine (started from LLVMFuzzerInitialize) and the input as a record's text; null
// for an input longer than a record.
template <class Setup> Setup* RecordInput(const uint8_t* data, size_t size, std::string& text)
{
    return TakeRecordText(data, size, text) ? &Started<Setup>() : nullptr;
}

} // namespace GAME::fuzz
