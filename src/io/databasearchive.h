#pragma once
#include "engine/core/containers.h"
#include "io/stringtable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME
{

// The game's record database: the ".arz" files of the main game, its expansions and mods merged
// into one string table, one record index (a later file's record replaces an earlier record of
// the same name) and one buffer of record bytes. Records are fetched by the string index of their
// normalised file name (lower case, '/'); LoadTableBinary reads the bodies.
//
// An ".arz" file, integers u32 little-endian, offsets from the start of the file:
//   0   header word 0: bits 0-15 version (at least 2), bit 16 records LZ4-compressed,
//       bit 17 checksum trailer present
//   4   record index offset (the record data run from 24 up to here)
//   8   record index size     12  record count
//   16  string table offset   20  string table size
//   24  record data: the bodies, one after another
//   record index: per record its name's string index, the type name (u32 length, at most 1 MiB,
//       and the bytes), the data offset from byte 24, the stored size, the real size and two
//       words the engine does not use
//   string table: a count, then per text a u32 length and the bytes
//   last 16 bytes (bit 17): Adler-32 of the whole file, the string table, the record data and
//       the record index
// Regions outside the file are skipped, a record outside its file's record data has no body, and
// string indexes outside a file's own string table read as no string; each is logged.
//
// The archive has no lock: it is built between frames on the main thread, and the table depot
// serialises the fetches that share its decompression buffer.
class DatabaseArchive
{
public:
    static constexpr uint32_t kMinimumVersion = 2;
    static constexpr uint32_t kHeaderSize = 24;
    static constexpr uint32_t kCompressedFlag = 1u << 16;
    static constexpr uint32_t kChecksumFlag = 1u << 17;
    static constexpr uint32_t kMaxTypeNameLength = 0x100000;
    // No record of the game comes near this; a larger real size is taken as corrupt.
    static constexpr uint32_t kMaxRecordSize = 64u << 20;

    struct RecordEntry
    {
        int32_t name = -1;
        std::string typeName;
        // Into the record data buffer.
        uint64_t dataOffset = 0;
        uint32_t storedSize = 0;
        uint32_t realSize = 0;
        uint32_t unused[2] = {0, 0};
        // The file the record came from, in load order.
        uint32_t file = 0;
        // False when the stored bytes lie outside the file's record data.
        bool hasBody = true;
    };

    DatabaseArchive();
    virtual ~DatabaseArchive();
    DatabaseArchive(const DatabaseArchive&) = delete;
    DatabaseArchive& operator=(const DatabaseArchive&) = delete;

    // Merges one file image. False when it is refused whole: too short for a header, a version
    // below the minimum, or a compression flag other than the first file's.
    // `name` only labels log lines.
    bool Load(const void* image, size_t size, const char* name = "");

    // The string of an index; null when the index is negative or past the end.
    const char* GetString(int index) const { return mStrings.GetString(index); }
    // The index of a string, -1 when absent (record names are stored normalised).
    int FindStringIndex(const char* text) const { return mStrings.FindIndex(text); }
    const StringTable& GetStringTable() const { return mStrings; }

    // The record's body with its string indexes translated to this archive's, in a buffer
    // shared by every fetch and valid until the next. False when the record is unknown, has no
    // body or does not decompress to its real size.
    bool GetRecord(int nameIndex, const void*& data, uint32_t& size);
    const RecordEntry* GetRecordEntry(int nameIndex) const;
    // The name indexes of every record, in no particular order.
    void GetRecordNames(mem::vector<int>& out) const;
    uint32_t GetRecordCount() const { return static_cast<uint32_t>(mRecords.size()); }

    // The first file's flag: records of every merged file are compressed alike.
    bool IsCompressed() const { return (mHeader[0] & kCompressedFlag) != 0; }
    const uint8_t* GetRecordData() const { return mRecordData.data(); }
    uint64_t GetRecordDataSize() const { return mRecordData.size(); }
    // 0 whole file, 1 string table, 2 record data, 3 record index.
    uint32_t GetChecksum(int which) const { return which >= 0 && which < 4 ? mChecksums[which] : 0; }
    uint32_t GetFileCount() const { return static_cast<uint32_t>(mFiles.size()); }
    uint32_t GetDecompressionCapacity() const { return mCapacity; }
    uint32_t GetLastRealSize() const { return mLastRealSize; }

private:
    struct FileInfo
    {
        uint64_t dataBase;
        uint64_t dataEnd;
        // Its slice of the remap table; the first file's indexes are the archive's own.
        bool remapped;
        uint32_t stringBase;
        uint32_t stringCount;
    };

    void ReadStrings(const uint8_t* table, uint32_t size, FileInfo& file);
    void ReadRecordIndex(const uint8_t* index, uint32_t size, uint32_t count, const FileInfo& file,
                         uint32_t fileNumber, uint64_t dataSize);
    // A file's own string index as an archive index; -1 when outside the file's table.
    int32_t Remap(const FileInfo& file, uint32_t index) const;
    void RemapBody(uint8_t* body, uint32_t size, const FileInfo& file) const;
    bool EnsureBuffer(uint64_t size);
    const char* NameOf(int index) const;

    uint32_t mChecksums[4] = {0, 0, 0, 0};
    std::vector<uint8_t> mRecordData;
    uint32_t mHeader[6] = {0, 0, 0, 0, 0, 0};
    std::unordered_map<int32_t, RecordEntry> mRecords;
    StringTable mStrings;
    std::vector<int32_t> mRemap;
    std::vector<FileInfo> mFiles;
    std::vector<uint8_t> mDecompressed;
    // Starts at 0 although a first buffer exists, so the first fetch sizes it to its record.
    uint32_t mCapacity = 0;
    uint32_t mLastRealSize = 0;
};

} // namespace GAME
