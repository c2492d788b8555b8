#pragma once
#include "engine/core/criticalsection.h"
#include "engine/core/event.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace GAME
{

class SaveManagerThread;

// Writes save data on its own thread ("SaveManager") so the frame never waits for the disk:
// each job is a copy of the caller's bytes written atomically to a file or into the platform's
// remote (cloud) storage, in the order the jobs were added. Every queued job is finished before
// the thread ends.
class SaveManager
{
public:
    class SaveJob
    {
    public:
        SaveJob(const std::string& name, const void* data, uint32_t size);
        virtual bool Execute() = 0;
        virtual ~SaveJob() = default;
        SaveJob(const SaveJob&) = delete;
        SaveJob& operator=(const SaveJob&) = delete;

        const std::string& GetName() const { return mName; }
        // The engine's millisecond clock when the job was queued.
        uint32_t GetQueuedTime() const { return mQueuedTime; }

    protected:
        std::string mName;
        std::unique_ptr<uint8_t[]> mData;
        uint32_t mSize;
        uint32_t mQueuedTime;
    };

    // Replaces the file atomically, keeping the previous version as ".bak".
    class FileSaveJob : public SaveJob
    {
    public:
        FileSaveJob(const std::string& name, const void* data, uint32_t size, bool commit);
        bool Execute() override;

    private:
        bool mCommit;
    };

    // Writes into the platform's remote storage; fails when there is none.
    class CloudSaveJob : public SaveJob
    {
    public:
        using SaveJob::SaveJob;
        bool Execute() override;
    };

    SaveManager();
    // Writes every queued job, then ends the thread.
    ~SaveManager();
    SaveManager(const SaveManager&) = delete;
    SaveManager& operator=(const SaveManager&) = delete;

    // A disabled manager drops new jobs and direct writes, but still finishes queued jobs and reads.
    void SetEnabled(bool enabled) { mEnabled = enabled; }
    bool IsEnabled() const { return mEnabled; }
    // Logs each job queued, written and failed (uncategorised). Off at construction.
    void SetLogging(bool logging) { mLogging = logging; }
    bool IsThreadRunning() const;

    // Copies `size` bytes of `data` into a job for `name`; the caller may reuse its buffer at once.
    // File names are paths as the C library opens them: a relative one starts from the working
    // directory, not from the engine's save path, and the folder must exist (a job into a missing
    // one fails, with a line in the Release log).
    void AddJob(const std::string& name, const void* data, uint32_t size, bool cloud, bool commit);
    // Returns when nothing is queued or being written.
    void WaitForCompletion();
    // Writes at once, without waiting for queued jobs of the same name: to the remote storage
    // with `cloud`, else atomically with `atomic`, else in place. True when disabled. An atomic
    // write and a queued job of one name land in either order, each replacing the file whole.
    bool DirectWrite(const std::string& name, const void* data, uint32_t size, bool atomic, bool cloud,
                     bool commit);
    // The whole file in a new array the caller frees with delete[] (null for an empty file).
    // `atomic` first recovers an interrupted atomic write. False, with null and 0, when the file
    // is missing or cannot be read whole.
    bool DirectRead(const std::string& name, uint8_t*& data, uint32_t& size, bool atomic, bool cloud);

    // The body of the save thread.
    void RunThread();

private:
    // Runs one job and reports how it went.
    void ExecuteJob(SaveJob& job);

    CriticalSection mLock;
    Event mWorkEvent;
    Event mQuitEvent;
    std::unique_ptr<SaveManagerThread> mThread;
    std::deque<std::unique_ptr<SaveJob>> mJobs;
    bool mLogging = false;
    bool mEnabled = true;
};

} // namespace GAME
