#pragma once
#include <pthread.h>

// System threads. Every thread the engine creates starts with the processor mask the process
// had when the library was loaded, not the mask of the thread that creates it: the main thread
// pins itself to one processor at start-up and its workers must not inherit that.
namespace GAME::Platform
{

// Scheduling priority levels, in the engine's (Windows) scale.
enum ThreadPriority : int
{
    kThreadPriorityIdle = -15,
    kThreadPriorityLowest = -2,
    kThreadPriorityBelowNormal = -1,
    kThreadPriorityNormal = 0,
    kThreadPriorityAboveNormal = 1,
    kThreadPriorityHighest = 2,
    kThreadPriorityTimeCritical = 15,
};

struct ThreadHandle
{
    pthread_t thread{};
    bool valid = false;
};

using ThreadProc = void* (*)(void*);

// Creates a running thread with the default stack and the load-time processor mask.
// False (handle left invalid) when the system refuses.
bool StartThread(ThreadProc proc, void* argument, ThreadHandle& handle);

// Waits without time-out for the thread to end and invalidates the handle. Does nothing for an
// invalid handle.
void JoinThread(ThreadHandle& handle);

// The system's id of the calling thread (its kernel thread id).
int CurrentThreadId();

// Sets a thread's priority as a nice value: normal is 0, below normal +1, and so on. A level the
// process may not take (raising priority usually needs privileges) is ignored, as is failure.
void SetThreadPriority(int threadId, int priority);

// The thread's priority level mapped back from its nice value; normal when it cannot be read.
int GetThreadPriority(int threadId);

// The nice value a priority level maps to, and the level a nice value maps back to.
int NiceFromThreadPriority(int priority);
int ThreadPriorityFromNice(int nice);

// The processor mask the process had when the library was loaded; false if it was not readable.
bool ProcessAffinityAtLoad(cpu_set_t& mask);

} // namespace GAME::Platform
