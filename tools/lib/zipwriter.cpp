/*
 * Collects entries in memory and lays them out as a ZIP archive in one pass. For each entry, Build
 * appends the local header and data to the output and, in parallel, a matching record to a
 * separate directory string. That string is added after the last entry, followed by the end record
 * that says where it starts. WriteFile puts the same bytes on disk.
 */
#include "zipwriter.h"

#include <zlib.h>

#include <fstream>

namespace GAME
{

namespace
{

void Put16(std::string& out, uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t value)
{
    // Low half first, which together with Put16 gives the little-endian order ZIP uses.
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::string Deflate(const std::string& data)
{
    z_stream stream{};
    // Negative window bits make zlib write raw deflate data without its own header and checksum,
    // as ZIP entries require.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer has zlib's upper bound for this input, so a single call with Z_FINISH can
    // complete the stream; the string is then cut to the bytes produced.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

void ZipWriter::AddFile(const std::string& name, const std::string& data, Method method,
                        const std::string& extra)
{
    mEntries.push_back({name, data, method, extra});
}

std::string ZipWriter::Build() const
{
    std::string out;
    std::string directory;
    for (const Entry& entry : mEntries)
    {
        const std::string packed = entry.mMethod == kStored ? entry.mData : Deflate(entry.mData);
        // The checksum covers the data before compression, whichever method is used.
        const uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(entry.mData.data()),
                                   static_cast<uInt>(entry.mData.size()));
        // Taken before the local header is appended, since the directory record must point at that
        // header's first byte.
        const uint32_t offset = static_cast<uint32_t>(out.size());

        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, entry.mMethod);
        Put16(out, 0);
        // Time and date are constants, so the build time does not show in the archive's bytes.
        Put16(out, 0x21);
        Put32(out, crc);
        // Both sizes are known by now, so they stand in the header itself and no data descriptor
        // follows the data.
        Put32(out, static_cast<uint32_t>(packed.size()));
        Put32(out, static_cast<uint32_t>(entry.mData.size()));
        Put16(out, static_cast<uint32_t>(entry.mName.size()));
        Put16(out, static_cast<uint32_t>(entry.mExtra.size()));
        out += entry.mName;
        out += entry.mExtra;
        out += packed;

        Put32(directory, 0x02014b50);
        Put16(directory, 20);
        Put16(directory, 20);
        Put16(directory, 0);
        Put16(directory, entry.mMethod);
        Put16(directory, 0);
        Put16(directory, 0x21);
        Put32(directory, crc);
        Put32(directory, static_cast<uint32_t>(packed.size()));
        Put32(directory, static_cast<uint32_t>(entry.mData.size()));
        Put16(directory, static_cast<uint32_t>(entry.mName.size()));
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put32(directory, 0);
        Put32(directory, offset);
        directory += entry.mName;
    }
    // Must be read before the directory is appended, as the end record gives the directory's
    // start.
    const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    // The entry count appears twice, once for this disk and once for the whole archive; with a
    // single disk they are equal.
    Put16(out, static_cast<uint32_t>(mEntries.size()));
    Put16(out, static_cast<uint32_t>(mEntries.size()));
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, directoryOffset);
    Put16(out, static_cast<uint32_t>(mComment.size()));
    out += mComment;
    return out;
}

bool ZipWriter::WriteFile(const std::string& path) const
{
    const std::string bytes = Build();
    // Binary mode keeps line-feed bytes in the data from being translated on Windows.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

} // namespace GAME
