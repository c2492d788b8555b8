#include "io/savemanager.h"

#include "engine/core/workerthread.h"

#include <chrono>
#include <thread>

namespace GAME
{

class SaveManagerThread : public WorkerThread
{
public:
    explicit SaveManagerThread(SaveManager* owner) : mOwner(owner) { SetName("SaveManager"); }
    void Run() override { mOwner->RunThread(); }

private:
    SaveManager* mOwner;
};

SaveManager::SaveManager() : mThread(std::make_unique<SaveManagerThread>(this))
{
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
        mThread->WaitForExit();
        mThread.reset();
    }
}

bool SaveManager::IsThreadRunning() const
{
    return mThread != nullptr && mThread->IsStarted();
}

void SaveManager::WaitForCompletion()
{
    while (mWorkEvent.GetSignaled())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void SaveManager::RunThread()
{
    Event* events[] = {&mWorkEvent, &mQuitEvent};
    for (;;)
    {
        Event::WaitForAny(events, 2);
        if (!mWorkEvent.GetSignaled())
        {
            return;
        }
        // The queued jobs are written here, in order, once jobs can be queued.
        CriticalSectionLock lock(mLock);
        mWorkEvent.Reset();
    }
}

} // namespace GAME
