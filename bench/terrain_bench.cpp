// The run-time ground's load (heights, masks, opacity bytes, blocks and object space) beside a
// plain copy of the same bytes.
#include "beside.h"
#include "io/binaryreader.h"
#include "lib/terrainrtwriter.h"
#include "terrain/terrainrt.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// 1025 x 1025 samples with two layers: what a large shipped level carries.
const std::string& LargeGroundForm()
{
    static const std::string form = []
    {
        constexpr uint32_t kSamples = 1025;
        GAME::TerrainRTWriter writer(kSamples, kSamples);
        // No type records: the layers keep no type, as a layer whose record is missing.
        writer.AddLayer("");
        writer.AddLayer("", 96);
        for (uint32_t z = 0; z < kSamples; ++z)
        {
            for (uint32_t x = 0; x < kSamples; ++x)
            {
                writer.SetHeight(x, z, 8.0f * std::sin(float(x) * 0.01f) * std::cos(float(z) * 0.013f));
                writer.SetCoverage(0, x, z, true);
                writer.SetCoverage(1, x, z, (x / 16 + z / 16) % 2 == 0);
            }
        }
        return writer.Bytes();
    }();
    return form;
}

void TerrainRTLoadLargeGround(benchmark::State& state)
{
    Beside(state, "MemcpyLargeGroundForm");
    const std::string& form = LargeGroundForm();
    GAME::TerrainRT terrain(nullptr);
    for (auto _ : state)
    {
        GAME::BinaryReader reader(form.data(), uint32_t(form.size()));
        const bool loaded = terrain.Load(reader, 0);
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(form.size()));
}
BENCHMARK(TerrainRTLoadLargeGround)->Unit(benchmark::kMillisecond);

void MemcpyLargeGroundForm(benchmark::State& state)
{
    const std::string& form = LargeGroundForm();
    std::vector<char> copy(form.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), form.data(), form.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(form.size()));
}
BENCHMARK(MemcpyLargeGroundForm)->Unit(benchmark::kMillisecond);

} // namespace
