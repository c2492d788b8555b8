/*
 * Ties the worker thread's lifetime to this object: construction starts it, destruction waits for
 * it.
 */
#include "crowd/crowdthread.h"

#include "crowd/crowdassert.h"

#include "crowd/crowdmanager.h"
#include <cstddef>

namespace CROWD
{

CrowdThread::CrowdThread(CrowdManager* owner) : mOwner(owner)
{
    CROWD_ASSERT(owner != NULL);
    if (owner != nullptr)
    {
        Start();
    }
}

CrowdThread::~CrowdThread()
{
    // Waits here, while mOwner still exists for the running loop.
    WaitForExit();
}

void CrowdThread::Run()
{
    mOwner->WorkerLoop();
}

} // namespace CROWD
