#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace GAME
{

enum AtomicReplaceFlags : unsigned
{
    kAtomicReplaceKeepBackup = 1, // the previous file stays beside the target as "<target>.bak"
                                  // (only over a backup of the target's own: see below)
    kAtomicReplaceCommit = 2,     // also flush the directory, so the rename itself survives a crash
    kAtomicReplaceCreateOnly = 4, // a target already there is left as it is, and the call is false
};

// The file a write of `path` replaces: where the path's last component is a symbolic link, the
// name it leads to (link after link, relative ones taken from the link's own folder), so that the
// file is replaced in its own folder and the link stays a link. The path itself where it is no
// link, or where the links go round.
std::string ResolveLastLinks(const std::string& path);

// Whether this process may make a file of `size` bytes: false, with errno EFBIG, past its limit
// on a file's size (RLIMIT_FSIZE), where a write would end the process with SIGXFSZ or, with the
// signal ignored, stop at the limit. Asked before a file is written, not half way through it.
bool IsWithinFileSizeLimit(uint64_t size);

// Writes `size` bytes to a temporary file of this call's own ("<path>.tmp.<16 hex digits>",
// created exclusively), flushes them to the disk, then renames it over `path`. Writers of one
// path at the same time each replace it whole, the last rename winning; a crash at any point
// leaves `path` naming a complete file, old or new. The new backup is linked under a name of its
// own ("<path>.bak.tmp.<16 hex digits>", or "<path>.tmp.<16 hex digits>" where the longer name
// would pass the longest its folder takes) and replaces ".bak" only once the new file is in place,
// and only where ".bak" is free or a backup these writes made of `path`: any other file there
// stays, and the write goes on without a backup (with a log line). The new file takes the mode of
// the file it replaces, and its owner and group where the process may give them; a new file has
// the mode files are made with. Only a regular file is replaced: a pipe, a socket, a device node
// or a directory at the target (where its links lead) stays, and the call is false.
// False (with the old file, its ".bak" and no temporary file of this call left behind) when any
// step fails; `error` then receives the step and the system's reason. On success `written`
// receives the status of the file this call wrote, from its descriptor once it is in place: the
// file the path named at that moment may already be another writer's. It is zeroed (no links)
// where that status cannot be had.
bool ReplaceFileAtomically(const std::string& path, const void* data, size_t size, unsigned flags,
                           std::string* error = nullptr, struct stat* written = nullptr);

// One file of ReplaceFilesAtomically: what ReplaceFileAtomically takes, but for the
// create-only flag, which it refuses.
struct FileReplacement
{
    std::string path;
    const void* data = nullptr;
    size_t size = 0;
    unsigned flags = 0;
    // Receives, on success, the status of the file written, as ReplaceFileAtomically gives it.
    struct stat* written = nullptr;
};

// Replaces the files together, for files that must not change one without the other: every
// temporary is written and flushed, and every previous file linked aside, before any target is
// replaced, so that a write refused for room or anything but a regular file in a target's place
// changes none of them; a rename that fails once others are made has those put back from their
// previous files. A crash between two renames leaves the record SettleInterruptedReplacements
// reads, by which the next recovery of any of the files makes them all old or all new.
// False (every target, its ".bak" and no temporary of this call left as they were)
// when any step fails; `failed` then receives the index of the file whose step failed and `error`
// the step and the system's reason.
bool ReplaceFilesAtomically(const FileReplacement* files, size_t count, std::string* error = nullptr,
                            size_t* failed = nullptr);

// Removes the temporary files of `path` that no writer holds any longer: those a crashed write
// left. A write in progress, in this process or another, keeps its own. Only names these writes
// make go (a mark and a token); the fixed "<path>.tmp" and "<path>.bak.tmp" of older builds stay,
// as a user's file may have either name. A ReplaceFilesAtomically of `path` cut short between
// its renames is settled first, as SettleInterruptedReplacements does.
void RemoveStaleTemporaries(const std::string& path);

// Whether a file's name (its last component) is one these writes give their temporary files:
// "<name>.tmp.<token>" or "<name>.bak.tmp.<token>". Listings of the user's files leave them out.
bool IsReplacementTemporaryName(const std::string& name);

// ReplaceFilesAtomically keeps a record of its files beside the first of them
// ("." + its name + ".replace.<16 hex digits>") from before its first rename until its last.
// Where a crash left one naming `path`, the files are made wholly new (where every file not yet
// replaced still has its temporary, and its previous version where it had one) or wholly old
// (where every file replaced still has its previous version), and the record goes; no file is
// removed to put a pair back. A record another program wrote (out of form, naming files outside
// its folder or not its targets') is logged and left, as is one whose files can be neither
// finished nor put back, together with the files it names.
void SettleInterruptedReplacements(const std::string& path);

// Whether a name within a folder is that of such a record: the writes' own, no file of the game's.
bool IsReplacementRecordName(const char* name);

// Whether the open file carries the mark these writes set on the backup they keep of `path`. A
// "<path>.bak" without it is a file of the user's own or one an earlier build left, and false
// too where the file system keeps no extended attributes.
bool IsBackupMadeFor(int descriptor, const std::string& path);

} // namespace GAME
