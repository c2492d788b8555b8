/*
 * Reads the entries of a ZIP file held open under an exclusive lock. Open takes the lock, records
 * the file size and has ReadDirectory turn the central directory into mEntries; ReadFile then
 * looks an entry up, locates its data through the local header, copies or inflates it and checks
 * the CRC-32. File reads go through ReadAt, which refuses a range outside the size taken at
 * opening. Sizes and offsets from the file are compared with that size before they are used to
 * allocate or read.
 */
#include "io/ziparchive.h"

#include "engine/core/log.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME
{

namespace
{

// Built from single bytes, so the pointer needs no alignment and the host's byte order does not
// matter.
uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t U32(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift, because a top byte of 0x80 or more
    // shifted by 24 would not fit a signed int. The bytes 50 4b 05 06 give 0x06054b50.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The longest comment a ZIP end record can announce, plus the record itself.
constexpr uint64_t kMaxEndSearch = 0xFFFF + ZipArchive::kEndRecordSize;

// deflate expands nothing by more than about 1032 times; a larger stated ratio is a lie.
constexpr uint64_t kMaxInflateRatio = 1032;

} // namespace

ZipArchive::~ZipArchive()
{
    Close();
}

bool ZipArchive::ReadAt(uint64_t offset, void* data, size_t size) const
{
    // The offset is tested first, so the subtraction cannot wrap below zero.
    if (offset > mFileSize || size > mFileSize - offset)
    {
        return false;
    }
    char* out = static_cast<char*>(data);
    while (size > 0)
    {
        // pread may deliver less than asked, so the loop goes on from where it stopped. A count of
        // 0 means the file is now shorter than mFileSize and fails the read.
        const ssize_t count = pread(mFile, out, size, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            return false;
        }
        out += count;
        offset += static_cast<uint64_t>(count);
        size -= static_cast<size_t>(count);
    }
    return true;
}

bool ZipArchive::Open(const std::string& path, bool readOnly)
{
    // An archive already open is given up first, so after a failed Open the object is closed.
    Close();
    const int fd = open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    // The pack is held without sharing: a second opener fails until this one closes it.
    struct stat info;
    // LOCK_NB makes a held lock fail at once instead of waiting. The file type is tested last
    // because info is filled only once fstat succeeds.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(fd);
        return false;
    }
    // ReadDirectory reads through ReadAt, which needs the descriptor and the size, so both are set
    // before the call.
    mFile = fd;
    mPath = path;
    mFileSize = static_cast<uint64_t>(info.st_size);
    if (!ReadDirectory(mFileSize))
    {
        Close();
        return false;
    }
    return true;
}

bool ZipArchive::ReadDirectory(uint64_t fileSize)
{
    if (fileSize < kEndRecordSize)
    {
        LogRelease(kLogError, "ZipArchive: %s is too short for a ZIP file", mPath.c_str());
        return false;
    }
    // The end record is the last 22 bytes unless a comment follows it: search back for the
    // signature whose comment length reaches exactly to the end of the file.
    const uint64_t searchSize = std::min(fileSize, kMaxEndSearch);
    std::vector<uint8_t> tail(searchSize);
    if (!ReadAt(fileSize - searchSize, tail.data(), tail.size()))
    {
        LogRelease(kLogError, "ZipArchive: cannot read the end of %s", mPath.c_str());
        return false;
    }
    const uint8_t* end = nullptr;
    // The decrement in the condition makes the first position tested searchSize - 22 and the last
    // one 0, without an unsigned wrap. In a 100-byte file with a 10-byte comment the record is
    // found at 68, since 68 + 22 + 10 = 100.
    for (uint64_t at = searchSize - kEndRecordSize + 1; at-- > 0;)
    {
        const uint8_t* record = tail.data() + at;
        if (U32(record) == kEndSignature && at + kEndRecordSize + U16(record + 20) == searchSize)
        {
            end = record;
            break;
        }
    }
    if (end == nullptr)
    {
        LogRelease(kLogError, "ZipArchive: %s has no end-of-directory record", mPath.c_str());
        return false;
    }
    const uint32_t count = U16(end + 10);
    const uint64_t directorySize = U32(end + 12);
    const uint64_t directoryOffset = U32(end + 16);
    // The disk numbers must be 0 and both entry counts equal, as in a one-disk archive. The last
    // test keeps the count in line with the bytes present before reserve uses it: 65535 entries
    // need at least 3014610 bytes of directory.
    if (U16(end + 4) != 0 || U16(end + 6) != 0 || U16(end + 8) != count || directoryOffset > fileSize ||
        directorySize > fileSize - directoryOffset || uint64_t(count) * kDirectoryHeaderSize > directorySize)
    {
        LogRelease(kLogError, "ZipArchive: %s has a directory of %u entries that does not fit the file",
                   mPath.c_str(), count);
        return false;
    }
    std::vector<uint8_t> directory(directorySize);
    if (!ReadAt(directoryOffset, directory.data(), directory.size()))
    {
        LogRelease(kLogError, "ZipArchive: cannot read the directory of %s", mPath.c_str());
        return false;
    }
    mEntries.clear();
    mEntries.reserve(count);
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* header = directory.data() + at;
        // The position stays within directorySize, so the subtraction cannot wrap, and the length
        // test comes first so that the signature is read only from bytes that are there.
        if (directorySize - at < kDirectoryHeaderSize || U32(header) != kDirectorySignature)
        {
            LogRelease(kLogError, "ZipArchive: %s: directory entry %u is damaged", mPath.c_str(), i);
            return false;
        }
        const uint64_t nameLength = U16(header + 28);
        // Name, extra field and comment all follow the fixed header, so all three lengths count
        // towards the next one: an 8-byte name with nothing else gives a step of 54.
        const uint64_t recordSize = kDirectoryHeaderSize + nameLength + U16(header + 30) + U16(header + 32);
        if (recordSize > directorySize - at)
        {
            LogRelease(kLogError, "ZipArchive: %s: directory entry %u runs past the directory", mPath.c_str(),
                       i);
            return false;
        }
        Entry entry;
        entry.mName.assign(reinterpret_cast<const char*>(header + kDirectoryHeaderSize), nameLength);
        entry.mMethod = U16(header + 10);
        entry.mCrc = U32(header + 16);
        entry.mCompressedSize = U32(header + 20);
        entry.mUncompressedSize = U32(header + 24);
        entry.mLocalHeaderOffset = U32(header + 42);
        mEntries.push_back(std::move(entry));
        at += recordSize;
    }
    return true;
}

// A linear search, null on a closed archive because Close empties the list. The pointer is good
// until the next Open or Close.
const ZipArchive::Entry* ZipArchive::FindEntry(const std::string& name) const
{
    // Of two entries with one name, the one later in the directory wins.
    for (auto entry = mEntries.rbegin(); entry != mEntries.rend(); ++entry)
    {
        // strcasecmp stops at a zero byte, so the lengths are compared too; a name with an
        // embedded zero cannot then match its shorter beginning.
        if (entry->mName.size() == name.size() && strcasecmp(entry->mName.c_str(), name.c_str()) == 0)
        {
            return &*entry;
        }
    }
    return nullptr;
}

unsigned ZipArchive::ReadFile(const std::string& name, char* buffer, unsigned capacity)
{
    const Entry* entry = IsOpen() ? FindEntry(name) : nullptr;
    if (entry == nullptr)
    {
        return 0;
    }
    const uint32_t size = entry->mUncompressedSize;
    // An empty entry also returns 0, so a caller cannot tell it from a failure by the result.
    if (size == 0 || capacity < size)
    {
        return 0;
    }
    const char* path = mPath.c_str();
    const char* entryName = entry->mName.c_str();
    const bool stored = entry->mMethod == kMethodStored;
    // Stored data must have equal sizes. For deflated data the limit is computed in 64 bits with
    // 64 bytes of slack for tiny entries: 100 packed bytes may state at most 103264.
    if (size > kMaxEntrySize || (stored && entry->mCompressedSize != size) ||
        (!stored && (entry->mMethod != kMethodDeflated ||
                     uint64_t(size) > uint64_t(entry->mCompressedSize) * kMaxInflateRatio + 64)))
    {
        LogRelease(kLogError, "ZipArchive: %s: entry %s has a method or sizes we refuse", path, entryName);
        return 0;
    }
    uint8_t local[kLocalHeaderSize];
    if (!ReadAt(entry->mLocalHeaderOffset, local, sizeof local) || U32(local) != kLocalSignature)
    {
        LogRelease(kLogError, "ZipArchive: %s: entry %s has no local header", path, entryName);
        return 0;
    }
    // The local header has its own name and extra lengths, which may differ from the directory's,
    // so the data position comes from these. The 64-bit sum cannot wrap.
    const uint64_t dataOffset =
        uint64_t(entry->mLocalHeaderOffset) + kLocalHeaderSize + U16(local + 26) + U16(local + 28);
    if (dataOffset > mFileSize || entry->mCompressedSize > mFileSize - dataOffset)
    {
        LogRelease(kLogError, "ZipArchive: %s: entry %s runs past the end of the file", path, entryName);
        return 0;
    }

    if (stored)
    {
        if (!ReadAt(dataOffset, buffer, size))
        {
            LogRelease(kLogError, "ZipArchive: %s: cannot read entry %s", path, entryName);
            return 0;
        }
    }
    else
    {
        // The range check above keeps this allocation no larger than the file.
        std::vector<uint8_t> packed(entry->mCompressedSize);
        if (!ReadAt(dataOffset, packed.data(), packed.size()))
        {
            LogRelease(kLogError, "ZipArchive: %s: cannot read entry %s", path, entryName);
            return 0;
        }
        z_stream stream{};
        // Negative window bits select raw deflate: ZIP entries carry no zlib header or trailer.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        {
            return 0;
        }
        stream.next_in = packed.data();
        stream.avail_in = static_cast<uInt>(packed.size());
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = size;
        // Input and output are both complete, so one call with Z_FINISH does the work. avail_out
        // keeps it inside the stated size, and a stream that needs more room does not report
        // Z_STREAM_END.
        const int result = inflate(&stream, Z_FINISH);
        const uLong produced = stream.total_out;
        inflateEnd(&stream);
        if (result != Z_STREAM_END || produced != size)
        {
            LogRelease(kLogError, "ZipArchive: %s: entry %s does not inflate to its stated size", path,
                       entryName);
            return 0;
        }
    }
    // Checked for stored and inflated data alike. On a mismatch the buffer has already been
    // written, so its contents count only when the result is not 0.
    if (crc32(0L, reinterpret_cast<const Bytef*>(buffer), size) != entry->mCrc)
    {
        LogRelease(kLogError, "ZipArchive: %s: entry %s fails its CRC-32", path, entryName);
        return 0;
    }
    return size;
}

// Closing also releases the lock taken in Open and invalidates pointers to entries.
int ZipArchive::Close()
{
    mEntries.clear();
    if (mFile == -1)
    {
        return 0;
    }
    const int result = close(mFile);
    // Reset even when close reports an error, so the destructor does not close the same descriptor
    // number again.
    mFile = -1;
    return result;
}

} // namespace GAME
