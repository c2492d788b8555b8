/*
 * Starts and joins pthreads and converts between engine priority levels and Linux nice values. The
 * process's affinity mask is read once, during static initialisation, and StartThread puts it in
 * the creation attributes so that a new thread does not inherit its creator's mask. Priorities are
 * set and read by kernel thread id, as CurrentThreadId returns it, not through a ThreadHandle.
 */
#include "platform/thread.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace GAME::Platform
{

namespace
{

struct AffinityAtLoad
{
    cpu_set_t mask;
    bool valid;

    AffinityAtLoad()
    {
        CPU_ZERO(&mask);
        valid = sched_getaffinity(0, sizeof mask, &mask) == 0;
    }
};

const AffinityAtLoad& LoadAffinity()
{
    // Built on the first call, so a caller running in another file's static initialiser still
    // finds the mask filled.
    static const AffinityAtLoad affinity;
    return affinity;
}

// Taken while the library loads, before any code of the game can pin a thread.
[[maybe_unused]] const bool gAffinityTaken = (LoadAffinity(), true);

} // namespace

bool ProcessAffinityAtLoad(cpu_set_t& mask)
{
    const AffinityAtLoad& affinity = LoadAffinity();
    mask = affinity.mask;
    return affinity.valid;
}

bool StartThread(ThreadProc proc, void* argument, ThreadHandle& handle)
{
    handle.valid = false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
    {
        return false;
    }
    cpu_set_t mask;
    if (ProcessAffinityAtLoad(mask))
    {
        pthread_attr_setaffinity_np(&attributes, sizeof mask, &mask);
    }
    int result = pthread_create(&handle.thread, &attributes, proc, argument);
    if (result == EINVAL)
    {
        // The load-time mask names processors no longer online: start without it.
        pthread_attr_destroy(&attributes);
        pthread_attr_init(&attributes);
        result = pthread_create(&handle.thread, &attributes, proc, argument);
    }
    pthread_attr_destroy(&attributes);
    // After a failed create the pthread_t is unspecified, so JoinThread goes by this flag alone.
    handle.valid = result == 0;
    return handle.valid;
}

void JoinThread(ThreadHandle& handle)
{
    if (!handle.valid)
    {
        return;
    }
    pthread_join(handle.thread, nullptr);
    handle.valid = false;
}

int CurrentThreadId()
{
    return static_cast<int>(syscall(SYS_gettid));
}

// Inside -2 to 2 the sign flips, since a lower nice value means more processor time: 1 gives -1.
// Levels between the named extremes collapse to the nearer edge: -10 gives 2, 7 gives -2.
int NiceFromThreadPriority(int priority)
{
    if (priority <= kThreadPriorityIdle)
    {
        return 19;
    }
    if (priority >= kThreadPriorityTimeCritical)
    {
        return -20;
    }
    if (priority < kThreadPriorityLowest)
    {
        return 2;
    }
    if (priority > kThreadPriorityHighest)
    {
        return -2;
    }
    return -priority;
}

int ThreadPriorityFromNice(int nice)
{
    if (nice >= 19)
    {
        return kThreadPriorityIdle;
    }
    if (nice <= -20)
    {
        return kThreadPriorityTimeCritical;
    }
    if (nice >= 2)
    {
        return kThreadPriorityLowest;
    }
    if (nice <= -2)
    {
        return kThreadPriorityHighest;
    }
    return -nice;
}

void SetThreadPriority(int threadId, int priority)
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), NiceFromThreadPriority(priority));
}

int GetThreadPriority(int threadId)
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    // -1 is also a legal nice value (above normal), so only errno, cleared beforehand, tells a
    // failure apart.
    if (nice == -1 && errno != 0)
    {
        return kThreadPriorityNormal;
    }
    return ThreadPriorityFromNice(nice);
}

} // namespace GAME::Platform
