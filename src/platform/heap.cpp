#include "platform/heap.h"

#include <malloc.h>

namespace GAME
{

namespace
{

// Freed memory an arena keeps at its top before trimming; a frame's worth of resource bytes.
constexpr int kKeptTopBytes = 16 * 1024 * 1024;

} // namespace

void KeepFreedHeapMemory()
{
    // The top pad, unlike the trim threshold, leaves glibc's dynamic choice of when to map large
    // blocks on its own, so large file buffers keep coming from the heap.
    mallopt(M_TOP_PAD, kKeptTopBytes);
}

} // namespace GAME
