#pragma once

namespace GAME
{

// Makes the process heap keep memory freed at the top of each allocation arena for reuse, as the
// Windows process heap keeps its committed pages. Without it glibc hands a worker thread's arena
// back to the system whenever its top is freed (resources loaded on the loader's worker and
// released on the main thread do exactly that) and faults every page in again on the next
// load. Idempotent.
void KeepFreedHeapMemory();

} // namespace GAME
