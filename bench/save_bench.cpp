// Saving: a property stream of a game object beside the same values written bare with the
// binary writer (the tags are the stream's only extra work), reading it back beside the bare
// reader, and queueing a save job beside a plain queue feeding a writer thread of its own.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/propertystream.h"
#include "io/savemanager.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kValues = 64;

struct Saved
{
    std::vector<int> numbers = std::vector<int>(kValues, 7);
    std::vector<float> scales = std::vector<float>(kValues, 0.5f);
    std::vector<std::string> names;

    Saved()
    {
        for (int i = 0; i < kValues; ++i)
        {
            names.push_back("value" + std::to_string(i));
        }
    }

    void Stream(GAME::IOStream& stream)
    {
        for (int i = 0; i < kValues; ++i)
        {
            stream.StreamPropertyEx(names[i], numbers[i]);
            stream.StreamPropertyEx(names[i], scales[i]);
        }
    }
};

void BM_PropertyStreamWrite(benchmark::State& state)
{
    Beside(state, "BM_BareWriterWrite", 2);
    Saved saved;
    for (auto _ : state)
    {
        GAME::IOStreamWrite stream(nullptr, GAME::IOStream::kTypeMemory, 8192);
        saved.Stream(stream);
        benchmark::DoNotOptimize(stream.GetFileLength());
    }
}
BENCHMARK(BM_PropertyStreamWrite);

void BM_BareWriterWrite(benchmark::State& state)
{
    Saved saved;
    for (auto _ : state)
    {
        GAME::BinaryWriter writer(nullptr, 8192);
        for (int i = 0; i < kValues; ++i)
        {
            writer.WriteInt32(saved.numbers[i]);
            writer.WriteFloat(saved.scales[i]);
        }
        benchmark::DoNotOptimize(writer.GetLength());
    }
}
BENCHMARK(BM_BareWriterWrite);

void BM_PropertyStreamRead(benchmark::State& state)
{
    Beside(state, "BM_BareReaderRead", 2);
    Saved saved;
    GAME::IOStreamWrite stream(nullptr, GAME::IOStream::kTypeMemory, 8192);
    saved.Stream(stream);
    for (auto _ : state)
    {
        GAME::IOStreamRead reader(stream.GetFileBuffer(), stream.GetFileLength());
        saved.Stream(reader);
        benchmark::DoNotOptimize(saved.numbers.data());
    }
}
BENCHMARK(BM_PropertyStreamRead);

void BM_BareReaderRead(benchmark::State& state)
{
    Saved saved;
    GAME::BinaryWriter writer(nullptr, 8192);
    for (int i = 0; i < kValues; ++i)
    {
        writer.WriteInt32(saved.numbers[i]);
        writer.WriteFloat(saved.scales[i]);
    }
    for (auto _ : state)
    {
        GAME::BinaryReader reader(writer.GetBuffer(), writer.GetLength());
        for (int i = 0; i < kValues; ++i)
        {
            saved.numbers[i] = reader.ReadInt32();
            saved.scales[i] = reader.ReadFloat();
        }
        benchmark::DoNotOptimize(saved.numbers.data());
    }
}
BENCHMARK(BM_BareReaderRead);

// A scratch folder for one save slot, and the bytes of a job of range(0) bytes; the slot, its
// backup and a temporary left beside them go with the folder.
struct ScratchSlot
{
    explicit ScratchSlot(benchmark::State& state) : bytes(size_t(state.range(0)), 'x')
    {
        if (mkdtemp(folder) == nullptr)
        {
            state.SkipWithError("no scratch folder");
            return;
        }
        path = std::string(folder) + "/slot.sav";
    }
    ~ScratchSlot()
    {
        if (path.empty())
        {
            return;
        }
        for (const char* suffix : {"", ".bak", ".tmp"})
        {
            std::remove((path + suffix).c_str());
        }
        rmdir(folder);
    }
    ScratchSlot(const ScratchSlot&) = delete;
    ScratchSlot& operator=(const ScratchSlot&) = delete;

    char folder[21] = "/tmp/savebenchXXXXXX";
    std::string path;
    const std::vector<char> bytes;
};

// The jobs are written for real into a scratch folder: the caller's cost is measured while the
// save thread works beside it.
void BM_SaveManagerAddJob(benchmark::State& state)
{
    Beside(state, "BM_QueueToAPlainWriterThread");
    const ScratchSlot slot(state);
    if (slot.path.empty())
    {
        return;
    }
    GAME::SaveManager saves;
    for (auto _ : state)
    {
        saves.AddJob(slot.path, slot.bytes.data(), uint32_t(slot.bytes.size()), false, false);
    }
    saves.WaitForCompletion();
}
BENCHMARK(BM_SaveManagerAddJob)->Arg(64 * 1024)->Iterations(200);

// The same job done straight: the bytes copied and queued under a mutex for a writer thread that
// writes each into a temporary file and renames it over the slot, the old slot kept as the
// backup, while the caller goes on.
void BM_QueueToAPlainWriterThread(benchmark::State& state)
{
    const ScratchSlot slot(state);
    if (slot.path.empty())
    {
        return;
    }
    const std::string& path = slot.path;
    const std::vector<char>& bytes = slot.bytes;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::unique_ptr<std::vector<char>>> jobs;
    bool quit = false;
    std::thread writer(
        [&]
        {
            for (;;)
            {
                std::unique_ptr<std::vector<char>> job;
                {
                    std::unique_lock<std::mutex> held(lock);
                    wake.wait(held, [&] { return quit || !jobs.empty(); });
                    if (jobs.empty())
                    {
                        return;
                    }
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
                const std::string temporary = path + ".tmp";
                if (FILE* file = std::fopen(temporary.c_str(), "wb"))
                {
                    std::fwrite(job->data(), 1, job->size(), file);
                    std::fclose(file);
                    std::rename(path.c_str(), (path + ".bak").c_str());
                    std::rename(temporary.c_str(), path.c_str());
                }
            }
        });
    for (auto _ : state)
    {
        auto job = std::make_unique<std::vector<char>>(bytes.begin(), bytes.end());
        {
            const std::lock_guard<std::mutex> held(lock);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }
    {
        const std::lock_guard<std::mutex> held(lock);
        quit = true;
    }
    wake.notify_one();
    writer.join();
}
BENCHMARK(BM_QueueToAPlainWriterThread)->Arg(64 * 1024)->Iterations(200);

// The copy and the queue insertion alone, on one thread.
void BM_CopyAndQueue(benchmark::State& state)
{
    const std::vector<char> bytes(size_t(state.range(0)), 'x');
    std::deque<std::unique_ptr<char[]>> queue;
    for (auto _ : state)
    {
        std::unique_ptr<char[]> copy(new char[bytes.size()]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        queue.push_back(std::move(copy));
        if (queue.size() > 64)
        {
            queue.pop_front();
        }
    }
}
BENCHMARK(BM_CopyAndQueue)->Arg(64 * 1024)->Iterations(200);

} // namespace
