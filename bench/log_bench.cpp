// What a log call costs when nothing is written: the many calls of other categories and the
// uncategorised log must stay as cheap as a call that does nothing.
#include "engine/engine.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

class BenchEngine : public GAME::Engine
{
public:
    using Engine::OpenLogFiles;
};

struct StartedEngine
{
    StartedEngine()
    {
        GAME::gLogNoCategory = engine.CreateLogCategory("NoCategory");
        GAME::gLogEngine = engine.CreateLogCategory("Engine");
        GAME::gLogGraphics = engine.CreateLogCategory("Graphics");
        GAME::gLogRelease = engine.CreateLogCategory("Release");
    }
    BenchEngine engine;
};

StartedEngine& Started()
{
    static StartedEngine started;
    return started;
}

// The engine's own empty virtual: the floor any log call is measured against.
void BM_EmptyVirtualCall(benchmark::State& state)
{
    GAME::Engine* engine = &Started().engine;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(engine);
        engine->LogSeparator(GAME::kLogNormal, '-');
    }
}
BENCHMARK(BM_EmptyVirtualCall);

void BM_LogUncategorised(benchmark::State& state)
{
    Beside(state, "BM_EmptyVirtualCall");
    GAME::Engine* engine = &Started().engine;
    int value = 42;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(engine);
        engine->Log(GAME::kLogNormal, "value %d of %s", value, "the frame");
    }
}
BENCHMARK(BM_LogUncategorised);

void BM_LogEngineCategory(benchmark::State& state)
{
    Beside(state, "BM_EmptyVirtualCall");
    GAME::Engine* engine = &Started().engine;
    int value = 42;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(engine);
        engine->Log(GAME::kLogNormal, GAME::gLogEngine, "value %d of %s", value, "the frame");
    }
}
BENCHMARK(BM_LogEngineCategory);

// For scale: a record that is written to both files, beside the plain formatted write to one.
void BM_LogReleaseWritten(benchmark::State& state)
{
    Beside(state, "BM_FprintfFlushed", 2.5);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("log_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    BenchEngine& engine = Started().engine;
    engine.SetLogPath((folder / "bench").string());
    engine.OpenLogFiles();
    int value = 42;
    for (auto _ : state)
    {
        engine.Log(GAME::kLogNormal, GAME::gLogRelease, "value %d of %s", value, "the frame");
    }
    engine.CloseLogFiles();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogReleaseWritten);

void BM_FprintfFlushed(benchmark::State& state)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("log_bench_raw_" + std::to_string(getpid()));
    FILE* file = std::fopen(path.c_str(), "wb");
    int value = 42;
    for (auto _ : state)
    {
        std::fprintf(file, "<font color=\"#000000\">%d: value %d of %s</font><br>\n", 0, value, "the frame");
        std::fflush(file);
    }
    std::fclose(file);
    std::filesystem::remove(path);
}
BENCHMARK(BM_FprintfFlushed);

} // namespace
