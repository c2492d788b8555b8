/*
 * Draws three copies of one skinned knight for a fixed number of frames and prints how many draw
 * calls and passes each frame took. The mesh, shader and dissolve texture are generated into the
 * data folder first, because the instances refer to them by name. Each frame then advances the
 * knights, opens a canvas frame, fills a custom scene with the region and the knights, renders it
 * and closes the frame. All three knights share a single pass counter, which is cleared at the
 * start of each drawn frame.
 */
#include "demomeshinstances.h"

#include "demofiles.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "lib/ddswriter.h"
#include "lib/mshwriter.h"
#include "lib/scenebox.h"
#include "mesh/graphicsmeshinstance.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/renderdevice.h"
#include "render/renderflag.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace GAME;

constexpr const char* kMeshName = "meshinstances/knight.msh";
constexpr const char* kShaderName = "meshinstances/knight.ssh";
constexpr const char* kDissolveName = "meshinstances/dissolve.dds";
// Eight frames of 250 ms make two seconds of animation. The effects below derive their length from
// both numbers.
constexpr int kInstanceFrames = 8;
constexpr int kInstanceFrameMs = 250;

// Counts the passes it draws: the renderer sets a pass's parameters once per drawn pass.
class CountedInstance : public GraphicsMeshInstance
{
public:
    // The counter is borrowed, not owned, and has to outlive the instance.
    explicit CountedInstance(unsigned* passes) : mPasses(passes) {}
    void SetShaderParameters(GraphicsShader2* shader, int material, int pass,
                             const GraphicsMesh::MeshRenderInfo& info) const override
    {
        // The method is const, yet it may count because the number lives outside the object. The
        // call to the base class must stay, since it sets the real parameters.
        ++*mPasses;
        GraphicsMeshInstance::SetShaderParameters(shader, material, pass, info);
    }

private:
    unsigned* mPasses;
};

Coords At(float x, float y, float z)
{
    return Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(x, y, z));
}

// Position (0), skin weights (5), bone indices (6): the corners of a tall box on two bones.
MshVertices KnightVertices()
{
    MshVertices vertices;
    vertices.attributes = {0, 5, 6};
    // 12 bytes of position, 16 of weights and 4 of bone indices; the copies below use the
    // resulting offsets 0, 12 and 28.
    vertices.stride = 32;
    vertices.count = 8;
    vertices.data.assign(8 * 32, '\0');
    for (uint32_t i = 0; i < 8; ++i)
    {
        const float corner[3] = {i & 1 ? 0.5f : -0.5f, i & 2 ? 2.0f : 0.0f, i & 4 ? 0.3f : -0.3f};
        const float weights[4] = {1, 0, 0, 0};
        // Each corner follows one bone with full weight: the lower four follow bone 0 (Hips), the
        // upper four bone 1 (Chest). Corner 6, for example, is (-0.5, 2, 0.3) on bone 1.
        const uint8_t bones[4] = {uint8_t(i & 2 ? 1 : 0), 0, 0, 0};
        std::memcpy(&vertices.data[i * 32], corner, sizeof corner);
        std::memcpy(&vertices.data[i * 32 + 12], weights, sizeof weights);
        std::memcpy(&vertices.data[i * 32 + 28], bones, sizeof bones);
    }
    return vertices;
}

// Two face sets: the body (sides and bottom) and the helmet (top), in sections of their own.
std::string SectionedKnight()
{
    // The face sets below cut this list by position: triangles 0 to 9 go to section 0, triangles
    // 10 and 11 to section 1. Reordering the list moves triangles between the sections.
    const std::vector<MshTriangle> faces = {{0, 4, 5}, {0, 5, 1}, {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4},
                                            {1, 5, 7}, {1, 7, 3}, {0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}};
    return BuildMshFile(
        {{kMshChunkBones, MshBonePayload({{"Hips", 1, 1, At(0, 1, 0)}, {"Chest", 0, 0, At(0, 0.8f, 0)}})},
         {kMshChunkVertices, MshVertexPayload(KnightVertices())},
         {kMshChunkFaces, MshFacePayload(faces, {{0, 0, 10, 0, {}, {0, 1}}, {0, 10, 2, 1, {}, {0, 1}}})},
         {kMshChunkMaterials, MshMaterialPayload({{kShaderName, {}}})},
         {kMshChunkHitBoxes, MshHitBoxPayload({{"Body", Vec3(0.5f, 1.0f, 0.3f), Coords::Identity(), 0}})},
         {kMshChunkSections, MshSectionPayload({"armour", "helmet"})},
         {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-0.5f, 0, -0.3f), Vec3(0.5f, 2, 0.3f))}});
}

// Keeps a file that already exists, whatever it holds, so after a change to the generated mesh,
// shader or texture the old file has to be deleted for the change to show.
bool WriteIfMissing(const std::string& dataDir, const char* name, const std::string& bytes)
{
    const std::filesystem::path path = std::filesystem::path(dataDir) / name;
    if (DemoFileExists(path))
    {
        return true;
    }
    std::error_code error;
    // The error code is there to keep this from throwing. Its value is not read, because a folder
    // that could not be made shows up as a failed stream below.
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Empty bytes count as a failure too, which catches a builder that produced nothing.
    if (!out || bytes.empty())
    {
        std::printf("demo: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool RunDemoMeshInstances(Engine& engine, const std::string& dataDir)
{
    GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
    // Having nothing to draw on counts as a skipped demo, not a failed one, hence the true.
    if (canvas == nullptr || canvas->GetRenderDevice() == nullptr)
    {
        std::printf("demo: no mesh instances without a graphics engine\n");
        return true;
    }
    if (!WriteIfMissing(dataDir, kMeshName, SectionedKnight()) ||
        !WriteIfMissing(dataDir, kShaderName, BuildSceneShaderFile()) ||
        !WriteIfMissing(dataDir, kDissolveName, BuildDds(DdsPixels::kBgra8, 16, 16)))
    {
        return false;
    }

    // The counter and the region are declared before the knights, so they are destroyed after the
    // instances that point to them.
    unsigned passes = 0;
    Region region(ABBox(Vec3(), Vec3(50.0f, 20.0f, 50.0f)));
    const char* const names[] = {"standing", "fading", "dissolving"};
    std::vector<std::unique_ptr<CountedInstance>> knights;
    for (int i = 0; i < 3; ++i)
    {
        auto knight = std::make_unique<CountedInstance>(&passes);
        knight->SetMesh(kMeshName);
        // The knights stand in a row at x = -2, 0 and 2, eight units in front of the camera, which
        // looks along z from the origin at height 1.5.
        knight->SetObjectToRegionCoords(At(float(i - 1) * 2.0f, 0.0f, 8.0f));
        knights.push_back(std::move(knight));
    }
    // The standing knight's chest shows through in a second pass set.
    knights[0]->SetBoneTransparancies({std::numeric_limits<float>::infinity(), 0.5f});
    // Both effects last (8 - 2) * 250 * 0.001 = 1.5 seconds, the time of six updates, which leaves
    // two more frames to show the finished state.
    knights[1]->BeginFade(0, 0, 0, float(kInstanceFrames - 2) * kInstanceFrameMs * 0.001f);
    knights[2]->BeginDissolve(255, 96, 32, float(kInstanceFrames - 2) * kInstanceFrameMs * 0.001f,
                              kDissolveName, false);

    RenderDevice* device = canvas->GetRenderDevice();
    const Viewport viewport(0, 0, canvas->GetWidth(), canvas->GetHeight());
    Camera camera;
    camera.SetFOV(1.0f);
    camera.SetNearPlane(0.5f);
    camera.SetFarPlane(100.0f);
    camera.SetCoords(Coords::LookIn(Vec3(0, 1.5f, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)));
    GraphicsMTRenderer& renderer = canvas->GetSceneRenderer(false, false);
    unsigned totalDraws = 0;
    for (int frame = 0; frame < kInstanceFrames; ++frame)
    {
        for (auto& knight : knights)
        {
            Vec3 motion;
            // Time advances before the frame is opened, so the effects keep their pace even when
            // BeginFrame refuses and the frame is skipped.
            knight->Update(kInstanceFrameMs, motion, false);
            knight->PrepareForRendering();
            knight->UpdateRegionSpaceBoundingBox();
        }
        if (!canvas->BeginFrame())
        {
            continue;
        }
        passes = 0;
        // The device keeps a running total, so a frame's share is a difference: a count that goes
        // from 40 to 52 means 12 draw calls.
        const unsigned before = device->GetNumDrawCalls();
        GraphicsScene* scene =
            renderer.GetCustomScene(camera, &region, viewport, camera.GetFrustum(viewport), kRenderAll);
        scene->AddRegion(&region, false);
        for (const auto& knight : knights)
        {
            // The scene gets a plain pointer; the vector keeps ownership, so the knights must stay
            // alive until the scene has been rendered.
            scene->AddRenderable(knight.get(), &region);
        }
        renderer.RenderCustomScene(scene);
        // Read before EndFrame, so the figure covers the scene and nothing that closing the frame
        // may add.
        const unsigned draws = device->GetNumDrawCalls() - before;
        canvas->EndFrame();
        totalDraws += draws;
        std::printf("demo: mesh instances frame %d: %u draw calls, %u passes; %s fade %.2f%s, %s dissolve "
                    "%.2f%s\n",
                    frame, draws, passes, names[1], knights[1]->GetFade().param,
                    knights[1]->GetIsFaded() ? " (faded)" : "", names[2], knights[2]->GetDissolveParam(),
                    knights[2]->GetIsDissolved() ? " (dissolved)" : "");
    }
    std::printf("demo: mesh instances drew %d frames of %zu knights with %u draw calls\n", kInstanceFrames,
                knights.size(), totalDraws);
    return true;
}
