// Seeds for fog store files, written by the store itself: an empty store, one grid, and every
// record form together.
#include "fogseeds.h"
#include "seedfile.h"

#include <filesystem>
#include <vector>

using namespace GAME;

namespace
{

void SaveStore(const std::filesystem::path& file, const FOWManager& store)
{
    std::vector<uint8_t> bytes;
    if (store.WriteToMemory(bytes))
    {
        fuzz::SaveSeed(file, bytes);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    FOWManager store;
    SaveStore(dir / "empty", store);
    FOWManager all;
    fuzz::StoreSeedGrids(all);
    const std::vector<uint8_t> explored = fuzz::StoredRecord(all, "explored");
    store.Store("maps/explored.lvl", explored.data(), unsigned(explored.size()));
    SaveStore(dir / "one", store);
    SaveStore(dir / "every_form", all);
    return 0;
}
