/*
 * Reads what the processor can do, counts the processors online and ties a thread to one of them,
 * through cpuid, sysconf and the pthread affinity calls. The functions share no state, so they can
 * be called in any order and from any thread.
 */
#include "platform/processor.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace GAME::Platform
{

void CpuId(unsigned leaf, unsigned out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Checks the highest leaf of the leaf's range first, so an absent leaf reads as zeros.
    if (__get_cpuid_count(leaf, 0, &a, &b, &c, &d) != 0)
    {
        out[0] = a;
        out[1] = b;
        out[2] = c;
        out[3] = d;
    }
#else
    (void)leaf;
#endif
}

int LogicalProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 1 here.
    return count < 1 ? 1 : static_cast<int>(count);
}

void PinCurrentThreadToFirstProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0)
    {
        return;
    }
    // The scan follows the allowed mask rather than assuming processor 0: with 2 and 5 allowed,
    // the thread is pinned to 2.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    {
        if (CPU_ISSET(cpu, &allowed))
        {
            cpu_set_t first;
            CPU_ZERO(&first);
            CPU_SET(cpu, &first);
            pthread_setaffinity_np(pthread_self(), sizeof first, &first);
            return;
        }
    }
}

} // namespace GAME::Platform
