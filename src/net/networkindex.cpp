/*
 * Translates record names to string table indices and back, asking the engine for its database on
 * each call and giving a fallback value without one.
 */
#include "net/networkindex.h"

#include "engine/engine.h"
#include "io/databasearchive.h"
#include "io/filesystem.h"

namespace GAME
{

namespace
{

const DatabaseArchive* Database()
{
    return gEngine != nullptr ? gEngine->GetDatabaseArchive() : nullptr;
}

} // namespace

uint32_t StringToNetworkIndex(const std::string& name)
{
    const DatabaseArchive* database = Database();
    if (database == nullptr)
    {
        return 0xFFFFFFFFu;
    }
    std::string key = name;
    NormalizeFileName(key);
    const int index = database->GetStringTable().FindIndex(key);
    return index < 0 ? 0xFFFFFFFFu : uint32_t(index);
}

std::string NetworkIndexToString(uint32_t index)
{
    const DatabaseArchive* database = Database();
    // Read as signed, the failure value 0xFFFFFFFF is -1, so a failed lookup converts back to an
    // empty string.
    const char* text = database != nullptr && int32_t(index) >= 0 ? database->GetString(int(index)) : nullptr;
    return text != nullptr ? text : std::string();
}

} // namespace GAME
