// How fast a mesh file turns into a mesh, beside copying its bytes once: the reader walks every
// chunk, checks every count and index and keeps the system-memory copies of a static mesh.
// Then a crowd of 200 walking mesh instances: each frame's Update (timelines and the walk
// sampled into the pose) and UpdatePose (skinning transforms and bounds from the hit boxes),
// each beside the bare animation and mesh calls doing the same sampling and skinning.
#include "lib/mshwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"

#include "beside.h"
#include "walkanim.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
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
