#pragma once
// A throw-away engine with a directory file system, and a resource kind that records what the
// loader does to it, for the resource, manager and loader tests.
#include "engine/core/event.h"
#include "engine/engine.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "io/resource.h"
#include "io/resourcemanager.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace GAME::test
{

// Records the order of every load, across resources and threads.
struct LoadJournal
{
    std::mutex mutex;
    std::vector<std::string> order;
    unsigned expected = 0;
    Event done;

    // Signals with the journal's lock let go: a test that wakes on `done` may end, and the
    // journal with it, before this call has returned.
    void Add(const std::string& name)
    {
        bool complete = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(name);
            complete = order.size() >= expected;
        }
        if (complete)
        {
            done.SetSignaled();
        }
    }
    std::vector<std::string> Order()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
};

class TestResource : public Resource
{
public:
    TestResource(BaseResourceManager* manager, const std::string& name)
        : Resource(manager, name, kResourceTypeEffect)
    {
    }
    ~TestResource() override { Destroy(); }

    InitResult Initialize(const std::string& name, const void* data, int length) override
    {
        ++initializeCalls;
        if (onInitialize)
        {
            onInitialize();
        }
        if (gate != nullptr)
        {
            entered.SetSignaled();
            gate->Wait(10000);
        }
        bytes.assign(static_cast<const char*>(data), size_t(length));
        if (journal != nullptr)
        {
            journal->Add(name);
        }
        return result;
    }
    void InitializeDefault() override { ++defaultCalls; }
    void PreLoadDependentResources() override
    {
        ++dependentCalls;
        if (dependents)
        {
            dependents();
        }
    }
    void Destroy() override
    {
        if (!bytes.empty())
        {
            ++destroyCalls;
        }
        bytes.clear();
        if (onDestroy)
        {
            std::function<void()> once = std::move(onDestroy);
            onDestroy = nullptr;
            once();
        }
    }
    unsigned GetVideoMemoryUsage() const override { return videoBytes; }

    std::string bytes;
    std::atomic<int> initializeCalls{0};
    std::atomic<int> defaultCalls{0};
    std::atomic<int> destroyCalls{0};
    std::atomic<int> dependentCalls{0};
    // Run by PreLoadDependentResources: queues what this resource refers to.
    std::function<void()> dependents;
    // Run once by the next Destroy, inside the unload that calls it (the resource lock held).
    std::function<void()> onDestroy;
    // Run by every Initialize, on the thread that loads, before the bytes are taken.
    std::function<void()> onInitialize;
    InitResult result = kInitOk;
    unsigned videoBytes = 0;
    LoadJournal* journal = nullptr;
    // When set, Initialize signals `entered` and waits for the gate: a load held mid-way.
    Event* gate = nullptr;
    Event entered;
};

using TestResourceManager = ResourceManager<TestResource>;

// Keeps what the uncategorised log is given (the engine itself discards it).
class LogCapturingEngine : public Engine
{
public:
    using Engine::Log;
    void Log(LogPriority priority, const char* format, ...) const override
    {
        char text[1024];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(std::to_string(int(priority)) + " " + text);
    }
    std::vector<std::string> TakeLines() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::string> lines;
        lines.swap(mLines);
        return lines;
    }

private:
    mutable std::mutex mMutex;
    mutable std::vector<std::string> mLines;
};

// An engine (not started) whose file system reads one fresh temporary directory.
class ResourceTestEngine
{
public:
    ResourceTestEngine()
    {
        mFolder = test::FreshFolder("engine_resources");
        mPrevious = gEngine;
        gEngine = &mEngine;
        mEngine.SetFileSystem(&mFileSystem);
        mFileSystem.AddSource(FileSystem::kPartitionMain, mFolder.string(), nullptr, false, false, false);
    }
    ~ResourceTestEngine()
    {
        mEngine.SetFileSystem(nullptr);
        gEngine = mPrevious;
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    void WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = mFolder / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    void SetFrame(unsigned frame) { mEngine.SetFrameCount(frame); }
    FileSystem& GetFileSystem() { return mFileSystem; }
    // The uncategorised log lines since the last call, each "priority text".
    std::vector<std::string> TakeLogLines() const { return mEngine.TakeLines(); }
    const std::filesystem::path& GetFolder() const { return mFolder; }

private:
    LogCapturingEngine mEngine;
    FileSystem mFileSystem;
    Engine* mPrevious = nullptr;
    std::filesystem::path mFolder;
};

} // namespace GAME::test
