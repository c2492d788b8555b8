/*
 * Merges database files into one set of records keyed by an index into a shared string table. Load
 * appends a file's record data to one buffer, then takes in its strings, its record index and its
 * checksums, in that order. The first file's string indexes are used as they stand; those of later
 * files are translated, at load for record names and in GetRecord for bodies. GetRecord hands out
 * pointers either into the merged data, which a later Load may move, or into one shared buffer,
 * which a later GetRecord may overwrite.
 */
#include "io/databasearchive.h"

#include "engine/core/log.h"
#include "io/binaryreader.h"

#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace GAME
{

namespace
{

constexpr uint32_t kInitialDecompressionBuffer = 10240;

// memcpy makes no demand on the alignment of p.
void PutWord(uint8_t* p, uint32_t value)
{
    std::memcpy(p, &value, 4);
}

// Whether [offset, offset + size) lies inside a file of `fileSize` bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    // The sum offset + size is never formed, so it cannot wrap, and the first test keeps the
    // subtraction from wrapping. In a file of 100 bytes, offset 90 with size 10 passes and size 11
    // does not.
    return offset <= fileSize && size <= fileSize - offset;
}

// Whether a section of the archive `name` lies inside the file; logs it as skipped when not.
bool SectionInside(const char* name, const char* section, uint32_t offset, uint32_t sectionSize,
                   uint64_t fileSize)
{
    if (Inside(offset, sectionSize, fileSize))
    {
        return true;
    }
    LogRelease(kLogError, "Database archive %s: %s (%u bytes at %u) lies outside the file; skipped", name,
               section, sectionSize, offset);
    return false;
}

// Passing the previous sum as the start gives the checksum of the earlier bytes and these joined
// together.
uint32_t ContinueAdler(uint32_t adler, const uint8_t* data, uint64_t size)
{
    return static_cast<uint32_t>(adler32_z(adler, data, static_cast<z_size_t>(size)));
}

} // namespace

DatabaseArchive::DatabaseArchive() : mDecompressed(kInitialDecompressionBuffer) {}

DatabaseArchive::~DatabaseArchive() = default;

// False means the file was refused. True can also mean that nothing was taken from it, as when its
// record data is missing or ends past the file.
bool DatabaseArchive::Load(const void* image, size_t size, const char* name)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    if (name == nullptr)
    {
        name = "";
    }
    if (bytes == nullptr || size < 4)
    {
        LogRelease(kLogError, "Database archive %s: %zu bytes is too short for a header", name, size);
        return false;
    }

    // The first file offered sets the reference for the compression test, even when refused.
    const uint32_t word0 = LoadU32(bytes);
    // The stored first word doubles as the mark that a file has been offered: it is 0 until then.
    const bool first = mHeader[0] == 0;
    if (first)
    {
        mHeader[0] = word0;
    }
    const uint32_t version = word0 & 0xFFFF;
    if (version < kMinimumVersion)
    {
        LogRelease(kLogError, "Database archive %s: version %u is below %u", name, version, kMinimumVersion);
        return false;
    }
    if (!first && (word0 & kCompressedFlag) != (mHeader[0] & kCompressedFlag))
    {
        LogRelease(kLogError, "Database archive %s: its records are %s unlike the first database's", name,
                   (word0 & kCompressedFlag) != 0 ? "compressed" : "not compressed");
        return false;
    }
    if (size < kHeaderSize)
    {
        LogRelease(kLogError, "Database archive %s: %zu bytes is too short for a header", name, size);
        return false;
    }
    uint32_t header[6];
    for (int i = 0; i < 6; ++i)
    {
        header[i] = LoadU32(bytes + i * 4);
    }
    // Reached only when the first file offered passed the checks above; otherwise just its first
    // word is kept.
    if (first)
    {
        std::copy(header + 1, header + 6, mHeader + 1);
    }

    // Record data.
    const uint32_t indexOffset = header[1];
    if (indexOffset > size)
    {
        LogRelease(kLogError,
                   "Database archive %s: record data end at %u, past the file's %zu bytes; skipped", name,
                   indexOffset, size);
        return true;
    }
    // Without record data the file is left out whole: its strings, index and checksums are not
    // read either.
    if (indexOffset <= kHeaderSize)
    {
        return true;
    }
    FileInfo file{};
    // Where this file's data starts in the merged buffer. After a first file of 1000 bytes of
    // record data, a second of 500 gets dataBase 1000 and dataEnd 1500.
    file.dataBase = mRecordData.size();
    mRecordData.insert(mRecordData.end(), bytes + kHeaderSize, bytes + indexOffset);
    file.dataEnd = mRecordData.size();
    // False only for the first file stored, whose string indexes are also the shared table's.
    file.remapped = !mFiles.empty();
    const uint32_t fileNumber = static_cast<uint32_t>(mFiles.size());

    // Strings.
    const uint32_t tableOffset = header[4];
    const uint32_t tableSize = header[5];
    const bool tableInside = SectionInside(name, "string table", tableOffset, tableSize, size);
    // The strings must come before the record index, whose names are translated through the
    // mapping built here.
    if (tableInside && tableSize > 0)
    {
        ReadStrings(bytes + tableOffset, tableSize, file);
    }
    mStrings.AddString(std::string());

    // Record index.
    const uint32_t recordIndexSize = header[2];
    const bool indexInside = SectionInside(name, "record index", indexOffset, recordIndexSize, size);
    if (indexInside && recordIndexSize > 0)
    {
        ReadRecordIndex(bytes + indexOffset, recordIndexSize, header[3], file, fileNumber,
                        indexOffset - kHeaderSize);
    }

    // Checksums: the first file's trailer as it stands, continued over every later file.
    if ((word0 & kChecksumFlag) != 0 && size >= 16)
    {
        // A first sum of 0 means no trailer has been taken yet. The trailer is the file's last 16
        // bytes, four words.
        if (mChecksums[0] == 0)
        {
            for (int i = 0; i < 4; ++i)
            {
                mChecksums[i] = LoadU32(bytes + size - 16 + i * 4);
            }
        }
        else
        {
            // The four sums cover the whole file, the string table, the record data and the record
            // index. A section outside the file leaves its sum unchanged.
            mChecksums[0] = ContinueAdler(mChecksums[0], bytes, size);
            if (tableInside)
            {
                mChecksums[1] = ContinueAdler(mChecksums[1], bytes + tableOffset, tableSize);
            }
            mChecksums[2] = ContinueAdler(mChecksums[2], bytes + kHeaderSize, indexOffset - kHeaderSize);
            if (indexInside)
            {
                mChecksums[3] = ContinueAdler(mChecksums[3], bytes + indexOffset, recordIndexSize);
            }
        }
    }

    // Added last, because the emptiness test and fileNumber above count only the files before this
    // one. Its place here is the number its records carry.
    mFiles.push_back(file);
    return true;
}

void DatabaseArchive::ReadStrings(const uint8_t* table, uint32_t size, FileInfo& file)
{
    BinaryReader reader(table, size);
    bool whole = true;
    if (!file.remapped)
    {
        whole = mStrings.Read(reader);
    }
    else
    {
        std::vector<std::string> entries;
        whole = StringTable::ReadEntries(reader, entries);
        // Each later file owns a run of mRemap. If 40 entries exist and this file brings 25
        // strings, its base is 40 and its string 3 is looked up at mRemap[43].
        file.stringBase = static_cast<uint32_t>(mRemap.size());
        file.stringCount = static_cast<uint32_t>(entries.size());
        mRemap.reserve(mRemap.size() + entries.size());
        for (const std::string& text : entries)
        {
            mRemap.push_back(mStrings.AddString(text));
        }
    }
    // The strings obtained from a table cut short are kept; the shortfall is only logged.
    if (!whole)
    {
        LogRelease(kLogError, "Database archive: string table of %u bytes ends before its last string", size);
    }
}

// Turns a file's own string index into one of the shared table. A later file's index outside its
// strings gives -1, while the first file's indexes pass through without a range check.
int32_t DatabaseArchive::Remap(const FileInfo& file, uint32_t index) const
{
    if (!file.remapped)
    {
        return static_cast<int32_t>(index);
    }
    return index < file.stringCount ? mRemap[file.stringBase + index] : -1;
}

// Entries vary in length: 8 bytes, the type name, then 20 bytes, so a 10-character type name makes
// 38. Each advance is checked against the bytes left first, which keeps size - offset from
// wrapping. An index that ends early keeps the records read so far.
void DatabaseArchive::ReadRecordIndex(const uint8_t* index, uint32_t size, uint32_t count,
                                      const FileInfo& file, uint32_t fileNumber, uint64_t dataSize)
{
    uint32_t offset = 0;
    uint32_t unnamed = 0;
    uint32_t outside = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (size - offset < 8)
        {
            LogRelease(kLogError, "Database archive: record index ends after %u of %u records", i, count);
            break;
        }
        RecordEntry entry;
        const uint32_t name = LoadU32(index + offset);
        const uint32_t typeLength = LoadU32(index + offset + 4);
        offset += 8;
        // A type name that is too long or runs past the index stays empty and takes no bytes.
        if (typeLength <= kMaxTypeNameLength && typeLength <= size - offset)
        {
            entry.typeName.assign(reinterpret_cast<const char*>(index + offset), typeLength);
            offset += typeLength;
        }
        if (size - offset < 20)
        {
            LogRelease(kLogError, "Database archive: record index ends after %u of %u records", i, count);
            break;
        }
        const uint32_t dataOffset = LoadU32(index + offset);
        entry.storedSize = LoadU32(index + offset + 4);
        entry.realSize = LoadU32(index + offset + 8);
        entry.unused[0] = LoadU32(index + offset + 12);
        entry.unused[1] = LoadU32(index + offset + 16);
        offset += 20;

        entry.name = Remap(file, name);
        // Skipped only after offset has passed the whole entry, so the next one is still read from
        // its proper place.
        if (entry.name < 0)
        {
            ++unnamed;
            continue;
        }
        entry.file = fileNumber;
        // The index gives offsets within the file's own record data; the base moves them into the
        // merged buffer, so 200 in a file based at 1000 becomes 1200.
        entry.dataOffset = file.dataBase + dataOffset;
        // Checked against this file's data alone, so a record cannot reach into the bytes of a
        // neighbouring file. One that fails keeps its entry, but GetRecord refuses it.
        if (!Inside(dataOffset, entry.storedSize, dataSize))
        {
            entry.hasBody = false;
            ++outside;
        }
        // A later entry with the same name index replaces the earlier one, whether from this file
        // or a previous one.
        mRecords[entry.name] = std::move(entry);
    }
    if (unnamed > 0)
    {
        LogRelease(kLogError, "Database archive: %u records name strings outside their string table; skipped",
                   unnamed);
    }
    if (outside > 0)
    {
        LogRelease(kLogError,
                   "Database archive: %u records lie outside their file's record data; they have no body",
                   outside);
    }
}

// Growing may move the buffer, which ends the life of pointers GetRecord gave into it. A record of
// 10000 bytes asks for 30000, rounded up to 30720.
bool DatabaseArchive::EnsureBuffer(uint64_t size)
{
    if (mCapacity >= size)
    {
        return true;
    }
    // Three times the largest record so far, in whole KiB.
    uint64_t capacity = std::max<uint64_t>(size * 3, 1024);
    capacity = (capacity + 1023) / 1024 * 1024;
    mDecompressed.assign(capacity, 0);
    mCapacity = static_cast<uint32_t>(capacity);
    return true;
}

// Walks the body as blocks: a head word with the type in its low half and the value count in its
// high half, a string index, then the values. A head of 0x00030002 is type 2 with 3 values, 20
// bytes in all. It must run once on a fresh copy, as a second pass would translate indexes already
// translated.
void DatabaseArchive::RemapBody(uint8_t* body, uint32_t size, const FileInfo& file) const
{
    uint32_t offset = 0;
    while (size - offset >= 8)
    {
        const uint32_t head = LoadU32(body + offset);
        const uint32_t type = head & 0xFFFF;
        const uint32_t count = head >> 16;
        PutWord(body + offset + 4, static_cast<uint32_t>(Remap(file, LoadU32(body + offset + 4))));
        offset += 8;
        // Types above 3 are taken to have no values, so the next block is read right after these 8
        // bytes.
        if (type > 3)
        {
            continue;
        }
        // A block cut short keeps its whole values only; the decoder stops at it.
        const uint32_t values = std::min<uint32_t>(count, (size - offset) / 4);
        // Only type 2 values are string indexes; the other types' values stay as stored.
        if (type == 2)
        {
            for (uint32_t i = 0; i < values; ++i)
            {
                uint8_t* value = body + offset + i * 4;
                PutWord(value, static_cast<uint32_t>(Remap(file, LoadU32(value))));
            }
        }
        if (values < count)
        {
            return;
        }
        // The count has 16 bits, so the product is at most 262140, and the test above has shown
        // that the values fit.
        offset += count * 4;
    }
}

// Gives log lines some text where the table has no string, since a null must not reach %s.
const char* DatabaseArchive::NameOf(int index) const
{
    const char* name = GetString(index);
    return name == nullptr ? "(unnamed)" : name;
}

// On failure the outputs stay null and 0. On success the body comes from the shared buffer when it
// was decompressed or translated, and from the merged data otherwise.
bool DatabaseArchive::GetRecord(int nameIndex, const void*& data, uint32_t& size)
{
    data = nullptr;
    size = 0;
    const auto it = mRecords.find(nameIndex);
    if (it == mRecords.end() || mRecordData.empty() || !it->second.hasBody)
    {
        return false;
    }
    const RecordEntry& entry = it->second;
    const FileInfo& file = mFiles[entry.file];
    const uint8_t* stored = mRecordData.data() + entry.dataOffset;

    // For uncompressed records the stored size is the real one, and the index's realSize is not
    // consulted.
    uint32_t realSize = entry.storedSize;
    if (IsCompressed())
    {
        realSize = entry.realSize;
        // LZ4 cannot expand a block by more than about 255 times.
        if (realSize > kMaxRecordSize || uint64_t(realSize) > uint64_t(entry.storedSize) * 255 + 64 ||
            entry.storedSize > static_cast<uint32_t>(INT32_MAX))
        {
            LogRelease(kLogError, "Database archive: record %s claims %u bytes from %u stored; refused",
                       NameOf(nameIndex), realSize, entry.storedSize);
            return false;
        }
        EnsureBuffer(realSize);
        const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(stored),
                                            reinterpret_cast<char*>(mDecompressed.data()),
                                            static_cast<int>(entry.storedSize), static_cast<int>(realSize));
        // A short result is refused too, since the rest of the buffer would still hold bytes of an
        // earlier record.
        if (got < 0 || static_cast<uint32_t>(got) != realSize)
        {
            LogRelease(kLogError, "Database archive: record %s does not decompress to its %u bytes",
                       NameOf(nameIndex), realSize);
            return false;
        }
    }
    else if (file.remapped)
    {
        if (realSize > kMaxRecordSize)
        {
            LogRelease(kLogError, "Database archive: record %s of %u bytes is too large; refused",
                       NameOf(nameIndex), realSize);
            return false;
        }
        // Bodies of a later uncompressed file are copied so that their string indexes can be
        // translated without touching the stored data.
        EnsureBuffer(realSize);
        std::memcpy(mDecompressed.data(), stored, realSize);
    }
    else
    {
        // The first file's uncompressed bodies need no translation, so they are handed out in
        // place, without a copy or the size limit.
        mLastRealSize = realSize;
        data = stored;
        size = realSize;
        return true;
    }

    if (file.remapped)
    {
        // Works on the buffer after it is filled, so the stored data keeps the file's own indexes
        // for the next request.
        RemapBody(mDecompressed.data(), realSize, file);
    }
    mLastRealSize = realSize;
    data = mDecompressed.data();
    size = realSize;
    return true;
}

// Also finds records without a body, which GetRecord turns down.
const DatabaseArchive::RecordEntry* DatabaseArchive::GetRecordEntry(int nameIndex) const
{
    const auto it = mRecords.find(nameIndex);
    return it == mRecords.end() ? nullptr : &it->second;
}

// Replaces what out held. The order is the map's, and records without a body are listed too.
void DatabaseArchive::GetRecordNames(mem::vector<int>& out) const
{
    out.clear();
    out.reserve(mRecords.size());
    for (const auto& [name, entry] : mRecords)
    {
        out.push_back(name);
    }
}

} // namespace GAME
