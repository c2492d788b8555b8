// Seeds for the listing texts of a player, written by the engine's own text writers.
#include "gameinfotext_database.h"
#include "net/gameinfo.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

namespace
{

// An empty replacement stands for an item without one; the fuzz target's round trip compares only
// value and recordName.
GameInfoAttachedInventoryItem Item(uint32_t value, const std::string& record,
                                   const std::string& replacement = "")
{
    GameInfoAttachedInventoryItem item;
    item.value = value;
    item.recordName = record;
    item.replacementRecordName = replacement;
    return item;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    // Has to run before any list is turned into text, since the writer takes record indices from
    // the database this loads into gEngine.
    fuzz::ItemDatabaseEngine();

    // The second list pairs a replaced record with a name absent from kItemRecords, so one item
    // has no database record to index, and its value is the largest 32 bits hold.
    const mem::vector<GameInfoAttachedInventoryItem> lists[] = {
        {Item(7, fuzz::kItemRecords[0]), Item(0, fuzz::kItemRecords[1])},
        {Item(1, fuzz::kItemRecords[0], fuzz::kItemRecords[2]), Item(0xFFFFFFFFu, "records/unknown.dbr")},
        {Item(12, fuzz::kItemRecords[2])},
    };
    int index = 0;
    for (const auto& items : lists)
    {
        fuzz::SaveSeed(dir / ("items" + std::to_string(index++)), AttachedInventoryToText(items));
    }
    // Zero and 4294967295 cover both ends of the unsigned range.
    fuzz::SaveSeed(dir / "numbers", NumberListToText({4, 17, 0, 0xFFFFFFFFu}));
    return 0;
}
