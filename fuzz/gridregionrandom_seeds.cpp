// Seeds for random grid blocks, written by the grid's own Save: empty, small and wide grids,
// with a tile set name that names no grid system and one that names another class.
#include "io/binarywriter.h"
#include "level_records.h"
#include "seedfile.h"
#include "world/gridregionrandom.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    ObjectManager* manager = fuzz::LevelObjects();
    const struct
    {
        const char* file;
        const char* system;
        int width;
        int height;
        int depth;
    } seeds[] = {
        {"empty", "", 0, 0, 0},
        {"small", "records/fuzz/gridsystem.dbr", 3, 1, 2},
        {"rooms", fuzz::kLevelRecords[2], 20, 2, 17},
        {"row", "", 64, 1, 2},
    };
    for (const auto& seed : seeds)
    {
        GridRegionRandom grid;
        grid.SetSystem(seed.system);
        grid.Resize(seed.width, seed.height, seed.depth);
        BinaryWriter writer;
        grid.Save(writer);
        std::ofstream out(dir / seed.file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(writer.GetBuffer()), std::streamsize(writer.GetLength()));
    }
    fuzz::DestroyAllObjects(manager);
    return 0;
}
