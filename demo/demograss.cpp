/*
 * Builds a small ground in memory, loads it as a game would and draws it without the full
 * renderer. The height and layer data come from a writer, pass through a reader into the terrain,
 * and end up as batches that are drawn pass by pass while wind and a disturbance bend the grass.
 * The shaders are generated with the one style name that the drawing code later asks for, so both
 * sides share that constant. The ground must be loaded before its render data, and it is unloaded
 * before the pending objects are destroyed.
 */
#include "demograss.h"

#include "demodatabase.h"
#include "demofiles.h"

#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "io/binaryreader.h"
#include "lib/ddswriter.h"
#include "lib/shaderwriter.h"
#include "lib/terrainrtwriter.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "render/renderdevice.h"
#include "terrain/terrainblock.h"
#include "terrain/terrainrenderinterface.h"
#include "terrain/terrainrt.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

const DemoRecord kGrassRecords[] = {
    {"records/terrain/meadow.dbr",
     "Class,TerrainType,surfaceType,Grass,BladeTextureFileName,textures/blade.dds,BladeHeight,1.8,"
     "BladeWidth,0.4,BladeSpacing,1,\n"},
    {"records/terrain/dirt.dbr", "Class,TerrainType,surfaceType,Dirt,\n"},
};

// Samples are the corners of cells, so 33 of them make 32 cells a side and put the centre at 16.
constexpr uint32_t kGrassSamples = 33;
constexpr int kGrassFrames = 4;
// Written into the shader files and looked up again in DrawBatches; if the two differed, no pass
// would find its style.
constexpr const char* kStyle = "dLightDiffuseStyle";

bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    if (!MakeDemoFolder(path.parent_path()))
    {
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

// The shaders the terrain's passes use (beside the demo's own, in the folder the engine's
// case-blind names find), a single style of one pass for every generation, and the
// blade texture.
bool WriteGrassData(const std::string& dataDir)
{
    std::vector<GAME::ShaderFileSection> sections;
    std::string error;
    std::string text;
    // Walks the generation ids as consecutive numbers and writes one section for each, all with
    // the same style and a single pass.
    for (int id = GAME::kRenderGenerationGeForce3; id <= GAME::kRenderGenerationXBoxOne; ++id)
    {
        text += std::string("section ") +
                GAME::RenderDevice::GetNameForGeneration(GAME::RenderGenerationId(id)) + "\nstyle " + kStyle +
                " 20\npass\n";
    }
    if (!GAME::ParseShaderDescription(text, sections, error))
    {
        std::fprintf(stderr, "demo: grass shader text: %s\n", error.c_str());
        return false;
    }
    const std::string shader = GAME::BuildShaderFile(sections);
    bool written = WriteFile(std::filesystem::path(dataDir) / "textures/blade.dds",
                             GAME::BuildDds(GAME::DdsPixels::kBgra8, 8, 8));
    for (const char* name :
         {"Shaders/terrain/terrainlowquality.ssh", "Shaders/terrain/terrainmediumquality.ssh",
          "Shaders/terrain/terrainhighquality.ssh", "Shaders/grass.ssh", "Shaders/clutter.ssh"})
    {
        // The write stands before "&& written" so that it still runs after an earlier one failed;
        // the other order would skip the remaining files.
        written = WriteFile(std::filesystem::path(dataDir) / name, shader) && written;
    }
    return written;
}

// Gentle hills of meadow with bare dirt along a stream through the middle.
std::string MeadowForm()
{
    GAME::TerrainRTWriter writer(kGrassSamples, kGrassSamples);
    // The meadow has to be added first: the coverage below addresses it as layer 0, while the dirt
    // goes by the index it is given.
    writer.AddLayer("records/terrain/meadow.dbr");
    const uint32_t dirt = writer.AddLayer("records/terrain/dirt.dbr", 0);
    for (uint32_t z = 0; z < kGrassSamples; ++z)
    {
        for (uint32_t x = 0; x < kGrassSamples; ++x)
        {
            // Sine times cosine stays within -1 to 1, so heights stay between -1.5 and 1.5.
            writer.SetHeight(x, z, 1.5f * std::sin(float(x) * 0.3f) * std::cos(float(z) * 0.2f));
            writer.SetCoverage(0, x, z, true);
            const bool stream = x >= 15 && x <= 16;
            writer.SetCoverage(dirt, x, z, stream);
            // Opacity is set only where a next sample exists on both axes, that is, per cell and
            // not per sample. In the last row, z = 32, the dirt gets its coverage but no opacity.
            if (stream && x + 1 < kGrassSamples && z + 1 < kGrassSamples)
            {
                writer.SetOpacity(dirt, x, z, 255);
            }
        }
    }
    return writer.Bytes();
}

// The six passes of every batch in use, each begun in the demo's style as the renderer would;
// the draw calls they made.
unsigned DrawBatches(const GAME::TerrainRenderInterfaceRT& renderInterface, GAME::GraphicsCanvas& canvas,
                     const GAME::GraphicsScene& scene)
{
    GAME::RenderDevice* device = canvas.GetRenderDevice();
    // The device's counter is running, so the draws made here are the difference between its
    // values after and before the loop.
    const unsigned before = device->GetNumDrawCalls();
    const GAME::Name style = GAME::Name::Create(kStyle);
    for (const GAME::TerrainRenderBatch* batch : renderInterface.GetBatches())
    {
        // The pool also holds batches that are not in use; they are passed over.
        if (batch->IsFree())
        {
            continue;
        }
        GAME::RenderablePass pass;
        pass.renderable = batch;
        pass.style = style;
        for (int i = 0; i < batch->GetNumRenderPasses(style, GAME::kRenderGenerationDirectX11); ++i)
        {
            pass.passIndex = uint32_t(i);
            auto* shader = const_cast<GAME::GraphicsShader2*>(batch->GetShader2(i, style));
            // A pass whose shader is absent or does not begin is skipped whole, so End is called
            // only after a Begin that succeeded.
            if (shader == nullptr || !shader->Begin(shader->FindStyleByName(style)))
            {
                continue;
            }
            batch->RenderPass(pass, style, canvas, scene);
            shader->End();
        }
    }
    return device->GetNumDrawCalls() - before;
}

// The largest displacement the grass of any block holds.
float LargestBend(GAME::TerrainRT& ground)
{
    mem::vector<GAME::TerrainObject*> objects;
    // A box reaching a million units from the origin on each axis takes in the whole ground,
    // whatever its size.
    ground.GetObjectsInBox(objects, GAME::ABBox(GAME::Vec3(), GAME::Vec3(1e6f, 1e6f, 1e6f)));
    float largest = 0.0f;
    for (GAME::TerrainObject* object : objects)
    {
        const auto* block = GAME::DynamicCast<GAME::TerrainBlock>(object);
        // The query can return objects other than blocks, and a block need not have an offset
        // field; neither adds to the result, which stays 0 when nothing qualifies.
        if (block == nullptr || block->GetOffsetField() == nullptr)
        {
            continue;
        }
        for (uint32_t i = 0; i < block->GetNumOffsetCells(); ++i)
        {
            const GAME::GrassObject::OffsetCell& cell = block->GetOffsetField()[i];
            // Wind and disturbance are added per axis before the length is taken, so opposite
            // pushes cancel. Wind (0.3, 0) with disturbance (0.1, 0.3) gives (0.4, 0.3), a bend of
            // 0.5.
            largest = std::max(
                largest, std::hypot(cell.wind[0] + cell.disturbance[0], cell.wind[1] + cell.disturbance[1]));
        }
    }
    return largest;
}

} // namespace

bool RunDemoGrass(GAME::Engine& engine, const std::string& dataDir)
{
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GAME::GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
    if (canvas == nullptr || canvas->GetRenderDevice() == nullptr)
    {
        return false;
    }
    DemoSceneDatabase database;
    if (!database.Open(dataDir + "/terrain/grass.arz", kGrassRecords))
    {
        return false;
    }
    // The grass shader stands for the whole set: while it exists nothing is written again, so a
    // change to WriteGrassData shows only once that file is removed.
    if (!DemoFileExists(dataDir + "/Shaders/grass.ssh") && !WriteGrassData(dataDir))
    {
        return false;
    }
    bool ran = false;
    {
        // The inner scope ends the ground and its region before the pending objects are destroyed
        // at the end.
        const float half = float(kGrassSamples - 1) * 0.5f;
        // Centre and half extents are the same, so the box starts at the origin: 0 to 32 on x and
        // z, 0 to 8 on y.
        GAME::Region region(GAME::ABBox(GAME::Vec3(half, 4.0f, half), GAME::Vec3(half, 4.0f, half)));
        GAME::TerrainRT ground(&region);
        const std::string form = MeadowForm();
        GAME::BinaryReader reader(form.data(), uint32_t(form.size()));
        // The order matters: the render data is made from the loaded ground, and the render
        // interface is asked for only after both steps succeeded.
        if (!ground.Load(reader, 0) || !ground.LoadRenderData() || ground.GetRenderInterface() == nullptr)
        {
            std::fprintf(stderr, "demo: the meadow ground did not load\n");
        }
        else
        {
            GAME::GraphicsScene scene(canvas->GetSceneRenderer());
            // Everything above the deep: the whole ground in view.
            GAME::Frustum everything;
            everything.AddPlane(GAME::Plane(GAME::Vec3(0.0f, 1.0f, 0.0f), 1000.0f));
            unsigned draws = 0;
            for (int frame = 0; frame < kGrassFrames; ++frame)
            {
                // Frame 0 runs without any push, as a baseline; the gust and the disturbance are
                // started once, at the ground's centre, before frame 1 is drawn.
                if (frame == 1)
                {
                    ground.CreateGrassWind(GAME::Vec3(half, 0.0f, half), GAME::Vec3(1.0f, 0.0f, 0.6f), 10.0f,
                                           0.3f, true);
                    ground.CreateGrassDisturbance(half, 0.0f, half, 4.0f, 1.5f, true);
                }
                ground.AddToScene(scene, everything);
                draws = DrawBatches(*ground.GetRenderInterface(), *canvas, scene);
                // The update follows the drawing, so the bend printed for a frame is measured
                // after that frame's draw calls.
                ground.Update(&everything, 1, 100);
                std::printf("demo: grass frame %d: %u draw calls, the grass bent by up to %.3f\n", frame,
                            draws, LargestBend(ground));
                scene.Release();
            }
            std::printf(
                "demo: the meadow of %u x %u blocks drew %u draw calls per frame from %zu pooled batch(es)\n",
                ground.NumXBlocks(), ground.NumYBlocks(), draws,
                ground.GetRenderInterface()->GetNumPooledBatches());
            // Holds the count of the last frame only, so success means that the final frame drew
            // something.
            ran = draws > 0;
        }
        // Reached after a failed load as well, while the region that the ground refers to still
        // exists.
        ground.Unload();
    }
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
    return ran;
}
