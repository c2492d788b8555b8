// How fast a mesh file turns into a mesh, beside copying its bytes once: the reader walks every
// chunk, checks every count and index and keeps the system-memory copies of a static mesh.
// Then a crowd of 200 walking mesh instances: each frame's Update (timelines and the walk
// sampled into the pose) and UpdatePose (skinning transforms and bounds from the hit boxes),
// each beside the bare animation and mesh calls doing the same sampling and skinning. And how
// fast a skinned mesh instance draws its passes, every parameter looked up by name, beside the
// same values written into slots resolved once and the same device calls.
#include "engine/engine.h"
#include "io/filesystem.h"
#include "lib/mshwriter.h"
#include "lib/shaderwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "ui/graphicscanvas.h"

#include "beside.h"
#include "walkanim.h"
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace GAME;

namespace
{

// A static mesh of about 4 MB: 64k vertices of 48 bytes, a triangle list over them, a few
// materials, face sets and sections.
const std::string& BigMesh()
{
    static const std::string file = []
    {
        constexpr uint32_t kVertices = 65535;
        MshVertices vertices;
        vertices.attributes = {0, 4, 1, 2};
        vertices.stride = 44;
        vertices.count = kVertices;
        vertices.data.assign(size_t(kVertices) * vertices.stride, '\0');
        for (uint32_t i = 0; i < kVertices; ++i)
        {
            const float position[3] = {float(i % 256), float(i / 256), 0.0f};
            std::memcpy(&vertices.data[size_t(i) * vertices.stride], position, sizeof position);
        }
        std::vector<MshTriangle> triangles;
        for (uint32_t v = 0; v + 2 < kVertices; ++v)
        {
            triangles.push_back({uint16_t(v), uint16_t(v + 1), uint16_t(v + 2)});
        }
        const int32_t quarter = int32_t(triangles.size() / 4);
        std::vector<MshFaceSet> sets;
        for (int32_t s = 0; s < 4; ++s)
        {
            sets.push_back({s % 2, s * quarter, quarter, s, {}, {}});
        }
        return BuildMshFile(
            {{kMshChunkVertices, MshVertexPayload(vertices)},
             {kMshChunkFaces, MshFacePayload(triangles, sets)},
             {kMshChunkMaterials, MshMaterialPayload({{"shaders/rock.ssh", {{"shine", 10, 0, {1}, ""}}},
                                                      {"shaders/moss.ssh", {}}})},
             {kMshChunkSections, MshSectionPayload({"a", "b", "c", "d"})},
             {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(0, 0, 0), Vec3(256, 256, 0))}});
    }();
    return file;
}

void MeshLoad(benchmark::State& state)
{
    Beside(state, "MemcpyMeshBytes");
    const std::string& file = BigMesh();
    for (auto _ : state)
    {
        GraphicsMesh mesh(nullptr, "meshes/big.msh", static_cast<GraphicsEngine*>(nullptr));
        benchmark::DoNotOptimize(mesh.Initialize(mesh.GetFileName(), file.data(), int(file.size())));
        benchmark::DoNotOptimize(mesh.GetLocalVertices().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(MeshLoad)->Unit(benchmark::kMillisecond);

void MemcpyMeshBytes(benchmark::State& state)
{
    const std::string& file = BigMesh();
    std::vector<char> copy(file.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(MemcpyMeshBytes)->Unit(benchmark::kMillisecond);

// ---- A crowd of walking instances ----------------------------------------------------------

constexpr int kCrowd = 200;
constexpr int kFrameMs = 33;

// The walk's 60-bone chain, loaded, with a hit box on the root and one on the last bone.
const GraphicsMesh& WalkerMesh()
{
    static const std::unique_ptr<GraphicsMesh> mesh = []
    {
        std::vector<MshBone> bones;
        for (int b = 0; b < bench::kWalkBones; ++b)
        {
            const bool last = b + 1 == bench::kWalkBones;
            bones.push_back({bench::WalkBoneName(b), last ? 0 : b + 1, last ? 0 : 1,
                             Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0.05f, 0))});
        }
        const std::string file = BuildMshFile(
            {{kMshChunkBones, MshBonePayload(bones)},
             {kMshChunkHitBoxes, MshHitBoxPayload({{"Root", Vec3(0.5f, 1, 0.5f), Coords::Identity(), 0},
                                                   {"Head", Vec3(0.25f, 0.25f, 0.25f), Coords::Identity(),
                                                    bench::kWalkBones - 1}})},
             {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-1, 0, -1), Vec3(1, 3, 1))}});
        auto made = std::make_unique<GraphicsMesh>(nullptr, "meshes/walker.msh",
                                                   static_cast<GraphicsEngine*>(nullptr));
        made->Initialize(made->GetFileName(), file.data(), int(file.size()));
        made->SetInitResult(Resource::kInitOk);
        made->SetLoadedState(Resource::kLoaded);
        return made;
    }();
    return *mesh;
}

const GraphicsAnim& WalkerAnim()
{
    static const std::unique_ptr<GraphicsAnim> anim = bench::Walk("anims/walk.anm", 0);
    return *anim;
}

// The crowd, each instance a few frames further into the walk.
std::vector<std::unique_ptr<GraphicsMeshInstance>> Crowd()
{
    std::vector<std::unique_ptr<GraphicsMeshInstance>> crowd;
    for (int i = 0; i < kCrowd; ++i)
    {
        auto instance = std::make_unique<GraphicsMeshInstance>();
        instance->SetMesh(&WalkerMesh());
        instance->GetAnimChannel(0)->PlayAnimation(&WalkerAnim(), true, 1.0f, 0);
        Vec3 motion;
        instance->Update(kFrameMs * (i % 30), motion, false);
        crowd.push_back(std::move(instance));
    }
    return crowd;
}

void MeshInstanceUpdate(benchmark::State& state)
{
    Beside(state, "MeshInstanceUpdateBareSampling");
    auto crowd = Crowd();
    for (auto _ : state)
    {
        for (auto& instance : crowd)
        {
            Vec3 motion;
            instance->Update(kFrameMs, motion, false);
            benchmark::DoNotOptimize(motion);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCrowd);
}
BENCHMARK(MeshInstanceUpdate)->Unit(benchmark::kMicrosecond);

// The same walk sampled straight into 200 poses at the same frames.
void MeshInstanceUpdateBareSampling(benchmark::State& state)
{
    std::vector<SkeletalPose> poses(kCrowd);
    std::vector<float> frames(kCrowd);
    for (int i = 0; i < kCrowd; ++i)
    {
        frames[size_t(i)] = float(i % 30);
    }
    const float step = float(kFrameMs) * 30.0f / 1000.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < kCrowd; ++i)
        {
            WalkerAnim().GetFramePose(poses[size_t(i)], frames[size_t(i)], true);
            frames[size_t(i)] = std::fmod(frames[size_t(i)] + step, float(bench::kWalkFrames - 1));
        }
        benchmark::DoNotOptimize(poses.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCrowd);
}
BENCHMARK(MeshInstanceUpdateBareSampling)->Unit(benchmark::kMicrosecond);

void MeshInstanceUpdatePose(benchmark::State& state)
{
    Beside(state, "MeshInstanceUpdatePoseBareSkinning");
    auto crowd = Crowd();
    for (auto _ : state)
    {
        for (auto& instance : crowd)
        {
            instance->UpdatePose(nullptr, false);
        }
        benchmark::DoNotOptimize(crowd.front()->GetBoneCoords());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCrowd);
}
BENCHMARK(MeshInstanceUpdatePose)->Unit(benchmark::kMicrosecond);

// The skinning transforms of the same poses through the mesh alone, without bounds.
void MeshInstanceUpdatePoseBareSkinning(benchmark::State& state)
{
    auto crowd = Crowd();
    std::vector<Coords> out(size_t(bench::kWalkBones));
    for (auto _ : state)
    {
        for (auto& instance : crowd)
        {
            WalkerMesh().GetAbsCoords(instance->GetSkeletalPose(), out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCrowd);
}
BENCHMARK(MeshInstanceUpdatePoseBareSkinning)->Unit(benchmark::kMicrosecond);

} // namespace

// ---- Drawing a mesh instance ----

namespace
{

constexpr int kDrawBones = 24;
constexpr int kDrawFaceSets = 4;

// The per-pass parameters an instance sets, with their types and element counts.
struct DrawParameter
{
    const char* name;
    const char* type;
    int elements;
};
constexpr DrawParameter kDrawParameters[] = {
    {"objectToWorldMatrix", "float4x4", 1},
    {"objectToScreenMatrix", "float4x4", 1},
    {"normalMatrix", "float4x4", 1},
    {"objectToCameraMatrix", "float4x4", 1},
    {"objectToRegionOffset", "float3", 1},
    {"diffuseColor", "float4", 1},
    {"shadowBias", "float", 1},
    {"blendedGlobalFadeFactor", "float", 1},
    {"transparencyValue", "float4", 1},
    {"boneMatrix", "float4x3", kDrawBones},
};

// A 24-bone chain skinned by four face sets that each use every bone, its shader declaring every
// parameter an instance sets, loaded through a headless engine's managers from a folder of its own.
struct DrawKit
{
    DrawKit()
    {
        std::filesystem::create_directories(folder / "meshes");
        std::filesystem::create_directories(folder / "shaders");
        engine = new GAME::Engine;
        GAME::gEngine = engine;
        engine->SetLogPath((folder / "game").string());
        engine->SetBaseUserPath(folder.string());
        files.AddSource(GAME::FileSystem::kPartitionMain, folder.string(), nullptr, false, false, false);
        GAME::GraphicsEngineSettings settings;
        settings.deviceName = "headless";
        settings.width = 1280;
        settings.height = 720;
        // The shader section is named after the device's generation, known once the device runs.
        engine->Initialize(nullptr, settings, false, &files, std::string(), false, true, "nosound", false,
                           false);
        graphics = engine->GetGraphicsEngine();
        if (graphics == nullptr || graphics->GetCanvas() == nullptr)
        {
            return;
        }
        std::string text = std::string("section ") + graphics->GetGenerationName() + "\n";
        for (const DrawParameter& parameter : kDrawParameters)
        {
            text += std::string("parameter ") + parameter.name + " " + parameter.type + " " +
                    std::to_string(parameter.elements) + "\n";
        }
        text += "style dLightDiffuseStyle 100\npass\n";
        std::vector<ShaderFileSection> sections;
        std::string error;
        ParseShaderDescription(text, sections, error);
        std::ofstream(folder / "shaders" / "skin.ssh", std::ios::binary) << BuildShaderFile(sections);
        std::ofstream(folder / "meshes" / "chain.msh", std::ios::binary) << ChainMesh();

        instance = std::make_unique<GAME::GraphicsMeshInstance>();
        instance->SetMesh("meshes/chain.msh");
        instance->UpdatePose(nullptr, true);
        canvas = graphics->GetCanvas();
        scene = std::make_unique<GAME::GraphicsScene>(canvas->GetSceneRenderer());
        shader = const_cast<GAME::GraphicsShader2*>(instance->GetShader2(0, style));
        pass.renderable = instance.get();
        pass.shader = shader;
        pass.style = style;
        pass.sortOrder = 100;
    }
    ~DrawKit()
    {
        instance.reset();
        scene.reset();
        engine->Shutdown();
        delete engine;
        GAME::gEngine = nullptr;
        std::filesystem::remove_all(folder);
    }
    bool Ready() const
    {
        return shader != nullptr &&
               instance->GetNumRenderPasses(style, GAME::kRenderGenerationDirectX11) == kDrawFaceSets;
    }

    static std::string ChainMesh()
    {
        std::vector<MshBone> bones;
        for (int b = 0; b < kDrawBones; ++b)
        {
            bones.push_back({"Bone" + std::to_string(b), b + 1 < kDrawBones ? b + 1 : 0,
                             b + 1 < kDrawBones ? 1 : 0,
                             GAME::Coords(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1),
                                          GAME::Vec3(0, 0.1f, 0))});
        }
        MshVertices vertices;
        vertices.attributes = {0, 5, 6};
        vertices.stride = 32;
        vertices.count = 96;
        vertices.data.assign(size_t(vertices.count) * vertices.stride, '\0');
        std::vector<MshTriangle> triangles;
        for (uint16_t v = 0; v + 2 < 96; ++v)
        {
            triangles.push_back({v, uint16_t(v + 1), uint16_t(v + 2)});
        }
        std::vector<uint32_t> palette;
        for (uint32_t b = 0; b < kDrawBones; ++b)
        {
            palette.push_back(b);
        }
        const int32_t quarter = int32_t(triangles.size()) / kDrawFaceSets;
        std::vector<MshFaceSet> sets;
        for (int32_t s = 0; s < kDrawFaceSets; ++s)
        {
            sets.push_back({0, s * quarter, quarter, 0, {}, palette});
        }
        return BuildMshFile({{kMshChunkBones, MshBonePayload(bones)},
                             {kMshChunkVertices, MshVertexPayload(vertices)},
                             {kMshChunkFaces, MshFacePayload(triangles, sets)},
                             {kMshChunkMaterials, MshMaterialPayload({{"shaders/skin.ssh", {}}})},
                             {kMshChunkSections, MshSectionPayload({"skin"})}});
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("mesh_bench_" + std::to_string(getpid()));
    GAME::FileSystem files;
    GAME::Engine* engine = nullptr;
    GAME::GraphicsEngine* graphics = nullptr;
    GAME::GraphicsCanvas* canvas = nullptr;
    std::unique_ptr<GAME::GraphicsScene> scene;
    std::unique_ptr<GAME::GraphicsMeshInstance> instance;
    GAME::GraphicsShader2* shader = nullptr;
    const GAME::Name style = GAME::Name::Create("dLightDiffuseStyle");
    GAME::RenderablePass pass;
};

// Every pass of the instance, as the renderer draws it: the style begun, RenderPass with its
// matrices, SetShaderParameters with every name looked up, one draw.
void MeshInstanceRenderPass(benchmark::State& state)
{
    Beside(state, "MeshInstanceParametersByIndex", 2);
    DrawKit kit;
    if (!kit.Ready())
    {
        state.SkipWithError("the instance did not load");
        return;
    }
    kit.shader->Begin(kit.shader->FindStyleByName(kit.style));
    for (auto _ : state)
    {
        for (uint32_t p = 0; p < kDrawFaceSets; ++p)
        {
            kit.pass.passIndex = p;
            kit.instance->RenderPass(kit.pass, kit.style, *kit.canvas, *kit.scene);
        }
    }
    kit.shader->End();
    state.SetItemsProcessed(int64_t(state.iterations()) * kDrawFaceSets);
}
BENCHMARK(MeshInstanceRenderPass);

// The same values for every pass written into slots resolved once by index, the same buffers
// bound and one draw: what a pass costs without name lookups or per-pass matrix work.
void MeshInstanceParametersByIndex(benchmark::State& state)
{
    DrawKit kit;
    if (!kit.Ready())
    {
        state.SkipWithError("the instance did not load");
        return;
    }
    const GAME::GraphicsMesh::MeshRenderInfo& info = kit.instance->GetMesh()->GetMeshRenderInfo();
    GAME::RenderDevice* device = kit.canvas->GetRenderDevice();
    // Sixteen floats a slot and element, each parameter's slots starting at its resolved index.
    std::vector<int> slots;
    for (const DrawParameter& parameter : kDrawParameters)
    {
        const int index = kit.shader->FindParameterIndex(GAME::Name::Create(parameter.name));
        if (index < 0)
        {
            state.SkipWithError("the shader lacks a parameter");
            return;
        }
        slots.push_back(index * kDrawBones);
    }
    std::vector<std::array<float, 16>> storage(size_t(kit.shader->GetParameterCount()) * kDrawBones);
    const GAME::Mat4 matrix;
    const GAME::Coords* bones = kit.instance->GetBoneCoords();
    for (auto _ : state)
    {
        for (uint32_t p = 0; p < kDrawFaceSets; ++p)
        {
            for (size_t i = 0; i < 4; ++i)
            {
                std::memcpy(storage[size_t(slots[i])].data(), matrix.m, sizeof matrix.m);
            }
            const float vector[4] = {0.5f, 0.5f, 0.5f, 0.0f};
            for (size_t i = 4; i < 9; ++i)
            {
                std::memcpy(storage[size_t(slots[i])].data(), vector, sizeof vector);
            }
            for (int b = 0; b < kDrawBones; ++b)
            {
                std::memcpy(storage[size_t(slots[9] + b)].data(), &bones[b], sizeof(GAME::Coords));
            }
            const GAME::GraphicsMesh::FaceSet& set = info.faceSets[p];
            device->SetIndices(info.indexBuffer);
            device->SetStreamSource(0, info.vertexBuffer, 0, info.vertexDeclaration->GetVertexSize());
            device->SetVertexDeclaration(info.vertexDeclaration);
            device->Draw(GAME::kRenderTriangleList, set.firstFace * 3, int(info.vertexCount), set.faceCount,
                         0, 0);
        }
        benchmark::DoNotOptimize(storage.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDrawFaceSets);
}
BENCHMARK(MeshInstanceParametersByIndex);

} // namespace
