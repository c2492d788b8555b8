// Seeds for the trigger-token target, written by the token's own writers: property-stream
// blocks (one with the file references an older writer stored) and checked save data.
#include "io/propertystream.h"
#include "seedfile.h"
#include "triggertoken_format.h"
#include "world/triggertoken.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

bool Save(const std::filesystem::path& file, const void* data, size_t size)
{
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    int failures = 0;

    GAME::IOStreamWrite pair(nullptr, GAME::IOStream::kTypeMemory, 4096);
    GAME::TriggerToken("gate_open").StreamProperties(&pair);
    GAME::TriggerToken("").StreamProperties(&pair);
    failures += Save(dir / "stream_pair", pair.GetFileBuffer(), pair.GetFileLength()) ? 0 : 1;

    // A block with references, stored field by field the way the token streams itself.
    GAME::IOStreamWrite old(nullptr, GAME::IOStream::kTypeMemory, 4096);
    old.BeginBlock();
    std::string name = "lever_pulled";
    int count = 2;
    old.StreamPropertyEx("name", name);
    old.StreamPropertyEx("fileReferenceCount", count);
    for (std::string reference : {"records/triggers/a.dbr", "records/triggers/b.dbr"})
    {
        old.StreamPropertyEx("fileReference", reference);
    }
    old.EndBlock();
    failures += Save(dir / "stream_references", old.GetFileBuffer(), old.GetFileLength()) ? 0 : 1;

    GAME::CheckedWriter checked(GAME::fuzz::TriggerTokenTable(), GAME::fuzz::kTriggerTokenKey);
    for (const char* token : {"portal_unlocked", "", "boss_slain"})
    {
        GAME::TriggerToken(token).WriteProperties(checked);
    }
    failures += Save(dir / "checked", checked.GetData(), checked.GetSize()) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}
