#include "nav/navalloc.h"

#include <DetourAlloc.h>
#include <RecastAlloc.h>

#include <mutex>
#include <new>

namespace GAME
{

namespace
{

void* Allocate(size_t size)
{
    return ::operator new(size, std::nothrow);
}
void Release(void* pointer)
{
    ::operator delete(pointer);
}

void* AllocateRecast(size_t size, rcAllocHint)
{
    return Allocate(size);
}
void* AllocateDetour(size_t size, dtAllocHint)
{
    return Allocate(size);
}

} // namespace

void InstallNavAllocators();

namespace
{

// Installed as the library loads, before anything can allocate through the libraries' defaults:
// a block allocated by the default and freed through the hook would not match.
[[maybe_unused]] const bool gNavAllocatorsInstalled = (InstallNavAllocators(), true);

} // namespace

void InstallNavAllocators()
{
    static std::once_flag installed;
    std::call_once(installed,
                   []
                   {
                       rcAllocSetCustom(AllocateRecast, Release);
                       dtAllocSetCustom(AllocateDetour, Release);
                   });
}

} // namespace GAME
