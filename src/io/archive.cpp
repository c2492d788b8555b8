/*
 * Reads packed archives whose files are stored whole or in blocks, a block being LZ4-compressed
 * when its stored size is below its real size. OpenRead loads and checks the tables and builds a
 * hash index; FindFile turns a name into an entry index, which ViewFileData and ReadFileData use
 * to fetch bytes. Entries point into the string and block tables, and buckets into the entries, so
 * none may be resized while in use. A caller's BlockCache keeps the last staged block between
 * calls. Close(true) drops the handle but keeps the tables for Reopen.
 */
#include "io/archive.h"

#include "engine/core/log.h"
#include "io/pathutils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <lz4.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME
{

namespace
{

uint32_t ReadLeU32(const uint8_t* bytes)
{
    // Built byte by byte, so the source needs no alignment and the host's byte order does not
    // matter: 01 02 00 00 gives 0x201.
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

// Must stay in ascending order: BuildHashIndex takes the first count that is large enough.
const uint32_t kBucketCounts[] = {31,   73,   127,  283,  419,  739,  1019, 1453, 2063,
                                  3001, 4001, 5009, 6067, 7001, 8009, 9011, 10007};

// Chains longer than this are not searched to their end.
const int kMaxChainLength = 1000;

// Far above any real archive; keeps a damaged header from asking for gigabytes of tables.
const uint32_t kMaxRecords = 1u << 24;
const uint32_t kMaxStringTable = 1u << 30;

} // namespace

Archive::BlockCache::~BlockCache()
{
    free(mReadBuffer);
    free(mDataBuffer);
}

// Replaces both buffers, so pointers handed out by ViewFileData for this cache die here. On
// failure neither buffer is kept and both sizes are 0.
bool Archive::BlockCache::Allocate(uint32_t readSize, uint32_t dataSize)
{
    free(mReadBuffer);
    free(mDataBuffer);
    mBlock = -1;
    // One byte is asked for in place of zero, because malloc(0) may return null and would look
    // like a failure.
    mReadBuffer = static_cast<uint8_t*>(malloc(readSize == 0 ? 1 : readSize));
    mDataBuffer = static_cast<uint8_t*>(malloc(dataSize == 0 ? 1 : dataSize));
    if (mReadBuffer == nullptr || mDataBuffer == nullptr)
    {
        free(mReadBuffer);
        free(mDataBuffer);
        mReadBuffer = nullptr;
        mDataBuffer = nullptr;
        mReadSize = 0;
        mDataSize = 0;
        return false;
    }
    mReadSize = readSize;
    mDataSize = dataSize;
    return true;
}

Archive::Archive() = default;

Archive::~Archive()
{
    Close(false);
}

// Brings a name to the form used for lookup: ".\Data\A.txt" becomes "data/a.txt". FindFile applies
// this to the requested name only, so a stored name has to be in this form already to be found.
void Archive::NormalizeName(std::string& name)
{
    for (char& c : name)
    {
        if (c == '\\')
        {
            c = '/';
        }
        else if (c >= 'A' && c <= 'Z')
        {
            c = char(c - 'A' + 'a');
        }
    }
    // The dot goes before the slash, so that "./" loses both characters; no more than one of each
    // is removed.
    if (!name.empty() && name[0] == '.')
    {
        name.erase(0, 1);
    }
    if (!name.empty() && name[0] == '/')
    {
        name.erase(0, 1);
    }
}

uint32_t Archive::HashName(const char* name, uint32_t length)
{
    if (length == 0)
    {
        return 0;
    }
    // Bytes count as signed 8-bit values; stored archives depend on the exact hash.
    auto at = [name](uint32_t i) { return uint32_t(int32_t(int8_t(name[i]))); };
    if (length < 6)
    {
        // "ab" gives 98 * 65536 + 97 * 256 + 2, or 0x626102.
        return at(length - 1) * 65536u + at(0) * 256u + length;
    }
    // Samples six characters, not the whole name: for length 16 they are at 10, 11, 15, 13, 8 and
    // 0. Names that differ elsewhere collide, which is why FindFile compares the bytes too.
    uint32_t h = at(length - 6);
    h = h * 16 + at(length - 5);
    h = h * 16 + at(length - 1);
    h = h * 16 + at(length - length / 8 - 1);
    h = h * 16 + at(length / 2);
    h = h * 16 + at(0);
    h = h * 16 + length;
    return h;
}

// Returns true even when the file ends early, so callers must compare got with count; false means
// a closed handle or a read error.
bool Archive::ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t& got)
{
    got = 0;
    // Held for the whole read so that Close cannot take the handle away midway. OpenRead already
    // holds it when ReadTables comes here, so the lock must be re-entrant.
    CriticalSectionLock lock(mLock);
    if (mHandle < 0)
    {
        return false;
    }
    while (got < count)
    {
        const ssize_t n =
            pread(mHandle, static_cast<uint8_t*>(buffer) + got, count - got, off_t(offset + got));
        if (n < 0)
        {
            // A signal interrupted the call before it read anything; the loop carries on from got.
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        if (n == 0)
        {
            break;
        }
        got += uint32_t(n);
    }
    return true;
}

// The four tables are dropped together because they point into one another. Clearing alone would
// keep their memory, hence the shrinking.
void Archive::FreeTables()
{
    mEntries.clear();
    mEntries.shrink_to_fit();
    mBlockRecords.clear();
    mBlockRecords.shrink_to_fit();
    mStringTable.clear();
    mStringTable.shrink_to_fit();
    mBuckets.clear();
    mBuckets.shrink_to_fit();
}

bool Archive::OpenRead(const std::string& path)
{
    if (path.empty())
    {
        return false;
    }
    // The previous archive is gone from here on, even if opening the new one fails.
    Close(false);
    CriticalSectionLock lock(mLock);
    struct stat info
    {
    };
    mHandle = OpenRegularFileForRead(path, info);
    if (mHandle < 0)
    {
        return false;
    }
    // Time, size, device and inode together identify the file; Reopen compares them to decide
    // whether the tables still hold.
    mFileTime = FileTime::FromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    mFileSize = uint64_t(info.st_size);
    mDevice = uint64_t(info.st_dev);
    mInode = uint64_t(info.st_ino);
    mMode = 1;
    mPath = path;
    // A file of zero bytes is accepted as an archive without entries; the index is then 31 empty
    // buckets and lookups find nothing.
    if (mFileSize != 0 && !ReadTables(mFileSize))
    {
        close(mHandle);
        mHandle = -1;
        FreeTables();
        mPath.clear();
        mMode = 0;
        return false;
    }
    BuildHashIndex();
    return true;
}

// From the table offset on, the file holds block records, then the string table, then entry
// records. Counts, offsets and sizes are checked here once, and the read methods rely on those
// checks. Needs mPath and mHandle to be set.
bool Archive::ReadTables(uint64_t fileSize)
{
    const char* path = mPath.c_str();
    uint8_t header[kHeaderSize];
    uint32_t got = 0;
    if (fileSize < kHeaderSize || !ReadAt(0, header, kHeaderSize, got) || got != kHeaderSize)
    {
        LogRelease(kLogError, "Archive file %s: shorter than its header", path);
        return false;
    }
    if (memcmp(header, "ARC\0", 4) != 0 || ReadLeU32(header + 4) != kVersion)
    {
        LogRelease(kLogError, "Archive file %s: not an archive of version 3", path);
        return false;
    }
    const uint32_t entryCount = ReadLeU32(header + 8);
    const uint32_t blockCount = ReadLeU32(header + 12);
    const uint32_t stringSize = ReadLeU32(header + 20);
    const uint64_t tableOffset = ReadLeU32(header + 24);
    const uint64_t blockBytes = uint64_t(blockCount) * kBlockRecordSize;
    const uint64_t entryBytes = uint64_t(entryCount) * kEntryRecordSize;
    if (entryCount > kMaxRecords || blockCount > kMaxRecords || stringSize > kMaxStringTable)
    {
        LogRelease(kLogError, "Archive file %s: table sizes beyond any real archive", path);
        return false;
    }
    // The sum is done in 64 bits, so large 32-bit header values cannot wrap round and pass.
    if (tableOffset + blockBytes + stringSize + entryBytes > fileSize)
    {
        LogRelease(kLogError, "Archive file %s: tables run past the end of the file", path);
        return false;
    }

    // One scratch buffer, large enough for the bigger table, serves the block records first and
    // the entry records later.
    mem::vector<uint8_t> raw(size_t(blockBytes > entryBytes ? blockBytes : entryBytes));
    if (blockCount != 0)
    {
        if (!ReadAt(tableOffset, raw.data(), uint32_t(blockBytes), got) || got != blockBytes)
        {
            LogRelease(kLogError, "Archive file %s: block records cannot be read", path);
            return false;
        }
        mBlockRecords.resize(blockCount);
        for (uint32_t i = 0; i < blockCount; ++i)
        {
            const uint8_t* record = raw.data() + size_t(i) * kBlockRecordSize;
            mBlockRecords[i] = {ReadLeU32(record), ReadLeU32(record + 4), ReadLeU32(record + 8)};
        }
    }
    // One zero byte more, so that no name can run past the table.
    mStringTable.assign(size_t(stringSize) + 1, '\0');
    if (stringSize != 0 &&
        (!ReadAt(tableOffset + blockBytes, mStringTable.data(), stringSize, got) || got != stringSize))
    {
        LogRelease(kLogError, "Archive file %s: string table cannot be read", path);
        return false;
    }
    if (entryCount != 0 &&
        (!ReadAt(tableOffset + blockBytes + stringSize, raw.data(), uint32_t(entryBytes), got) ||
         got != entryBytes))
    {
        LogRelease(kLogError, "Archive file %s: entry records cannot be read", path);
        return false;
    }

    mEntries.resize(entryCount);
    for (uint32_t i = 0; i < entryCount; ++i)
    {
        const uint8_t* record = raw.data() + size_t(i) * kEntryRecordSize;
        FileEntry& entry = mEntries[i];
        entry.mFlags = ReadLeU32(record);
        entry.mDataOffset = ReadLeU32(record + 4);
        entry.mStoredSize = ReadLeU32(record + 8);
        entry.mRealSize = ReadLeU32(record + 12);
        entry.mUnused = ReadLeU32(record + 16);
        entry.mFileTime = {ReadLeU32(record + 20), ReadLeU32(record + 24)};
        entry.mNumBlocks = ReadLeU32(record + 28);
        const uint32_t firstBlock = ReadLeU32(record + 32);
        entry.mNameLength = ReadLeU32(record + 36);
        const uint32_t nameOffset = ReadLeU32(record + 40);
        if ((entry.mFlags & kFlagFile) == 0)
        {
            entry.mNameLength = 0;
            continue; // a free slot: never found, never read
        }
        if (uint64_t(nameOffset) + entry.mNameLength > stringSize)
        {
            LogRelease(kLogError, "Archive file %s: name of entry %u is outside the string table", path, i);
            return false;
        }
        // The name is borrowed from the string table and bounded by its length; it need not end in
        // a zero byte.
        entry.mName = mStringTable.data() + nameOffset;
        if ((entry.mFlags & kFlagBlocks) == 0)
        {
            if (uint64_t(entry.mDataOffset) + entry.mRealSize > fileSize)
            {
                LogRelease(kLogError, "Archive file %s: data of entry %u runs past the end of the file", path,
                           i);
                return false;
            }
            continue;
        }
        // Block k holds real bytes from k * kBlockSize; reads index blocks by offset.
        const uint64_t needed = (uint64_t(entry.mRealSize) + kBlockSize - 1) / kBlockSize;
        // More blocks than needed are tolerated, fewer are not. For a real size of two full blocks
        // and one byte, needed is 3.
        if (entry.mNumBlocks < needed || uint64_t(firstBlock) + entry.mNumBlocks > blockCount)
        {
            LogRelease(kLogError, "Archive file %s: blocks of entry %u are outside the block records", path,
                       i);
            return false;
        }
        if (entry.mNumBlocks != 0)
        {
            entry.mBlocks = mBlockRecords.data() + firstBlock;
        }
        for (uint32_t k = 0; k < needed; ++k)
        {
            const BlockRecord& block = entry.mBlocks[k];
            // Blocks before the last must be exactly full, because reads find a block by dividing
            // the offset by kBlockSize. The last holds the rest: 1 byte for a file of two full
            // blocks and one byte.
            const uint32_t expected =
                k + 1 < needed ? kBlockSize : entry.mRealSize - uint32_t(uint64_t(k) * kBlockSize);
            // The number of bytes a read will fetch: the stored size for a compressed block, the
            // real size for a raw one.
            const uint64_t readSize =
                block.mStoredSize < block.mRealSize ? block.mStoredSize : block.mRealSize;
            if (block.mRealSize != expected || uint64_t(block.mOffset) + readSize > fileSize)
            {
                LogRelease(kLogError, "Archive file %s: block %u of entry %u is inconsistent", path, k, i);
                return false;
            }
        }
    }
    return true;
}

void Archive::BuildHashIndex()
{
    // Aims at about four entries a bucket or fewer: 2000 entries give 500, so 739 buckets are
    // used. Beyond the largest count the last one stays and chains grow longer.
    const uint32_t quarter = uint32_t(mEntries.size() / 4);
    uint32_t bucketCount = kBucketCounts[sizeof kBucketCounts / sizeof kBucketCounts[0] - 1];
    for (uint32_t count : kBucketCounts)
    {
        if (count >= quarter)
        {
            bucketCount = count;
            break;
        }
    }
    mBuckets.assign(bucketCount, nullptr);
    for (FileEntry& entry : mEntries)
    {
        entry.mNext = nullptr;
        if ((entry.mFlags & kFlagFile) == 0 || entry.mName == nullptr)
        {
            continue;
        }
        // Later records go in front, so of two equal names the higher index is found.
        FileEntry*& head = mBuckets[HashName(entry.mName, entry.mNameLength) % bucketCount];
        entry.mNext = head;
        head = &entry;
    }
}

void Archive::Close(bool keepTables)
{
    CriticalSectionLock lock(mLock);
    if (mHandle >= 0)
    {
        close(mHandle);
        mHandle = -1;
    }
    // With the tables and path kept, names can still be found, but reads fail until Reopen
    // restores the handle.
    if (keepTables)
    {
        mReopenPending = true;
        return;
    }
    FreeTables();
    mPath.clear();
}

// Restores the handle after Close(true). An unchanged file keeps its tables; a changed one is
// loaded again, after which entry indexes found earlier may refer to other files.
bool Archive::Reopen()
{
    CriticalSectionLock lock(mLock);
    if (mHandle >= 0)
    {
        return true;
    }
    if (!mReopenPending || mMode != 1)
    {
        return false;
    }
    struct stat info
    {
    };
    if (stat(mPath.c_str(), &info) != 0)
    {
        return false; // still pending: a later open tries again
    }
    const FileTime time = FileTime::FromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    if (CompareFileTime(time, mFileTime) == 0 && uint64_t(info.st_size) == mFileSize &&
        uint64_t(info.st_dev) == mDevice && uint64_t(info.st_ino) == mInode)
    {
        // O_NONBLOCK keeps the open from waiting if the path has since become a pipe.
        mHandle = open(mPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (mHandle < 0)
        {
            return false;
        }
        mReopenPending = false;
        return true;
    }
    // Changed on disk: the tables are read anew.
    const std::string path = mPath;
    // This clears mPath, so the path was copied first.
    Close(false);
    if (!OpenRead(path))
    {
        LogRelease(kLogError, "Unable to open archive file %s", path.c_str());
        mPath = path;
        mMode = 1;
        mReopenPending = true;
        return false;
    }
    mReopenPending = false;
    return true;
}

// Returns the entry index that the read methods take, or -1 if there is no such name.
int Archive::FindFile(const std::string& name) const
{
    if (mBuckets.empty())
    {
        return -1;
    }
    std::string normalized = name;
    NormalizeName(normalized);
    if (normalized.empty())
    {
        return -1;
    }
    const uint32_t length = uint32_t(normalized.size());
    const FileEntry* entry = mBuckets[HashName(normalized.data(), length) % mBuckets.size()];
    for (int steps = 0; entry != nullptr && steps < kMaxChainLength; ++steps, entry = entry->mNext)
    {
        if (entry->mNameLength == length && memcmp(entry->mName, normalized.data(), length) == 0)
        {
            // Buckets point into mEntries, so the distance from its start is the index.
            return int(entry - mEntries.data());
        }
    }
    return -1;
}

// Matches the end of names, ignoring case: "a.txt" finds "data/a.txt". Indexes are appended to
// what the vector already holds, and the return value counts just the new ones. An empty pattern
// matches every named file entry.
unsigned int Archive::FindMatchingFiles(mem::vector<int>& indexes, const std::string& pattern) const
{
    unsigned int added = 0;
    for (size_t i = 0; i < mEntries.size(); ++i)
    {
        const FileEntry& entry = mEntries[i];
        if ((entry.mFlags & kFlagFile) == 0 || entry.mName == nullptr || entry.mNameLength < pattern.size())
        {
            continue;
        }
        if (strncasecmp(entry.mName + entry.mNameLength - pattern.size(), pattern.c_str(), pattern.size()) ==
            0)
        {
            indexes.push_back(int(i));
            ++added;
        }
    }
    return added;
}

bool Archive::ReadBlock(const FileEntry& entry, uint32_t block, BlockCache& cache)
{
    // Forgotten before reading, so that a failed decode, which may leave partial data in the
    // buffer, is not later taken for a cached block.
    cache.mBlock = -1;
    if (entry.mBlocks[block].mRealSize > cache.mDataSize ||
        !ReadBlockTo(entry, block, cache.mDataBuffer, cache))
    {
        return false;
    }
    // The cache records the block number but not the entry, so one cache must not be carried from
    // one file to another: block 0 of the second would be taken for block 0 of the first.
    cache.mBlock = block;
    return true;
}

// Puts one whole block at data, which must have room for its real size. Compressed bytes pass
// through the cache's read buffer; raw ones go straight to data. After a failure data may be
// partly written.
bool Archive::ReadBlockTo(const FileEntry& entry, uint32_t block, uint8_t* data, BlockCache& cache)
{
    const BlockRecord& record = entry.mBlocks[block];
    const bool compressed = record.mStoredSize < record.mRealSize;
    uint32_t got = 0;
    bool complete = false;
    if (compressed)
    {
        if (record.mStoredSize > cache.mReadSize)
        {
            return false;
        }
        if (!ReadAt(record.mOffset, cache.mReadBuffer, record.mStoredSize, got))
        {
            return false;
        }
        // LZ4 returns the decoded size, or a negative number for malformed input, so one
        // comparison catches both damage and a wrong length.
        complete = got == record.mStoredSize &&
                   LZ4_decompress_safe(reinterpret_cast<const char*>(cache.mReadBuffer),
                                       reinterpret_cast<char*>(data), int(record.mStoredSize),
                                       int(record.mRealSize)) == int(record.mRealSize);
    }
    else
    {
        if (!ReadAt(record.mOffset, data, record.mRealSize, got))
        {
            return false;
        }
        complete = got == record.mRealSize;
    }
    if (!complete)
    {
        LogCorrupt(entry);
        return false;
    }
    return true;
}

// Finds how far one read can serve, starting at first. If blocks 2, 3 and 4 are compressed and
// adjacent but count covers only 2 and 3 whole, the result is 3, provided their stored bytes fit
// the read buffer together. A raw first block is returned alone, since it needs no staging.
uint32_t Archive::LastOfRun(const FileEntry& entry, uint32_t first, uint32_t count,
                            const BlockCache& cache) const
{
    const BlockRecord* blocks = entry.mBlocks;
    if (blocks[first].mStoredSize >= blocks[first].mRealSize)
    {
        return first;
    }
    uint32_t last = first;
    uint64_t stored = blocks[first].mStoredSize;
    uint64_t real = blocks[first].mRealSize;
    // A block joins only where the block-by-block walk would reach it whole next: the one
    // before it is a full block, it is wanted whole and it is not the one the cache holds.
    while (last + 1 < entry.mNumBlocks && blocks[last].mRealSize == kBlockSize)
    {
        const BlockRecord& next = blocks[last + 1];
        if (next.mRealSize == 0 || next.mStoredSize >= next.mRealSize || real + next.mRealSize > count ||
            uint64_t(blocks[last].mOffset) + blocks[last].mStoredSize != next.mOffset ||
            stored + next.mStoredSize > cache.mReadSize || cache.mBlock == int64_t(last + 1))
        {
            break;
        }
        ++last;
        stored += next.mStoredSize;
        real += next.mRealSize;
    }
    return last;
}

bool Archive::ReadBlockRunTo(const FileEntry& entry, uint32_t first, uint32_t last, uint8_t* data,
                             BlockCache& cache)
{
    const BlockRecord* blocks = entry.mBlocks;
    // Holds only for adjacent blocks, as LastOfRun ensures: offset 100 with 30 stored bytes
    // followed by offset 130 with 50 gives 80, which it has also checked against the read buffer's
    // size.
    const uint32_t total =
        uint32_t(uint64_t(blocks[last].mOffset) + blocks[last].mStoredSize - blocks[first].mOffset);
    uint32_t got = 0;
    if (!ReadAt(blocks[first].mOffset, cache.mReadBuffer, total, got))
    {
        return false;
    }
    bool complete = got == total;
    const char* in = reinterpret_cast<const char*>(cache.mReadBuffer);
    // Stops at the first block that fails to decode; those before it are already in the caller's
    // buffer.
    for (uint32_t block = first; complete && block <= last; ++block)
    {
        const BlockRecord& record = blocks[block];
        complete = LZ4_decompress_safe(in, reinterpret_cast<char*>(data), int(record.mStoredSize),
                                       int(record.mRealSize)) == int(record.mRealSize);
        in += record.mStoredSize;
        data += record.mRealSize;
    }
    if (!complete)
    {
        LogCorrupt(entry);
        return false;
    }
    return true;
}

void Archive::LogCorrupt(const FileEntry& entry) const
{
    const std::string name(entry.mName, entry.mNameLength);
    LogRelease(
        kLogError,
        "Error reading file '%s' from archive file '%s', archive file is corrupt and must be re-built.",
        name.c_str(), mPath.c_str());
}

// Gives a pointer into the cache when the range lies inside one block, saving a copy. Null with
// inBlock false means the range does not qualify here; null with inBlock true means the block
// could not be read. The pointer holds until the cache loads another block or is reallocated.
const uint8_t* Archive::ViewFileData(unsigned int index, unsigned int offset, unsigned int count,
                                     BlockCache& cache, bool& inBlock)
{
    inBlock = false;
    if (index >= mEntries.size() || count == 0)
    {
        return nullptr;
    }
    const FileEntry& entry = mEntries[index];
    if ((entry.mFlags & kFlagFile) == 0 || (entry.mFlags & kFlagBlocks) == 0 || offset > entry.mRealSize ||
        count > entry.mRealSize - offset)
    {
        return nullptr;
    }
    const uint32_t block = offset / kBlockSize;
    const uint32_t position = offset % kBlockSize;
    if (block >= entry.mNumBlocks)
    {
        return nullptr;
    }
    const uint32_t realSize = entry.mBlocks[block].mRealSize;
    const bool cached = cache.mBlock == int64_t(block);
    // A whole block that is not cached is refused, because ReadFileData can decode it directly
    // into the caller's buffer.
    if (position > realSize || count > realSize - position || (count == realSize && !cached))
    {
        return nullptr;
    }
    inBlock = true;
    if (!cached && !ReadBlock(entry, block, cache))
    {
        return nullptr;
    }
    return cache.mDataBuffer + position;
}

bool Archive::ReadFileData(unsigned int index, void* buffer, unsigned int offset, unsigned int count,
                           BlockCache* cache)
{
    if (buffer == nullptr || index >= mEntries.size())
    {
        return false;
    }
    const FileEntry& entry = mEntries[index];
    if ((entry.mFlags & kFlagFile) == 0 || offset > entry.mRealSize)
    {
        return false;
    }
    // A request past the end is shortened and still succeeds, without telling the caller how many
    // bytes were written.
    if (count > entry.mRealSize - offset)
    {
        count = entry.mRealSize - offset;
    }
    if ((entry.mFlags & kFlagBlocks) == 0)
    {
        uint32_t got = 0;
        if (!ReadAt(uint64_t(entry.mDataOffset) + offset, buffer, count, got))
        {
            return false;
        }
        if (got != count)
        {
            const std::string name(entry.mName, entry.mNameLength);
            LogRelease(kLogError,
                       "Error reading file '%s' from archive file '%s', archive file is corrupt and must be "
                       "re-built.",
                       name.c_str(), mPath.c_str());
            return false;
        }
        return true;
    }
    // Without a caller's cache the staging buffers live for this call only, so small successive
    // reads decode the same block again.
    BlockCache temporary;
    if (cache == nullptr)
    {
        if (!temporary.Allocate(kBlockSize, kBlockSize))
        {
            return false;
        }
        cache = &temporary;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // For block size B, reading B + 20 bytes from offset B - 10 takes 10 bytes of block 0 through
    // the cache, block 1 whole, then 10 bytes of block 2 through the cache.
    while (count > 0)
    {
        const uint32_t block = offset / kBlockSize;
        const uint32_t position = offset % kBlockSize;
        if (block >= entry.mNumBlocks)
        {
            return false;
        }
        const uint32_t realSize = entry.mBlocks[block].mRealSize;
        // A real size of 0 must not enter this branch: nothing would be consumed and the loop
        // would never end. This path leaves the cached block in place, as it uses the read buffer
        // alone.
        if (position == 0 && count >= realSize && realSize > 0 && cache->mBlock != int64_t(block))
        {
            // Whole blocks the caller wants: decode straight into its buffer, no staging copy,
            // and fetch neighbours stored back to back with one read.
            const uint32_t last = LastOfRun(entry, block, count, *cache);
            uint32_t taken = realSize;
            if (last > block)
            {
                if (!ReadBlockRunTo(entry, block, last, out, *cache))
                {
                    return false;
                }
                for (uint32_t k = block + 1; k <= last; ++k)
                {
                    taken += entry.mBlocks[k].mRealSize;
                }
            }
            else if (!ReadBlockTo(entry, block, out, *cache))
            {
                return false;
            }
            out += taken;
            offset += taken;
            count -= taken;
            continue;
        }
        // Partly wanted blocks are decoded into the cache, so a following read in the same block
        // finds them there.
        if (cache->mBlock != int64_t(block) && !ReadBlock(entry, block, *cache))
        {
            return false;
        }
        const uint32_t available = entry.mBlocks[block].mRealSize - position;
        const uint32_t n = count < available ? count : available;
        if (n == 0)
        {
            return false;
        }
        memcpy(out, cache->mDataBuffer + position, n);
        out += n;
        offset += n;
        count -= n;
    }
    return true;
}

} // namespace GAME
