// Fog of war: the store file written beside raw LZ4 on the same stream, and read (LZ4 and the
// record map) beside the same decompression and split written straight; revealing beside a plain
// loop clearing the same cells, and texture updates beside a copy of the grid.
#include "beside.h"
#include "headlessengine.h"

#include "engine/math/vec3.h"
#include "fx/fogofwar.h"
#include "fx/fowmanager.h"
#include "io/binaryreader.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace GAME;

namespace
{

constexpr int kRegions = 8;
constexpr int kRegionSize = 2048; // units: 258 x 258 cells

// A saved game's store: regions explored along a winding path, the rest still fog.
struct SavedStore
{
    SavedStore()
    {
        for (int region = 0; region < kRegions; ++region)
        {
            FogOfWar fog;
            fog.Initialize(kRegionSize, kRegionSize);
            for (int step = 0; step < 400; ++step)
            {
                const float x = float((step * 5 + region * 97) % kRegionSize);
                const float z = float((step * step / 7 + region * 131) % kRegionSize);
                fog.AddVisibility(Vec3(x, 0, z), 0);
            }
            fog.Write("maps/region" + std::to_string(region) + ".lvl", store);
        }
        store.WriteToMemory(file);
        uint32_t size = 0;
        std::memcpy(&size, file.data(), 4);
        stream.resize(size);
        LZ4_decompress_safe(reinterpret_cast<const char*>(file.data() + 4),
                            reinterpret_cast<char*>(stream.data()), int(file.size() - 4), int(size));
    }

    FOWManager store;
    std::vector<uint8_t> file;
    std::vector<uint8_t> stream;
};

const SavedStore& Saved()
{
    static const SavedStore saved;
    return saved;
}

void FogStoreWrite(benchmark::State& state)
{
    const SavedStore& saved = Saved();
    std::vector<uint8_t> file;
    for (auto _ : state)
    {
        saved.store.WriteToMemory(file);
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(saved.stream.size()));
    Beside(state, "RawLz4CompressSameStream", 1.1);
}
BENCHMARK(FogStoreWrite);

void RawLz4CompressSameStream(benchmark::State& state)
{
    const SavedStore& saved = Saved();
    std::vector<char> block(size_t(LZ4_compressBound(int(saved.stream.size()))));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(LZ4_compress_fast(reinterpret_cast<const char*>(saved.stream.data()),
                                                   block.data(), int(saved.stream.size()), int(block.size()),
                                                   1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(saved.stream.size()));
}
BENCHMARK(RawLz4CompressSameStream);

void FogStoreRead(benchmark::State& state)
{
    const SavedStore& saved = Saved();
    for (auto _ : state)
    {
        FOWManager store;
        store.ReadFromMemory(saved.file.data(), uint32_t(saved.file.size()));
        benchmark::DoNotOptimize(store.GetTotalSize());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(saved.stream.size()));
    Beside(state, "PlainLz4ReadSameRecords", 1.1);
}
BENCHMARK(FogStoreRead);

// The same read written straight: the stream decompressed into a fresh buffer, then each
// region's name and bytes copied out into a map of its own, as the store keeps them.
void PlainLz4ReadSameRecords(benchmark::State& state)
{
    const SavedStore& saved = Saved();
    for (auto _ : state)
    {
        const uint32_t length = GAME::LoadU32(saved.file.data());
        std::unique_ptr<uint8_t[]> stream(new uint8_t[length]);
        LZ4_decompress_safe(reinterpret_cast<const char*>(saved.file.data() + 4),
                            reinterpret_cast<char*>(stream.get()), int(saved.file.size() - 4), int(length));
        std::unordered_map<std::string, std::vector<uint8_t>> records;
        const uint32_t count = GAME::LoadU32(stream.get() + 8);
        uint32_t at = 12;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t nameLength = GAME::LoadU32(stream.get() + at);
            at += 4;
            std::string name(reinterpret_cast<const char*>(stream.get() + at), nameLength);
            at += nameLength;
            const uint32_t size = GAME::LoadU32(stream.get() + at);
            at += 4;
            records[std::move(name)].assign(stream.get() + at, stream.get() + at + size);
            at += size;
        }
        benchmark::DoNotOptimize(records.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(saved.stream.size()));
}
BENCHMARK(PlainLz4ReadSameRecords);

void RawLz4DecompressSameStream(benchmark::State& state)
{
    const SavedStore& saved = Saved();
    std::vector<char> stream(saved.stream.size());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(saved.file.data() + 4),
                                                     stream.data(), int(saved.file.size() - 4),
                                                     int(stream.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(saved.stream.size()));
}
BENCHMARK(RawLz4DecompressSameStream);

// One reveal touches at most 9 x 9 cells of the grid and of its texels.
void FogAddVisibility(benchmark::State& state)
{
    FogOfWar fog;
    fog.Initialize(kRegionSize, kRegionSize);
    float x = 0;
    for (auto _ : state)
    {
        fog.AddVisibility(Vec3(x, 0, x), 0);
        x = x < float(kRegionSize) ? x + 3.0f : 0.0f;
    }
    Beside(state, "PlainDiscReveal");
}
BENCHMARK(FogAddVisibility);

// The same reveals along the same path written straight: the cells within sight of the point
// cleared by distance into a grid and its flipped texels, each only where it clears more.
void PlainDiscReveal(benchmark::State& state)
{
    const int side = kRegionSize / 8 + 2;
    std::vector<uint8_t> cells(size_t(side) * size_t(side), 255);
    std::vector<uint8_t> texels(cells);
    const float scale = FogOfWar::kScale;
    const float range = FogOfWar::kVisibleRange;
    float x = 0;
    for (auto _ : state)
    {
        // The path runs along the diagonal: rows and columns span the same cells.
        const int first = std::max(0, int(std::floor((x - range) * scale)));
        const int last = std::min(side - 1, int(std::ceil((x + range) * scale)));
        for (int r = first; r <= last; ++r)
        {
            for (int c = first; c <= last; ++c)
            {
                const float dx = float(c) / scale - x;
                const float dz = float(r) / scale - x;
                const float squared = dx * dx + dz * dz;
                if (squared >= range * range)
                {
                    continue;
                }
                const int v = int(std::sqrt(squared) * 8.5f);
                const int value = v < 127 ? 0 : 2 * v - 254;
                uint8_t& cell = cells[size_t(side - 1 - r) * size_t(side) + size_t(c)];
                if (value < cell)
                {
                    cell = uint8_t(value);
                    texels[size_t(r) * size_t(side) + size_t(c)] = uint8_t(value);
                }
            }
        }
        benchmark::DoNotOptimize(cells.data());
        benchmark::DoNotOptimize(texels.data());
        x = x < float(kRegionSize) ? x + 3.0f : 0.0f;
    }
}
BENCHMARK(PlainDiscReveal);

void MemcpyOneGrid(benchmark::State& state)
{
    const size_t cells = size_t(kRegionSize / 8 + 2) * size_t(kRegionSize / 8 + 2);
    std::vector<uint8_t> from(cells, 255);
    std::vector<uint8_t> to(cells);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), cells);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cells));
}
BENCHMARK(MemcpyOneGrid);

// Every cell into the headless device's one-byte texture.
void FogUpdateTexture(benchmark::State& state)
{
    HeadlessEngine headless("fogofwar_bench");
    FogOfWar fog;
    if (!fog.Initialize(kRegionSize, kRegionSize))
    {
        state.SkipWithError("no fog texture");
        return;
    }
    const size_t cells = size_t(fog.GetXSize()) * size_t(fog.GetYSize());
    for (auto _ : state)
    {
        fog.SetDirty();
        fog.UpdateTexture();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cells));
    Beside(state, "MemcpyOneGrid", 1.5);
}
BENCHMARK(FogUpdateTexture);

} // namespace
