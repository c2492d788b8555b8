// The record database over any bytes: the file merged first on its own and then over a small
// database, every record fetched, decoded and read back.
#include "io/binaryreader.h"
#include "io/databasearchive.h"
#include "io/loadtablebinary.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{

// A database of one record, built by hand so the target needs no writer.
std::string BaseDatabase(bool compressed)
{
    std::string file(24, '\0');
    auto put = [&file](uint32_t v) { file.append(reinterpret_cast<const char*>(&v), 4); };
    // Body: an integer block "level" = 1 (string 1); uncompressed bodies only, so the base is
    // merged in front of uncompressed inputs and refused (by its flag) in front of compressed ones.
    put(0u | (1u << 16));
    put(1);
    put(1);
    const uint32_t indexOffset = static_cast<uint32_t>(file.size());
    put(0);
    put(0);
    put(0);
    put(12);
    put(12);
    put(0);
    put(0);
    const uint32_t indexSize = static_cast<uint32_t>(file.size()) - indexOffset;
    const uint32_t tableOffset = static_cast<uint32_t>(file.size());
    put(2);
    put(13);
    file += "records/a.dbr";
    put(5);
    file += "level";
    const uint32_t tableSize = static_cast<uint32_t>(file.size()) - tableOffset;
    const uint32_t header[6] = {
        3u | (compressed ? 1u << 16 : 0u), indexOffset, indexSize, 1, tableOffset, tableSize};
    file.replace(0, 24, reinterpret_cast<const char*>(header), 24);
    return file;
}

void ReadEverything(GAME::DatabaseArchive& archive, FILE* sink)
{
    mem::vector<int> names;
    archive.GetRecordNames(names);
    for (int name : names)
    {
        const void* body = nullptr;
        uint32_t size = 0;
        if (!archive.GetRecord(name, body, size))
        {
            continue;
        }
        GAME::BinaryReader reader(body, size);
        GAME::LoadTableBinary table(&archive);
        table.Deserialize(reader);
        table.GetValue("level", "");
        table.GetArrayValue(std::string("level"), 3u, "");
        mem::vector<std::string> values;
        table.GetArrayValue("level", values);
        table.Serialize(sink);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* sink = std::fopen("/dev/null", "w");
    {
        GAME::DatabaseArchive archive;
        archive.Load(data, size);
        ReadEverything(archive, sink);
    }
    {
        GAME::DatabaseArchive archive;
        const std::string base = BaseDatabase(false);
        archive.Load(base.data(), base.size());
        archive.Load(data, size);
        ReadEverything(archive, sink);
    }
    return 0;
}
