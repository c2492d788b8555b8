// Localizing a text with three parameters beside snprintf of the same values into the same
// words; a language-pack entry read through the ZIP reader beside zlib's inflate of the same
// bytes already in memory.
#include "io/localizationmanager.h"
#include "io/ziparchive.h"
#include "lib/zipwriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Shared input for the benchmarks below, built once so that no timed loop pays for it. The same
// text is kept three ways: plain in entry, deflated inside the pack at zipPath, and as a bare
// deflate stream in packed.
struct BenchData
{
    BenchData()
    {
        // mkdtemp overwrites the six X characters in place, so it needs this writable string, and
        // folder takes the path only once it has succeeded.
        std::string pattern = (std::filesystem::temp_directory_path() / "engine-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            abort();
        }
        folder = pattern;
        manager.AddTagToMap("tagHero=[fs]Captain Mira", "bench", false);
        // The digit after each conversion is the argument's position: %s0 takes the first value
        // passed to Localize, %d1 the second and %.1f2 the third.
        manager.AddTagToMap("tagReady=%s0 defeats %d1 enemies in %.1f2 rounds.", "bench", false);

        // Lines run from 44 bytes (number 0) to 50 (number 3999), which makes 197780 bytes in all.
        for (int i = 0; i < 4000; ++i)
        {
            entry += "tagLine" + std::to_string(i) + "=A translated line of text number " +
                     std::to_string(i) + "\n";
        }
        GAME::ZipWriter writer;
        writer.AddFile("tags_ui.txt", entry, GAME::ZipWriter::kDeflated);
        zipPath = folder + "/pack.zip";
        writer.WriteFile(zipPath);

        z_stream stream{};
        // Negative window bits give raw deflate data without the zlib header and checksum, the
        // form ZIP entries hold. The inflate side must pass the same value.
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflateBound gives the worst-case size, so the single Z_FINISH call has room to
        // complete. The string is then cut to total_out.
        packed.resize(deflateBound(&stream, entry.size()));
        stream.next_in = reinterpret_cast<Bytef*>(entry.data());
        stream.avail_in = static_cast<uInt>(entry.size());
        stream.next_out = reinterpret_cast<Bytef*>(packed.data());
        stream.avail_out = static_cast<uInt>(packed.size());
        deflate(&stream, Z_FINISH);
        packed.resize(stream.total_out);
        deflateEnd(&stream);
    }
    ~BenchData() { std::filesystem::remove_all(folder); }

    std::string folder;
    std::string zipPath;
    std::string entry;
    std::string packed;
    GAME::LocalizationManager manager;
};

BenchData& Data()
{
    // Constructed on the first call, which each benchmark makes before its loop, and destroyed at
    // normal exit, when the temporary folder is removed.
    static BenchData data;
    return data;
}

void BM_LocalizeThreeParameters(benchmark::State& state)
{
    GAME::LocalizationManager& manager = Data().manager;
    int enemies = 0;
    for (auto _ : state)
    {
        // The mask keeps the number between 0 and 63 while changing it on every pass, as the
        // swprintf loop does.
        const wchar_t* text = manager.Localize("tagReady", "tagHero", ++enemies & 63, 2.5);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_LocalizeThreeParameters);

void BM_SnprintfThreeParameters(benchmark::State& state)
{
    wchar_t text[256];
    int enemies = 0;
    for (auto _ : state)
    {
        std::swprintf(text, 256, L"%ls defeats %d enemies in %.1f rounds.", L"Captain Mira", ++enemies & 63,
                      2.5);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SnprintfThreeParameters);

void BM_ZipArchiveReadEntry(benchmark::State& state)
{
    GAME::ZipArchive zip;
    if (!zip.Open(Data().zipPath, true))
    {
        state.SkipWithError("cannot open the pack");
        return;
    }
    std::vector<char> buffer(Data().entry.size());
    for (auto _ : state)
    {
        const unsigned count =
            zip.ReadFile("tags_ui.txt", buffer.data(), static_cast<unsigned>(buffer.size()));
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_ZipArchiveReadEntry);

void BM_ZlibInflateEntry(benchmark::State& state)
{
    const std::string& packed = Data().packed;
    std::vector<char> buffer(Data().entry.size());
    for (auto _ : state)
    {
        // Each pass sets up and frees its own inflate state, so that cost is part of the measured
        // time. Zeroed allocator fields select zlib's defaults.
        z_stream stream{};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        stream.avail_in = static_cast<uInt>(packed.size());
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        benchmark::DoNotOptimize(inflate(&stream, Z_FINISH));
        inflateEnd(&stream);
    }
    // Counts unpacked bytes, as the ZIP benchmark does, so the two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_ZlibInflateEntry);

} // namespace
