#pragma once
#include "engine/core/criticalsection.h"
#include "engine/core/event.h"

#include <memory>

namespace GAME
{

class SaveManagerThread;

// Writes save data on its own thread ("SaveManager") so the frame never waits for the disk.
// Every queued job is finished before the thread ends.
class SaveManager
{
public:
    SaveManager();
    ~SaveManager();
    SaveManager(const SaveManager&) = delete;
    SaveManager& operator=(const SaveManager&) = delete;

    void SetEnabled(bool enabled) { mEnabled = enabled; }
    bool IsEnabled() const { return mEnabled; }
    // Returns when nothing is queued or being written.
    void WaitForCompletion();
    bool IsThreadRunning() const;
    // The body of the save thread.
    void RunThread();

private:
    CriticalSection mLock;
    Event mWorkEvent;
    Event mQuitEvent;
    std::unique_ptr<SaveManagerThread> mThread;
    bool mLogging = false;
    bool mEnabled = true;
};

} // namespace GAME
