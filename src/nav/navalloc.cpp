#include "nav/navalloc.h"

#include <DetourAlloc.h>
#include <RecastAlloc.h>

#include <mutex>
#include <new>

namespace GAME
{

namespace
{

void* AllocateNavBlock(size_t size)
{
    return ::operator new(size, std::nothrow);
}
void ReleaseNavBlock(void* pointer)
{
    ::operator delete(pointer);
}

void* AllocateRecast(size_t size, rcAllocHint)
{
    return AllocateNavBlock(size);
}
void* AllocateDetour(size_t size, dtAllocHint)
{
    return AllocateNavBlock(size);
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
                       rcAllocSetCustom(AllocateRecast, ReleaseNavBlock);
                       dtAllocSetCustom(AllocateDetour, ReleaseNavBlock);
                   });
}

} // namespace GAME
