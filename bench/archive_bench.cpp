// Archive reads (whole files and small consecutive ranges) beside raw LZ4 decoding of the same
// blocks and a memcpy of the output size; file-system lookups beside a plain hash map of the same names, and
// opening a small file beside finding it in a plain map and reading it; directory-source lookups beside a
// plain stat of the same paths.
#include "io/archive.h"
#include "io/filesystem.h"
#include "lib/archivewriter.h"

#include "beside.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <lz4.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{

// Builds a scratch folder once, with one archive and a tree of loose files, then times the file
// system against lower-level code doing similar work: LZ4 decoding, map lookups, pread and stat.
// The benchmarks share that folder through Data(), which creates it on first use. Names inside
// data.arc are asked for with a "data/" prefix through the file system, but without it when the
// archive is opened directly. The byte rates are computed from this size, so big.bin has to stay
// exactly this long.
constexpr size_t kFileSize = 16 * GAME::Archive::kBlockSize;

// Scratch data shared by every benchmark of the run, removed at exit.
struct BenchData
{
    BenchData()
    {
        // mkdtemp replaces the trailing X characters in place, so pattern holds the real folder
        // name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "engine-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            abort();
        }
        folder = pattern;
        content.resize(kFileSize);
        for (size_t i = 0; i < kFileSize; ++i)
        {
            // Each 64-byte run has 40 equal letters followed by 24 varying bytes, giving the
            // compressor both repetition and noise. Index 70 is 6 into the second run and yields
            // 'b'; index 104 is 40 into it and yields the low byte of 3224, which is 152.
            content[i] = char((i % 64 < 40) ? 'a' + (i / 64) % 26 : i * 31);
        }
        GAME::ArchiveWriter writer;
        writer.AddFile("big.bin", content);
        for (int i = 0; i < 1000; ++i)
        {
            // The contents are 12 to 14 bytes long, so each file fits in one block.
            // PlainLookupAndReadSameFiles relies on that when it takes only the first block.
            writer.AddFile("small/file" + std::to_string(i) + ".txt", "small file " + std::to_string(i));
        }
        const std::string bytes = writer.Build();
        std::filesystem::create_directories(folder + "/arc");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before OpenRead needs it.
        std::ofstream(folder + "/arc/data.arc", std::ios::binary) << bytes;

        // The compressed blocks of big.bin as the reader finds them.
        GAME::Archive archive;
        if (!archive.OpenRead(folder + "/arc/data.arc"))
        {
            abort();
        }
        const GAME::Archive::FileEntry& entry = archive.GetFileEntry(unsigned(archive.FindFile("big.bin")));
        for (uint32_t k = 0; k < entry.mNumBlocks; ++k)
        {
            const GAME::Archive::BlockRecord& block = entry.mBlocks[k];
            // Block offsets count from the start of the archive, so the stored bytes can be cut
            // straight out of the built image. They are copied, so the list does not depend on the
            // local archive object.
            blocks.emplace_back(bytes.substr(block.mOffset, block.mStoredSize), block.mRealSize);
        }

        for (int d = 0; d < 10; ++d)
        {
            const std::string dir = folder + "/loose/Textures" + std::to_string(d);
            std::filesystem::create_directories(dir);
            for (int i = 0; i < 100; ++i)
            {
                // The names have capitals while DirectoryLookupHit asks in lower case, so a hit
                // there needs matching that ignores case.
                std::ofstream(dir + "/Tile" + std::to_string(i) + ".TEX") << "x";
            }
            // A folder changed a moment ago is read again on a miss; measure the settled case.
            const timespec past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
            // This must follow the file creation above, because adding a file to a folder renews
            // its modification time.
            utimensat(AT_FDCWD, dir.c_str(), past, 0);
        }
    }
    ~BenchData()
    {
        std::error_code error;
        // The overload with an error code reports a failure without throwing, which matters inside
        // a destructor.
        std::filesystem::remove_all(folder, error);
    }

    std::string folder;
    std::string content;
    // Stored bytes of each block with its decoded size. A block whose stored size is not below the
    // decoded size is held uncompressed.
    std::vector<std::pair<std::string, uint32_t>> blocks;
};

BenchData& Data()
{
    // A function-local static is built once, on the first call, and destroyed at normal program
    // exit, which removes the folder.
    static BenchData data;
    return data;
}

void ArchiveReadWholeFile(benchmark::State& state)
{
    // The peer only decodes blocks already in memory, so the ratio leaves about 5 percent for the
    // open, the lookup, the reading and the close.
    Beside(state, "RawLz4DecodeSameBlocks", 1.053);
    GAME::FileSystem fs;
    fs.AddSourceArchive(GAME::FileSystem::kPartitionMain, Data().folder + "/arc/data.arc", nullptr, false);
    for (auto _ : state)
    {
        GAME::File* file = fs.OpenFile("data/big.bin", GAME::kFileModeRead);
        const void* bytes = file->Lock();
        benchmark::DoNotOptimize(bytes);
        file->Unlock();
        fs.CloseFile(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(ArchiveReadWholeFile);

void RawLz4DecodeSameBlocks(benchmark::State& state)
{
    std::vector<char> out(kFileSize);
    for (auto _ : state)
    {
        size_t at = 0;
        for (const auto& [stored, real] : Data().blocks)
        {
            // Blocks stored at full size are not LZ4 data and are copied instead. The comma
            // expression makes the copy yield its length, so both branches give the number of
            // bytes written.
            const int n = stored.size() < real ? LZ4_decompress_safe(stored.data(), out.data() + at,
                                                                     int(stored.size()), int(real))
                                               : (memcpy(out.data() + at, stored.data(), real), int(real));
            at += size_t(n);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(RawLz4DecodeSameBlocks);

// A reader walking a file in 4 KB steps, as a level or mesh parser does.
void ArchiveReadSmallConsecutive(benchmark::State& state)
{
    // When a block is larger than one step, decoding it again for every step would put this ratio
    // out of reach, so the goal depends on a decoded block serving the steps that follow.
    Beside(state, "RawLz4DecodeSameBlocks", 1.2);
    constexpr unsigned kStep = 4096;
    GAME::FileSystem fs;
    fs.AddSourceArchive(GAME::FileSystem::kPartitionMain, Data().folder + "/arc/data.arc", nullptr, false);
    for (auto _ : state)
    {
        GAME::File* file = fs.OpenFile("data/big.bin", GAME::kFileModeRead);
        // There is no handling of a shorter last step, so kFileSize must be a multiple of 4096.
        // With 16 blocks that holds when kBlockSize is a multiple of 256.
        for (unsigned offset = 0; offset < kFileSize; offset += kStep)
        {
            benchmark::DoNotOptimize(file->Lock(offset, kStep));
            file->Unlock();
        }
        fs.CloseFile(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(ArchiveReadSmallConsecutive);

void MemcpyOutputSize(benchmark::State& state)
{
    std::vector<char> out(kFileSize);
    for (auto _ : state)
    {
        memcpy(out.data(), Data().content.data(), kFileSize);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as observed, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(MemcpyOutputSize);

// The file system's name lookup alone: an open without a read.
void ArchiveLookupSmallFile(benchmark::State& state)
{
    Beside(state, "PlainHashMapSameNames");
    GAME::FileSystem fs;
    fs.AddSourceArchive(GAME::FileSystem::kPartitionMain, Data().folder + "/arc/data.arc", nullptr, false);
    int i = 0;
    for (auto _ : state)
    {
        // The name is built inside the timed loop here and in the peer, so its cost weighs on both
        // sides. The counter cycles through the 1000 archived names.
        const std::string name = "data/small/file" + std::to_string(i++ % 1000) + ".txt";
        benchmark::DoNotOptimize(fs.DoesFileExist(name.c_str()));
    }
}
BENCHMARK(ArchiveLookupSmallFile);

// The same names looked up in a plain hash map: the floor for FileSystem::OpenFile's lookup.
void PlainHashMapSameNames(benchmark::State& state)
{
    std::unordered_map<std::string, int> names;
    for (int i = 0; i < 1000; ++i)
    {
        names.emplace("data/small/file" + std::to_string(i) + ".txt", i);
    }
    int i = 0;
    for (auto _ : state)
    {
        const std::string name = "data/small/file" + std::to_string(i++ % 1000) + ".txt";
        benchmark::DoNotOptimize(names.find(name));
    }
}
BENCHMARK(PlainHashMapSameNames);

// Opening a small file and reading it whole.
void ArchiveOpenSmallFile(benchmark::State& state)
{
    Beside(state, "PlainLookupAndReadSameFiles");
    GAME::FileSystem fs;
    fs.AddSourceArchive(GAME::FileSystem::kPartitionMain, Data().folder + "/arc/data.arc", nullptr, false);
    int i = 0;
    for (auto _ : state)
    {
        const std::string name = "data/small/file" + std::to_string(i++ % 1000) + ".txt";
        GAME::File* file = fs.OpenFile(name.c_str(), GAME::kFileModeRead);
        benchmark::DoNotOptimize(file->Lock());
        file->Unlock();
        fs.CloseFile(file);
    }
}
BENCHMARK(ArchiveOpenSmallFile);

// The same files found in a plain hash map of their blocks and read from the archive into a new
// buffer, decoding what was stored compressed.
void PlainLookupAndReadSameFiles(benchmark::State& state)
{
    // Where a file's single block lies in the archive and its two sizes, copied out so that the
    // timed loop does not use the Archive object.
    struct Stored
    {
        uint32_t offset;
        uint32_t storedSize;
        uint32_t realSize;
    };
    GAME::Archive archive;
    if (!archive.OpenRead(Data().folder + "/arc/data.arc"))
    {
        abort();
    }
    std::unordered_map<std::string, Stored> files;
    for (int i = 0; i < 1000; ++i)
    {
        const std::string name = "small/file" + std::to_string(i) + ".txt";
        const GAME::Archive::FileEntry& entry =
            archive.GetFileEntry(unsigned(archive.FindFile(name.c_str())));
        const GAME::Archive::BlockRecord& block = entry.mBlocks[0];
        files.emplace("data/" + name, Stored{block.mOffset, block.mStoredSize, block.mRealSize});
    }
    const int handle = open((Data().folder + "/arc/data.arc").c_str(), O_RDONLY);
    // One block is enough: the buffer is used only when the stored size is smaller than the
    // decoded size.
    std::vector<char> packed(GAME::Archive::kBlockSize);
    int i = 0;
    for (auto _ : state)
    {
        const std::string name = "data/small/file" + std::to_string(i++ % 1000) + ".txt";
        // The result is used without a check because the map was filled with these same 1000
        // names.
        const Stored& stored = files.find(name)->second;
        std::unique_ptr<char[]> content(new char[stored.realSize]);
        // Uncompressed content is read directly into its final buffer; compressed content goes
        // through packed and is decoded below.
        char* target = stored.storedSize < stored.realSize ? packed.data() : content.get();
        // pread takes the offset as an argument, so no seek is needed. A short or failed read,
        // including one on a handle that did not open, ends the run.
        if (pread(handle, target, stored.storedSize, off_t(stored.offset)) != ssize_t(stored.storedSize))
        {
            abort();
        }
        if (target == packed.data())
        {
            LZ4_decompress_safe(packed.data(), content.get(), int(stored.storedSize), int(stored.realSize));
        }
        benchmark::DoNotOptimize(content.get());
    }
    close(handle);
}
BENCHMARK(PlainLookupAndReadSameFiles);

void DirectoryLookupHit(benchmark::State& state)
{
    Beside(state, "RawStatSamePaths", 2);
    GAME::FileSystem fs;
    fs.AddSource(GAME::FileSystem::kPartitionMain, Data().folder + "/loose", nullptr, true, false, false);
    int i = 0;
    for (auto _ : state)
    {
        // The last digit picks the folder and the next two the file: i = 237 asks for
        // textures7/tile23.tex. All 1000 files are visited before one repeats.
        const std::string name =
            "textures" + std::to_string(i % 10) + "/tile" + std::to_string((i / 10) % 100) + ".tex";
        ++i;
        benchmark::DoNotOptimize(fs.DoesFileExist(name.c_str()));
    }
}
BENCHMARK(DirectoryLookupHit);

void DirectoryLookupMiss(benchmark::State& state)
{
    Beside(state, "RawStatSamePaths", 2);
    GAME::FileSystem fs;
    fs.AddSource(GAME::FileSystem::kPartitionMain, Data().folder + "/loose", nullptr, true, false, false);
    int i = 0;
    for (auto _ : state)
    {
        // The folder exists and only the file is absent, so the lookup has to settle the miss
        // within a known folder. Ten different names are asked for in turn.
        const std::string name = "textures" + std::to_string(i++ % 10) + "/missing.tex";
        benchmark::DoNotOptimize(fs.DoesFileExist(name.c_str()));
    }
}
BENCHMARK(DirectoryLookupMiss);

void RawStatSamePaths(benchmark::State& state)
{
    const std::string root = Data().folder + "/loose/";
    int i = 0;
    for (auto _ : state)
    {
        // Uses the exact spelling on disk, since stat does no case matching of its own on a
        // case-sensitive file system.
        const std::string name =
            root + "Textures" + std::to_string(i % 10) + "/Tile" + std::to_string((i / 10) % 100) + ".TEX";
        ++i;
        // The struct keyword is required because stat also names the function called below.
        struct stat info
        {
        };
        benchmark::DoNotOptimize(stat(name.c_str(), &info));
    }
}
BENCHMARK(RawStatSamePaths);

} // namespace
