// How fast a mesh file turns into a mesh, beside copying its bytes once: the reader walks every
// chunk, checks every count and index and keeps the system-memory copies of a static mesh.
#include "lib/mshwriter.h"
#include "mesh/graphicsmesh.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <cstring>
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

} // namespace
