// Seeds for sector data files: the engine's own file with every kind (empty, one record, two
// records), and the older layouts it only reads (file version 1, name, ambient and level-limit
// blocks of version 1). After a file of one record a kind, the sector-layer blocks of a level
// painting them: a small grid with one stale mapping, and grids of no cells one sample deep, one
// as long as a grid may be and one longer.
#include "io/binarywriter.h"
#include "lib/sectordatawriter.h"
#include "seedfile.h"
#include "world/sectordatamanager.h"
#include "world/sectorlayers.h"

#include <algorithm>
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

// A file of one record a kind, then a block of the given size; a grid with cells is painted with
// the first records of a few kinds and one id of no record.
std::string WithLayers(uint32_t width, uint32_t height)
{
    SectorDataManager manager;
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        manager.NewSectorData(kind)->name = "Sector " + std::to_string(kind);
    }
    BinaryWriter writer(1024);
    manager.Save(writer);
    SectorLayers layers;
    layers.Initialize(width < 64 ? int(width) : 0, height < 64 ? int(height) : 0);
    for (const unsigned kind : {kSectorFog, kSectorAmbient, kSectorClimate})
    {
        layers.PrimeForEdit(int(kind), manager.GetSectorData(kind, 0u)->id);
        for (int x = 0; x < int(layers.GetWidth()); x += 2)
        {
            layers.Edit(x, int(kind) % std::max(int(layers.GetHeight()), 1), true);
        }
    }
    layers.PrimeForEdit(kSectorAmbient, UniqueId(1, 2, 3, 4));
    layers.Edit(1, 0, true);
    layers.Save(writer);
    std::string bytes(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    // The size is the block's last two words when it has no cells.
    if (uint64_t(width) * height == 0)
    {
        bytes.replace(bytes.size() - 8, 4, reinterpret_cast<const char*>(&width), 4);
        bytes.replace(bytes.size() - 4, 4, reinterpret_cast<const char*>(&height), 4);
    }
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
    WriteSeed(dir, "sd_layers", WithLayers(5, 3));
    WriteSeed(dir, "sd_layers_row", WithLayers(16, 0));
    WriteSeed(dir, "sd_layers_longest_row", WithLayers(1u << 26, 0));
    WriteSeed(dir, "sd_layers_past_longest_row", WithLayers(0x7FFFFFFFu, 0));
    return 0;
}
