#pragma once
#include "io/filestamp.h"

#include <string>

namespace GAME
{

// Replaces the file at `path` with `length` bytes so that a crash or a full disk at any moment
// leaves `path` naming a complete file: the bytes go to a temporary file of this write's own
// ("<path>.tmp.<token>") and are flushed first, a link to (or copy of) the previous file is made
// beside it, the new file is renamed over `path`, and only then does that link become
// "<path>.bak". Writers of one path at the same time each leave it whole. `commit` also flushes
// the directory. False, with the old file and its ".bak" untouched, when any step fails.
// `written` receives the stamp of the file this write put in place, which the path may no longer
// name by the time the call returns: another writer's rename can land right after its own.
bool AtomicWriteFile(const std::string& path, const void* data, unsigned int length, bool commit,
                     FileStamp* written = nullptr);

// Undoes an interrupted AtomicWriteFile: settles a replacement of `path` together with other
// files that a crash cut short (SettleInterruptedReplacements), drops every temporary file of
// `path` that no write in progress holds (this build's, and the "<path>.tmp" and "<path>.bak.tmp"
// of older ones) and, when `path` itself is gone, restores it from "<path>.bak" where that is a
// backup a write of `path` marked as its own. Any other file there (the user's, an earlier build's) is kept
// as it is, with a log line, and not taken for the file. True when `path` then names a regular file.
bool AtomicRecoverFile(const std::string& path);

// Creates the file at `path`, or replaces what it holds in place, with the bytes, flushed, and
// with `commit` forced to the disk. The room for them is made sure of before a byte of the file
// changes (the process's file size limit, the disk's blocks where the file system reserves them),
// so that a write refused for room leaves the old file whole; where the file system reserves no
// blocks, or none for writing over the file's bytes (see CopiesOnOverwrite), or where the file
// has other names (hard links) that are to keep its old bytes, the bytes go through a temporary
// file renamed over the old one, which keeps its mode.
// In-place writes of one file take turns (an exclusive lock on it, where the file system keeps
// locks), so the file at rest is one writer's bytes whole; a lock another holds for more than a
// few seconds fails the write, the file left as it was. A name that is not a regular file (a
// pipe, a device) is refused. True only when every step succeeded; a failure is logged.
bool WriteWholeFile(const std::string& path, const void* data, unsigned int length, bool commit);
// The same through a descriptor the caller opened for writing at `path` and still owns (it is
// not closed here): the bytes go to the file the descriptor holds, and only while `path` still
// names that file, else the write is refused.
bool WriteWholeFile(int fd, const std::string& path, const void* data, unsigned int length, bool commit);

// Opens `path` for WriteWholeFile's descriptor form, making the file where none is; `created` says
// whether this open made it. -1, with errno, where it cannot be opened.
int OpenForWholeWrite(const std::string& path, bool& created);
// Removes the file a refused write made: only while `path` still names the file the descriptor
// holds, it is still empty and no other in-place writer holds it, so that a file another writer
// put there, fills or is filling stays.
void RemoveIfLeftEmpty(int fd, const std::string& path);

// Whether the open file could take `length` bytes now, by the checks WriteWholeFile makes before
// it changes a byte: for a writer that gathers its bytes first, to learn of a full disk while its
// caller can still hear of it. False, with errno saying why, only when the room is refused; true
// where the file system reserves none ahead of a write, or none for writing over the file's bytes.
bool HasRoomForWholeFile(int fd, unsigned int length);

// Whether a file system of this type (statfs's f_type) writes every block written over anew
// elsewhere, so that blocks reserved for a file keep no room for writing over what it holds:
// WriteWholeFile then replaces a file there that holds bytes through a temporary, not in place.
bool CopiesOnOverwrite(long fileSystemType);

} // namespace GAME
