#pragma once
// A ZIP file (PKWARE's application note), one disk, no ZIP64, no encryption. At the end: the
// end-of-central-directory record (22 bytes: signature 0x06054b50, disk numbers, entry counts
// (u16), directory size and offset (u32), comment length (u16)), possibly followed by a comment.
// At the directory offset, per entry a 46-byte header (signature 0x02014b50, versions, flags,
// method (0 stored, 8 deflate), time, date, CRC-32, compressed and uncompressed size, name, extra
// and comment lengths (u16), disk, attributes, local-header offset) and its name, extra field and
// comment. Each entry's data follows its 30-byte local header (signature 0x04034b50; name and
// extra lengths at 26 and 28) and that header's name and extra field. Integers are little-endian.
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class ZipArchive
{
public:
    static constexpr uint32_t kEndRecordSize = 22;
    static constexpr uint32_t kDirectoryHeaderSize = 46;
    static constexpr uint32_t kLocalHeaderSize = 30;
    static constexpr uint32_t kEndSignature = 0x06054b50;
    static constexpr uint32_t kDirectorySignature = 0x02014b50;
    static constexpr uint32_t kLocalSignature = 0x04034b50;
    static constexpr uint16_t kMethodStored = 0;
    static constexpr uint16_t kMethodDeflated = 8;
    // No pack text comes near this; a larger stated size is refused before anyone allocates it.
    static constexpr uint32_t kMaxEntrySize = 64u << 20;

    struct Entry
    {
        std::string mName;
        uint16_t mMethod = 0;
        uint32_t mCrc = 0;
        uint32_t mCompressedSize = 0;
        uint32_t mUncompressedSize = 0;
        uint32_t mLocalHeaderOffset = 0;
    };

    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens the file exclusively (another opener fails while this one holds it) and reads its
    // directory. False when it cannot be opened or is no ZIP file we read (logged).
    bool Open(const std::string& path, bool readOnly);
    // The bytes of the named entry (ASCII case ignored; of equal names the later one in the
    // directory) written to `buffer`; 0 when the entry is absent, empty, larger than `capacity`
    // or damaged (logged).
    unsigned ReadFile(const std::string& name, char* buffer, unsigned capacity);
    // The entry's directory record, or null.
    const Entry* FindEntry(const std::string& name) const;
    bool IsOpen() const { return mFile != -1; }
    const std::vector<Entry>& GetEntries() const { return mEntries; }
    // The system's close result; 0 when nothing was open.
    int Close();

private:
    bool ReadDirectory(uint64_t fileSize);
    bool ReadAt(uint64_t offset, void* data, size_t size) const;

    int mFile = -1;
    std::string mPath;
    uint64_t mFileSize = 0;
    std::vector<Entry> mEntries; // directory order
};

} // namespace GAME
