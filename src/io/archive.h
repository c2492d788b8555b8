#pragma once
// An .arc archive: a 2048-byte header ("ARC\0", version 3, entry count, block-record count,
// an unused word, string-table size, table offset), then at the table offset: block records
// (12 bytes: offset, stored size, real size), the string table (names, each followed by a zero
// byte), entry records (44 bytes: flags, data offset, stored size, real size, a free word,
// last-write time low and high, block count, first block, name length, name offset).
// Integers are little-endian u32. Files are stored whole or as LZ4 blocks of 262,144 real bytes.
#include "engine/core/criticalsection.h"
#include "io/filesource.h"

#include <cstdint>
#include <string>

namespace GAME
{

class Archive
{
public:
    static constexpr uint32_t kBlockSize = 0x40000;
    static constexpr uint32_t kHeaderSize = 2048;
    static constexpr uint32_t kVersion = 3;
    static constexpr uint32_t kBlockRecordSize = 12;
    static constexpr uint32_t kEntryRecordSize = 44;
    static constexpr uint32_t kFlagFile = 1;
    static constexpr uint32_t kFlagBlocks = 2;

    struct BlockRecord
    {
        uint32_t mOffset;
        uint32_t mStoredSize;
        uint32_t mRealSize;
    };

    struct FileEntry
    {
        uint32_t mFlags = 0;
        uint32_t mDataOffset = 0;
        uint32_t mStoredSize = 0;
        uint32_t mRealSize = 0;
        uint32_t mNumBlocks = 0;
        uint32_t mUnused = 0;
        FileTime mFileTime;
        const BlockRecord* mBlocks = nullptr;
        uint32_t mNameLength = 0;
        const char* mName = nullptr; // not terminated inside the table: use mNameLength
        FileEntry* mNext = nullptr;
    };

    // The last block an open file decoded, so consecutive small reads decode each block once.
    struct BlockCache
    {
        BlockCache() = default;
        ~BlockCache();
        BlockCache(const BlockCache&) = delete;
        BlockCache& operator=(const BlockCache&) = delete;
        bool Allocate(uint32_t readSize, uint32_t dataSize);

        int64_t mBlock = -1;
        uint8_t* mReadBuffer = nullptr;
        uint8_t* mDataBuffer = nullptr;
        uint32_t mReadSize = 0;
        uint32_t mDataSize = 0;
    };

    Archive();
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Reads header, tables and hash index; false (nothing kept) for anything that is not a
    // consistent archive. An empty file is an archive without entries.
    bool OpenRead(const std::string& path);
    // With keepTables, only the handle is closed and the next Reopen opens it again.
    void Close(bool keepTables);
    // Opens the handle again after Close(true); re-reads everything when the file changed.
    // True when the handle is open afterwards.
    bool Reopen();
    bool IsOpen() const { return mHandle >= 0; }

    int FindFile(const std::string& name) const;
    // Appends the index of each file whose name ends with the pattern, ignoring case.
    unsigned int FindMatchingFiles(mem::vector<int>& indexes, const std::string& pattern) const;
    unsigned int GetNumFiles() const { return unsigned(mEntries.size()); }
    const FileEntry& GetFileEntry(unsigned int index) const { return mEntries[index]; }
    const std::string& GetPath() const { return mPath; }
    // Copies `count` real bytes from `offset`; false when the range is outside the entry or a
    // block cannot be read or decoded (the buffer then holds no usable data).
    bool ReadFileData(unsigned int index, void* buffer, unsigned int offset, unsigned int count,
                      BlockCache* cache);
    // For a range of a blocked file inside one block: decodes that block into the cache
    // (unless it holds it already) and returns the range's bytes there, valid until the cache
    // is next used; null when the block cannot be read or decoded. `inBlock` is false, and
    // nothing is read, for any other range (and for a whole block the cache does not hold,
    // which ReadFileData decodes straight into its buffer).
    const uint8_t* ViewFileData(unsigned int index, unsigned int offset, unsigned int count,
                                BlockCache& cache, bool& inBlock);

    // Backslashes to '/', lower case, then one leading '.' and one leading '/' removed.
    static void NormalizeName(std::string& name);
    static uint32_t HashName(const char* name, uint32_t length);

private:
    bool ReadTables(uint64_t fileSize);
    void BuildHashIndex();
    void FreeTables();
    bool ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t& got);
    bool ReadBlock(const FileEntry& entry, uint32_t block, BlockCache& cache);
    // Reads one block's real bytes into `data` (room for the real size), staging compressed
    // bytes in the cache's read buffer; the cache's data buffer is untouched.
    bool ReadBlockTo(const FileEntry& entry, uint32_t block, uint8_t* data, BlockCache& cache);
    // Blocks first..last, compressed, back to back in the archive and together no larger than
    // the cache's read buffer, into `data` (room for their real sizes) with one read.
    bool ReadBlockRunTo(const FileEntry& entry, uint32_t first, uint32_t last, uint8_t* data,
                        BlockCache& cache);
    // The last block of the run ReadBlockRunTo can take from `first` when `count` bytes are wanted
    // from its start; `first` itself when no second block joins.
    uint32_t LastOfRun(const FileEntry& entry, uint32_t first, uint32_t count, const BlockCache& cache) const;
    void LogCorrupt(const FileEntry& entry) const;

    bool mReopenPending = false;
    FileTime mFileTime;
    uint64_t mFileSize = 0;
    uint64_t mDevice = 0; // with the inode: a file replaced under the same name is read anew
    uint64_t mInode = 0;
    int mHandle = -1;
    int mMode = 0;
    std::string mPath;
    mem::vector<FileEntry> mEntries;
    mem::vector<BlockRecord> mBlockRecords;
    mem::vector<char> mStringTable;
    mem::vector<FileEntry*> mBuckets;
    CriticalSection mLock;
};

} // namespace GAME
