// Seeds for the serializer's read forms, written with the engine's own Serializer; the first
// byte of each seed picks the form as the fuzz target reads it.
#include "io/binarywriter.h"
#include "seedfile.h"
#include "serializer_record.h"

#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    GAME::LoadTable record;
    GAME::fuzz::ReadRecord(record);
    int failures = 0;
    const auto save = [&](const std::string& name, GAME::fuzz::SerializedObject object)
    {
        for (bool fast : {true, false})
        {
            GAME::Serializer serializer;
            object.Register(serializer);
            GAME::BinaryWriter writer;
            serializer.Serialize(record, &writer, fast);
            std::ofstream out(dir / (name + (fast ? ".fast" : ".verbose")), std::ios::binary);
            out.put(fast ? 1 : 0);
            out.write(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
            failures += out ? 0 : 1;
        }
    };
    save("unchanged", {});
    GAME::fuzz::SerializedObject changed;
    changed.name = "renamed";
    changed.description = std::string(200, 'd');
    changed.level = -4;
    changed.flags = 0x80000001u;
    changed.scale = 0.25f;
    changed.active = true;
    save("changed", changed);
    return failures == 0 ? 0 : 1;
}
