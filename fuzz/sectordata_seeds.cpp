// Seeds for sector data files: the engine's own file with every kind (empty, one record, two
// records), and the older layouts it only reads (file version 1, name, ambient and level-limit
// blocks of version 1).
#include "io/binarywriter.h"
#include "lib/sectordatawriter.h"
#include "seedfile.h"
#include "world/sectordatamanager.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

namespace
{

void WriteSeed(const std::filesystem::path& dir, const std::string& name, const std::string& bytes)
{
    std::ofstream(dir / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Saved(unsigned recordsPerKind)
{
    SectorDataManager manager;
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        for (unsigned i = 0; i < recordsPerKind; ++i)
        {
            SectorData* data = manager.NewSectorData(kind);
            data->name = "Sector " + std::to_string(kind) + "." + std::to_string(i);
        }
    }
    if (recordsPerKind > 0)
    {
        static_cast<AmbientSectorData*>(manager.GetSectorData(kSectorAmbient, 0u))->musicPlaylist =
            "Music\\Town";
        static_cast<DamageSectorData*>(manager.GetSectorData(kSectorDamage, 0u))->recordFile =
            "records/hazard.dbr";
    }
    BinaryWriter writer(1024);
    manager.Save(writer);
    const std::string bytes(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    manager.Unload();
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    for (unsigned records = 0; records < 3; ++records)
    {
        WriteSeed(dir, "sd_" + std::to_string(records), Saved(records));
    }
    SectorDataWriter old(1);
    old.Block(1).Block(1).Record("Old name", {1, 2, 3, 4}).Str("tagOld").U32(1);
    old.Block(1).Record("Old ambient", {5, 6, 7, 8}).Str("music").Str("ambient");
    old.EmptyBlocksUpTo(6).Block(2).Block(1).Block(1);
    old.Block(1).Record("Old limit", {9, 9, 9, 9});
    for (uint32_t value = 1; value <= 6; ++value)
    {
        old.U32(value);
    }
    old.EmptyBlocksUpTo(14);
    WriteSeed(dir, "sd_old", old.Build());
    return 0;
}
