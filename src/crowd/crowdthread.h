#pragma once
// The crowd manager's path-request worker: one unnamed thread running the manager's worker loop.
#include "engine/core/workerthread.h"

namespace CROWD
{

class CrowdManager;

class CrowdThread : public GAME::WorkerThread
{
public:
    // Starts the thread at once; `owner` must not be null. The owner stops the loop with its
    // quit event and waits for the thread before deleting this object.
    explicit CrowdThread(CrowdManager* owner);
    ~CrowdThread() override;

    void Run() override;

private:
    CrowdManager* mOwner;
};

} // namespace CROWD
