// Portable text tables over any bytes, and any bytes as a pack's text file.
#include "io/binaryreader.h"
#include "io/portablelocalization.h"
#include "scratchfile.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

// Feeds each input to PortableLocalization in one of two forms, picked by the low bit of its first
// byte: an even byte reads the rest directly as a table, an odd one sends it through StoredZip
// into a scratch archive read by path. Put writes integers lowest byte first, the order ZIP fields
// use.
void Put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        out.push_back(static_cast<char>(value & 0xFF));
        value >>= 8;
    }
}

// A ZIP holding the bytes as one stored entry "intro.txt": the pack's text file is the outside
// input here, not the archive around it.
std::string StoredZip(const uint8_t* data, size_t size)
{
    const std::string name = "intro.txt";
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
    std::string out;
    Put(out, 0x04034b50, 4);
    Put(out, 10, 2);
    // Flags, method 0 for stored, time and date: four two-byte fields in one call.
    Put(out, 0, 8);
    Put(out, crc, 4);
    Put(out, static_cast<uint32_t>(size), 4);
    Put(out, static_cast<uint32_t>(size), 4);
    Put(out, static_cast<uint32_t>(name.size()), 2);
    Put(out, 0, 2);
    out += name;
    out.append(reinterpret_cast<const char*>(data), size);
    // Taken before the directory is appended: 30 header bytes, the 9-byte name and the data, so 5
    // data bytes give 44.
    const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    Put(out, 0x02014b50, 4);
    Put(out, 10, 2);
    Put(out, 10, 2);
    Put(out, 0, 8);
    Put(out, crc, 4);
    Put(out, static_cast<uint32_t>(size), 4);
    Put(out, static_cast<uint32_t>(size), 4);
    Put(out, static_cast<uint32_t>(name.size()), 2);
    Put(out, 0, 12);
    // The offset of the entry's local header, 0 because that header opens the archive.
    Put(out, 0, 4);
    out += name;
    const uint32_t directorySize = static_cast<uint32_t>(out.size()) - directoryOffset;
    Put(out, 0x06054b50, 4);
    Put(out, 0, 4);
    Put(out, 1, 2);
    Put(out, 1, 2);
    Put(out, directorySize, 4);
    Put(out, directoryOffset, 4);
    Put(out, 0, 2);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GAME::LocalizationManager& manager = GAME::LocalizationManager::Instance();
    if (manager.GetNumLanguages() == 0)
    {
        manager.InitializeBuiltinLanguages();
    }
    if (size < 1)
    {
        return 0;
    }
    if ((data[0] & 1) == 0)
    {
        GAME::BinaryReader reader(data + 1, static_cast<uint32_t>(size - 1));
        GAME::PortableLocalization table;
        // The bits above the form bit become the second argument, so a first byte of 6 passes 3.
        table.Read(reader, data[0] >> 1);
        table.GetText(0);
        return 0;
    }
    static const GAME::fuzz::ScratchFile file("portablelocalization_fuzz", ".zip");
    const std::string zip = StoredZip(data + 1, size - 1);
    if (file.Write(zip.data(), zip.size()))
    {
        GAME::PortableLocalization texts;
        texts.Read(file.Path(), "ui/intro.dat");
        // With no texts the index is one below zero, so the lookup also meets an index that has no
        // text.
        texts.GetText(texts.GetNumTexts() - 1);
    }
    return 0;
}
