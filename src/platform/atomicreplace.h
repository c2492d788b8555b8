#pragma once
#include <cstddef>
#include <string>

namespace GAME
{

enum AtomicReplaceFlags : unsigned
{
    kAtomicReplaceKeepBackup = 1, // the previous file stays beside the target as "<target>.bak"
    kAtomicReplaceCommit = 2,     // also flush the directory, so the rename itself survives a crash
};

// Writes `size` bytes to "<path>.tmp", flushes them to the disk, then renames the temporary file
// over `path`. A crash at any point leaves `path` naming a complete file, old or new; the new
// backup is made as "<target>.bak.tmp" and replaces ".bak" only once the new file is in place.
// False (with the old file, its ".bak" and no temporary file left behind) when any step fails;
// `error` then receives the step and the system's reason.
bool ReplaceFileAtomically(const std::string& path, const void* data, size_t size, unsigned flags,
                           std::string* error = nullptr);

} // namespace GAME
