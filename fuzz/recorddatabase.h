#pragma once
// The object manager's database filled from the input, for targets that drive database records
// into the consumers that read them by name: the input is one record in the record store's text
// form, and the target puts it under every name its consumers ask for.
#include "io/databasearchive.h"
#include "lib/databasewriter.h"
#include "objects/objectmanager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME::fuzz
{

inline void Require(bool holds)
{
    if (!holds)
    {
        __builtin_trap();
    }
}

// The input as the text of a record: a target reads at most this much of it.
inline bool TakeRecordText(const uint8_t* data, size_t size, std::string& text)
{
    if (size > (1u << 16))
    {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(data), size);
    return true;
}

// The database of the object manager, filled from the records the target names.
struct RecordDatabase
{
    RecordDatabase() : objects(ObjectManager::Get()) {}
    ~RecordDatabase() { objects->GetTableDepot().SetDatabaseArchive(nullptr); }
    RecordDatabase(const RecordDatabase&) = delete;
    RecordDatabase& operator=(const RecordDatabase&) = delete;

    // The records become the whole database, and no table read before stays cached.
    void SetRecords(const std::vector<std::pair<std::string, std::string>>& records)
    {
        DatabaseWriter writer;
        for (const auto& [name, text] : records)
        {
            writer.AddTextRecord(name, text);
        }
        TableDepot& depot = objects->GetTableDepot();
        depot.SetDatabaseArchive(nullptr);
        depot.ClearCache();
        image = writer.Build();
        archive = std::make_unique<DatabaseArchive>();
        Require(archive->Load(image.data(), image.size(), "fuzz.arz"));
        depot.SetDatabaseArchive(archive.get());
    }

    ObjectManager* objects;
    std::string image;
    std::unique_ptr<DatabaseArchive> archive;
};

} // namespace GAME::fuzz
