/*
 * Queues copies of save data and writes them from one background thread, with direct calls beside
 * the queue that read or write on the caller's thread. AddJob builds a file or cloud job, appends
 * it to mJobs and sets mWorkEvent; RunThread takes jobs from the front and passes them to
 * ExecuteJob, which logs the outcome. mLock guards the queue and keeps mWorkEvent in step with it,
 * so the event means that something is queued or being written. The destructor relies on that: it
 * sets mQuitEvent, and the thread leaves only once mWorkEvent is clear.
 */
#include "io/savemanager.h"

#include "engine/core/log.h"
#include "engine/core/timer.h"
#include "engine/core/workerthread.h"
#include "engine/engine.h"
#include "io/atomicfile.h"
#include "online/steamworks.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace GAME
{

namespace
{

// The manager's own log lines are uncategorised, at the level that is never written unless a
// log sink asks for everything.
template <class... Args> void LogSave(const char* format, Args... args)
{
    // Jobs may run while there is no engine; their lines are then dropped.
    if (gEngine != nullptr)
    {
        gEngine->Log(kLogNever, format, args...);
    }
}

} // namespace

// Holds a plain pointer to its manager, so the manager must join the thread before its own members
// go away.
class SaveManagerThread : public WorkerThread
{
public:
    explicit SaveManagerThread(SaveManager* owner) : mOwner(owner) { SetName("SaveManager"); }
    void Run() override { mOwner->RunThread(); }

private:
    SaveManager* mOwner;
};

SaveManager::SaveJob::SaveJob(const std::string& name, const void* data, uint32_t size)
    : mName(name), mData(std::make_unique<uint8_t[]>(size)), mSize(size), mQueuedTime(Timer::GetTime())
{
    // An empty save may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0)
    {
        std::memcpy(mData.get(), data, size);
    }
}

SaveManager::FileSaveJob::FileSaveJob(const std::string& name, const void* data, uint32_t size, bool commit)
    : SaveJob(name, data, size), mCommit(commit)
{
}

bool SaveManager::FileSaveJob::Execute()
{
    return AtomicWriteFile(mName, mData.get(), mSize, mCommit);
}

bool SaveManager::CloudSaveJob::Execute()
{
    return Steamworks::Get()->CloudWrite(mName, mData.get(), mSize, true);
}

SaveManager::SaveManager() : mThread(std::make_unique<SaveManagerThread>(this))
{
    // Started in the body, not the initialiser list, because RunThread uses mJobs, which is
    // declared after mThread and so constructed later. When the start fails, the null mThread is
    // what makes AddJob write on the caller's time.
    if (!mThread->Start())
    {
        mThread.reset();
    }
}

SaveManager::~SaveManager()
{
    mQuitEvent.SetSignaled();
    if (mThread != nullptr)
    {
        // The join must come before the members are destroyed, since the thread still uses the
        // queue, the lock and both events while it drains.
        mThread->WaitForExit();
        mThread.reset();
    }
}

bool SaveManager::IsThreadRunning() const
{
    return mThread != nullptr && mThread->IsStarted();
}

void SaveManager::AddJob(const std::string& name, const void* data, uint32_t size, bool cloud, bool commit)
{
    if (!mEnabled)
    {
        return;
    }
    std::unique_ptr<SaveJob> job;
    if (cloud)
    {
        job = std::make_unique<CloudSaveJob>(name, data, size);
    }
    else
    {
        job = std::make_unique<FileSaveJob>(name, data, size, commit);
    }
    if (mLogging)
    {
        LogSave("SaveManager:: Added job, %u bytes at t=%u", size, job->GetQueuedTime());
    }
    if (mThread == nullptr)
    {
        // Without its thread the manager still saves, on the caller's time.
        ExecuteJob(*job);
        return;
    }
    // Push and signal share one lock with the emptiness test in RunThread, so a reset cannot wipe
    // out the signal of a job just added.
    CriticalSectionLock lock(mLock);
    mJobs.push_back(std::move(job));
    mWorkEvent.SetSignaled();
}

void SaveManager::WaitForCompletion()
{
    // Polls every 10 ms. Without a thread the event is never set, and this returns at once.
    while (mWorkEvent.GetSignaled())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void SaveManager::ExecuteJob(SaveJob& job)
{
    if (job.Execute())
    {
        if (mLogging)
        {
            // Taken after Execute, so the figure covers the write itself as well as the wait.
            LogSave("SaveManager:: Wrote file '%s' to disk (time in queue = %ums)", job.GetName().c_str(),
                    Timer::GetTime() - job.GetQueuedTime());
        }
        return;
    }
    if (mLogging)
    {
        LogSave("SaveManager:: Failed to write file '%s' to disk", job.GetName().c_str());
    }
    // A lost save must reach the log files whatever the logging flag says.
    LogRelease(kLogError, "SaveManager:: Failed to write file '%s' to disk", job.GetName().c_str());
}

void SaveManager::RunThread()
{
    Event* events[] = {&mWorkEvent, &mQuitEvent};
    for (;;)
    {
        Event::WaitForAny(events, 2);
        // Woken with no work means the quit event fired. Testing work first lets queued jobs go
        // ahead of a quit that is already signalled.
        if (!mWorkEvent.GetSignaled())
        {
            return;
        }
        std::unique_ptr<SaveJob> job;
        {
            // The lock covers only the removal; the write runs outside it, so AddJob never waits
            // for the disk.
            CriticalSectionLock lock(mLock);
            if (!mJobs.empty())
            {
                job = std::move(mJobs.front());
                mJobs.pop_front();
            }
        }
        if (job != nullptr)
        {
            ExecuteJob(*job);
            job.reset();
        }
        // The event stays set until the last job is written, so waiting callers and the quit
        // both see every job finished.
        CriticalSectionLock lock(mLock);
        if (mJobs.empty())
        {
            mWorkEvent.Reset();
        }
    }
}

bool SaveManager::DirectWrite(const std::string& name, const void* data, uint32_t size, bool atomic,
                              bool cloud, bool commit)
{
    if (!mEnabled)
    {
        // Reports success, so callers do not take a dropped write for a failed one.
        return true;
    }
    if (cloud)
    {
        return Steamworks::Get()->CloudWrite(name, data, size, false);
    }
    if (atomic)
    {
        return AtomicWriteFile(name, data, size, commit);
    }
    return WriteWholeFile(name, data, size, commit);
}

bool SaveManager::DirectRead(const std::string& name, uint8_t*& data, uint32_t& size, bool atomic, bool cloud)
{
    data = nullptr;
    size = 0;
    if (cloud)
    {
        Steamworks* steam = Steamworks::Get();
        const uint32_t length = steam->CloudGetFileSize(name);
        if (length == 0)
        {
            // An empty file reads as a local one does: present, nothing in it.
            return steam->CloudFileExists(name);
        }
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[length]);
        if (!steam->CloudRead(name, bytes.get(), length))
        {
            return false;
        }
        data = bytes.release();
        size = length;
        return true;
    }
    if (atomic)
    {
        // Must run before the open, so that the file read is the recovered one.
        AtomicRecoverFile(name);
    }
    // Not blocking, and only a regular file: a pipe at the name would hold the save thread on the
    // open or the read until something wrote to it.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    struct stat status;
    FILE* file = nullptr;
    // fdopen comes last, so on any failure no stream owns fd and it is closed by hand. After
    // success fclose closes both.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (file = fdopen(fd, "rb")) == nullptr)
    {
        LogRelease(kLogError, "SaveManager:: Cannot read file '%s': it is not a regular file", name.c_str());
        close(fd);
        return false;
    }
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
    {
        length = std::ftell(file);
        std::rewind(file);
    }
    // The size is returned in 32 bits, so a file of 4294967296 bytes is refused rather than cut to
    // 0. Length 0 skips the read and succeeds with a null array.
    bool read = length >= 0 && uint64_t(length) <= UINT32_MAX;
    std::unique_ptr<uint8_t[]> bytes;
    if (read && length > 0)
    {
        bytes.reset(new uint8_t[size_t(length)]);
        read = std::fread(bytes.get(), 1, size_t(length), file) == size_t(length);
    }
    std::fclose(file);
    if (!read)
    {
        LogRelease(kLogError, "SaveManager:: Cannot read file '%s'", name.c_str());
        return false;
    }
    data = bytes.release();
    size = uint32_t(length);
    return true;
}

} // namespace GAME
