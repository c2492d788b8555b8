#pragma once
// What tells the file at a system path from another file, or from itself rewritten, put there
// since: a save that holds a file as the one it read or wrote checks the stamp it took then.
// And the reading of a file a save would replace without holding it as its own, to weigh it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace GAME
{

struct FileStamp
{
    // False for no file there, or one that could not be looked at: such a stamp matches none.
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    // Nanoseconds, though the kernel moves them only once a tick (see `racy`).
    int64_t modified = 0;
    int64_t changed = 0;
    // The file's times were not safely older than the moment the stamp was taken: the kernel
    // keeps them to a tick (a jiffy, or a second on small inodes), so a same-size rewrite in
    // place within it leaves every field above as it was. Only the bytes then tell.
    bool racy = false;
    // For a racy stamp, whether `digest` holds the bytes the file had when it was taken.
    bool digested = false;
    uint64_t digest = 0;
    // What the file held as the stamp's taker read or wrote it (NoteContent), which the times
    // above cannot tell: a file that fails its stamp but still holds these bytes was only touched.
    bool contentNoted = false;
    uint64_t contentSize = 0;
    uint64_t content = 0;

    // The same file, as the kernel describes it; what the bytes held is not compared.
    bool operator==(const FileStamp& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified == other.modified && changed == other.changed;
    }
};

// The stamp of the file at the path now (links followed); a file written within the timestamp
// tick is read to digest its bytes.
FileStamp GetFileStamp(const std::string& path);
// The stamp of the file a descriptor's status describes, as a write that held it hands it back;
// none for a file no name links any longer (or a status zeroed for one that could not be had).
// `data` and `length` are the bytes that write put there, digested for a racy stamp and noted as
// its content.
FileStamp GetFileStamp(const struct stat& status, const void* data = nullptr, size_t length = 0);
// Notes in the stamp the bytes its taker read from the file, or wrote to it.
void NoteContent(FileStamp& stamp, const void* data, size_t length);
// Whether `data` (what the file holds now) is the content noted in the stamp, as far as a 64-bit
// digest tells; never for a stamp with none noted.
bool HoldsNotedContent(const FileStamp& stamp, const void* data, size_t length);
// Whether the file at the path is still the one stamped, untouched since; never for an empty
// stamp. A racy stamp holds only while the file's bytes digest as they did, and never without a
// digest.
bool IsFileAsStamped(const std::string& path, const FileStamp& stamp);

// A file a save would replace, mapped read-only for its weigh, so that only the pages its reader
// reaches come into memory; unmapped when it goes. Spelled as the string it stands in for.
class ReplacedBytes
{
public:
    ReplacedBytes() = default;
    ~ReplacedBytes();
    ReplacedBytes(const ReplacedBytes&) = delete;
    ReplacedBytes& operator=(const ReplacedBytes&) = delete;

    const char* data() const { return mBytes; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    void clear();
    // False when the descriptor's `size` bytes cannot be mapped.
    bool Map(int fd, size_t size);

private:
    const char* mBytes = nullptr;
    size_t mSize = 0;
};

enum class ReplacedFile
{
    // `bytes` holds the file; empty when nothing is there, or a folder, which no save replaces.
    kRead,
    // Past a file's 32-bit length, where no reader of the engine takes it: left unmapped.
    // `size` says how long it is.
    kTooLong,
    // There, but not readable (no permission, no room to map it, not a regular file).
    kUnreadable,
};
ReplacedFile ReadReplacedFile(const std::string& path, ReplacedBytes& bytes, uint64_t& size);

} // namespace GAME
