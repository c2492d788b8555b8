// Seeds for fog-of-war records, written by the grids themselves: an empty grid, the two uniform
// forms and raw grids of a few sizes.
#include "fogseeds.h"
#include "seedfile.h"

#include <filesystem>

using namespace GAME;

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    FOWManager store;
    fuzz::StoreSeedGrids(store);
    for (const char* name : fuzz::kSeedGridNames)
    {
        fuzz::SaveSeed(dir / name, fuzz::StoredRecord(store, name));
    }
    return 0;
}
