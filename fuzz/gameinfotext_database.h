#pragma once
// The game database the attached-items texts name their records in, loaded into an engine
// published in gEngine, so the seeds write real record indices and the target reads them back.
#include "engine/engine.h"
#include "lib/databasewriter.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace GAME::fuzz
{

inline const char* const kItemRecords[] = {"records/items/ring.dbr", "records/items/amulet.dbr",
                                           "records/items/gold ring.dbr"};

// Made once; lives as long as the process.
inline Engine* ItemDatabaseEngine()
{
    static Engine* engine = []
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("gameinfotext-" + std::to_string(getpid()));
        DatabaseWriter writer;
        for (const char* record : kItemRecords)
        {
            writer.AddRecord(record).AddString("Class", "Item");
        }
        writer.WriteFile((folder / "Database/items.arz").string());
        Engine* made = new Engine;
        gEngine = made;
        made->LoadAdditionalDatabases({folder.string() + "/"});
        std::filesystem::remove_all(folder);
        return made;
    }();
    return engine;
}

} // namespace GAME::fuzz
