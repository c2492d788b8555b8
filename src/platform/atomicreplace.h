#pragma once
#include <cstddef>
#include <string>

namespace GAME
{

enum AtomicReplaceFlags : unsigned
{
    kAtomicReplaceKeepBackup = 1, // the previous file stays beside the target as "<target>.bak"
    kAtomicReplaceCommit = 2,     // also flush the directory, so the rename itself survives a crash
    kAtomicReplaceCreateOnly = 4, // a target already there is left as it is, and the call is false
};

// Writes `size` bytes to a temporary file of this call's own ("<path>.tmp.<16 hex digits>",
// created exclusively), flushes them to the disk, then renames it over `path`. Writers of one
// path at the same time each replace it whole, the last rename winning; a crash at any point
// leaves `path` naming a complete file, old or new. The new backup is linked under a name of its
// own ("<path>.bak.tmp.<16 hex digits>") and replaces ".bak" only once the new file is in place.
// False (with the old file, its ".bak" and no temporary file of this call left behind) when any
// step fails; `error` then receives the step and the system's reason.
bool ReplaceFileAtomically(const std::string& path, const void* data, size_t size, unsigned flags,
                           std::string* error = nullptr);

// Removes the temporary files of `path` that no writer holds any longer: those a crashed write
// left, of this build and the fixed "<path>.tmp" and "<path>.bak.tmp" of older ones. A write in
// progress, in this process or another, keeps its own.
void RemoveStaleTemporaries(const std::string& path);

} // namespace GAME
