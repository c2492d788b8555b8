/*
 * Collects files in memory and lays them out as one archive image. The Add functions append
 * entries, whose order becomes the record order, and Build turns them into bytes without changing
 * them, so it can be called again after more additions. It appends file data to the image while
 * gathering block records, names and entry records in separate strings, joins these behind the
 * data, and only then fills in the header. WriteFile puts the result of Build on disk.
 */
#include "lib/archivewriter.h"

#include "io/archive.h"
#include "io/filesystem.h"
#include "lib/byteappend.h"

#include <algorithm>
#include <cstdio>
#include <lz4.h>

namespace GAME
{

void ArchiveWriter::AddFileData(const std::string& name, const void* data, size_t size, Storage storage,
                                FileTime time)
{
    Entry entry;
    entry.mFile = true;
    entry.mName = name;
    Archive::NormalizeName(entry.mName);
    // The bytes are copied, so the caller's buffer need not outlive this call.
    entry.mData.assign(static_cast<const char*>(data), size);
    entry.mStorage = storage;
    entry.mTime = time;
    mEntries.push_back(std::move(entry));
}

void ArchiveWriter::AddFile(const std::string& name, const std::string& data, Storage storage, FileTime time)
{
    AddFileData(name, data.data(), data.size(), storage, time);
}

void ArchiveWriter::AddFreeSlot()
{
    // A default entry has mFile false, so Build gives it a record of zeros apart from its time
    // fields, which holds its place in the numbering.
    mEntries.emplace_back();
}

std::string ArchiveWriter::Build() const
{
    // Reserving the header first makes out.size() an absolute file offset from here on.
    std::string out(Archive::kHeaderSize, '\0');
    std::string blocks;
    std::string strings;
    std::string records;
    uint32_t blockCount = 0;
    for (const Entry& entry : mEntries)
    {
        uint32_t flags = 0;
        uint32_t dataOffset = 0;
        uint32_t storedSize = 0;
        uint32_t numBlocks = 0;
        uint32_t firstBlock = 0;
        uint32_t nameOffset = 0;
        const uint32_t realSize = uint32_t(entry.mData.size());
        if (entry.mFile)
        {
            flags = Archive::kFlagFile;
            dataOffset = uint32_t(out.size());
            // Counted from the start of the string table, not of the file, and taken before the
            // name is appended.
            nameOffset = uint32_t(strings.size());
            strings += entry.mName;
            strings += '\0';
            if (entry.mStorage == kStoreWhole)
            {
                out += entry.mData;
                storedSize = realSize;
            }
            else
            {
                flags |= Archive::kFlagBlocks;
                // Block numbers run on across the whole archive, so a file's blocks are the
                // numBlocks records from firstBlock on.
                firstBlock = blockCount;
                std::string packed(size_t(LZ4_compressBound(int(Archive::kBlockSize))), '\0');
                // A file of 600,000 bytes gives blocks of 262,144, 262,144 and 75,712 real bytes.
                // An empty file skips the loop and has no blocks.
                for (size_t at = 0; at < entry.mData.size(); at += Archive::kBlockSize)
                {
                    const size_t real = std::min<size_t>(Archive::kBlockSize, entry.mData.size() - at);
                    const int packedSize = LZ4_compress_default(entry.mData.data() + at, packed.data(),
                                                                int(real), int(packed.size()));
                    const uint32_t offset = uint32_t(out.size());
                    uint32_t stored = uint32_t(real);
                    // Compression is kept only when strictly smaller, so stored equals real
                    // exactly when the block holds plain bytes.
                    if (packedSize > 0 && size_t(packedSize) < real)
                    {
                        out.append(packed.data(), size_t(packedSize));
                        stored = uint32_t(packedSize);
                    }
                    else
                    {
                        out.append(entry.mData, at, real);
                    }
                    AppendU32(blocks, offset);
                    AppendU32(blocks, stored);
                    AppendU32(blocks, uint32_t(real));
                    storedSize += stored;
                    ++numBlocks;
                    ++blockCount;
                }
            }
        }
        AppendU32(records, flags);
        AppendU32(records, dataOffset);
        AppendU32(records, storedSize);
        AppendU32(records, realSize);
        // The checksum covers the real bytes, not the stored ones, so it does not depend on the
        // storage kind.
        AppendU32(records, entry.mFile ? Crc32(reinterpret_cast<const uint8_t*>(entry.mData.data()),
                                               int(entry.mData.size()))
                                       : 0);
        AppendU32(records, entry.mTime.mLowDateTime);
        AppendU32(records, entry.mTime.mHighDateTime);
        AppendU32(records, numBlocks);
        AppendU32(records, firstBlock);
        AppendU32(records, uint32_t(entry.mName.size()));
        AppendU32(records, nameOffset);
    }
    // Must be taken before the tables are joined on. The entry records then start at this offset
    // plus 12 bytes per block plus the size of the strings.
    const uint32_t tableOffset = uint32_t(out.size());
    out += blocks;
    out += strings;
    out += records;
    // The explicit length keeps the zero byte that a plain C string would drop.
    out.replace(0, 4, std::string("ARC\0", 4));
    PutU32(out, 4, Archive::kVersion);
    PutU32(out, 8, uint32_t(mEntries.size()));
    PutU32(out, 12, blockCount);
    PutU32(out, 16, 0);
    PutU32(out, 20, uint32_t(strings.size()));
    PutU32(out, 24, tableOffset);
    return out;
}

bool ArchiveWriter::WriteFile(const std::string& path) const
{
    const std::string bytes = Build();
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        return false;
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, since buffered bytes may fail to reach the disk only then.
    return fclose(file) == 0 && written;
}

} // namespace GAME
