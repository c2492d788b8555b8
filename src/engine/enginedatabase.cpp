// The engine's record databases: which ".arz" files are merged, and in which order.
#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/databasearchive.h"
#include "io/filesystem.h"
#include "io/localizationmanager.h"
#include "io/memorymappedfile.h"
#include "objects/objectmanager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace GAME
{

namespace
{

std::string LowerFileName(std::string text)
{
    for (char& c : text)
    {
        // tolower is undefined for negative values other than EOF, and a plain char above 0x7F may
        // be negative, so each byte passes through unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A mod name becomes a folder name inside the mods folder; anything that could leave it
// (separators, "..", NUL) is refused.
bool IsPlainFolderName(const std::string& name)
{
    // An empty name or "." would resolve to the mods folder itself, and a colon could form a drive
    // prefix such as "C:". The NUL test is separate because the character list is a C string and
    // ends at its first NUL.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The directory itself, or, when it does not exist as written, a sibling whose name differs only
// in letter case (the folder is "Database" on some installations and "database" on others).
std::filesystem::path FindDirectory(const std::filesystem::path& directory)
{
    std::error_code error;
    if (std::filesystem::is_directory(directory, error))
    {
        return directory;
    }
    // A bare "Database" has an empty parent path, which cannot be listed, so the current directory
    // stands in for it.
    const std::filesystem::path parent = directory.parent_path().empty() ? "." : directory.parent_path();
    // Only the last path component is matched without regard to case; the parent must exist
    // exactly as written.
    const std::string wanted = LowerFileName(directory.filename().string());
    for (const auto& item : std::filesystem::directory_iterator(parent, error))
    {
        if (item.is_directory(error) && LowerFileName(item.path().filename().string()) == wanted)
        {
            return item.path();
        }
    }
    // With no match the caller gets its own path back, and listing that path then yields no
    // entries.
    return directory;
}

} // namespace

// Merges one archive file into mDatabaseArchive, which must already exist because it is used
// without a null check. LoadMainDatabase creates it; the other loaders either run that first or
// create an archive themselves.
bool Engine::LoadDatabase(const std::string& path)
{
    MemoryMappedFile file;
    if (!file.Open(path))
    {
        Log(kLogError, "Unable to open database archive: %s", path.c_str());
        return false;
    }
    // The whole file is mapped as one view, which lasts only until the UnmapView below; that call
    // runs whatever Load returns.
    const void* image = file.MapView(0, file.GetLength());
    if (image == nullptr)
    {
        LogRelease(kLogError, "Unable to map database archive: %s", path.c_str());
        return false;
    }
    const bool loaded = mDatabaseArchive->Load(image, file.GetLength(), path.c_str());
    file.UnmapView(image, 0);
    file.Close();
    Log(kLogNormal, "Loaded database archive: %s", path.c_str());
    return loaded;
}

// Starts over with an empty archive, so whatever custom, mod, survival or additional databases
// were merged before are gone and must be loaded again. Results are ignored: a file that fails to
// open is logged and the next one is still tried.
void Engine::LoadMainDatabase()
{
    ObjectManager::Get()->ClearRecordData();
    delete mDatabaseArchive;
    mDatabaseArchive = new DatabaseArchive;
    LoadDatabase(mBaseUserPath + "/database/database.arz");
    if (mExpansion1Loaded)
    {
        LoadDatabase(mBaseUserPath + "/kvx1/database/kvx1.arz");
    }
    if (mExpansion2Loaded)
    {
        LoadDatabase(mBaseUserPath + "/kvx2/database/kvx2.arz");
    }
    if (mLoadModsDatabase)
    {
        LoadDatabase(mBaseUserPath + "/mods/database.arz");
    }
    // Taken once the base set is merged, so databases that other loaders add later are not part of
    // this value.
    mDatabaseChecksum = mDatabaseArchive->GetChecksum(1);
}

void Engine::LoadCustomMapDatabase(const std::string& path)
{
    ObjectManager::Get()->ClearRecordData();
    LoadMainDatabase();
    LoadDatabase(path);
    // Set even when the file failed to load, so the next CleanseDatabase rebuilds in either case.
    mCustomDatabaseLoaded = true;
}

// A merged database is not taken out again; the main set is rebuilt from nothing instead, and only
// if the flag says a custom one was added.
void Engine::CleanseDatabase()
{
    if (mCustomDatabaseLoaded)
    {
        LoadMainDatabase();
        mCustomDatabaseLoaded = false;
    }
}

void Engine::LoadSurvival1Database()
{
    // Without a prior main load there is no archive to merge into; an existing one is kept and
    // extended.
    if (mDatabaseArchive == nullptr)
    {
        mDatabaseArchive = new DatabaseArchive;
    }
    LoadDatabase(mBaseUserPath + "/survivalmode1/database/survivalmode1.arz");
}

void Engine::LoadSurvival2Database()
{
    if (mDatabaseArchive == nullptr)
    {
        mDatabaseArchive = new DatabaseArchive;
    }
    LoadDatabase(mBaseUserPath + "/survivalmode2/database/survivalmode2.arz");
}

void Engine::LoadAdditionalDatabases(const mem::vector<std::string>& directories)
{
    if (directories.empty())
    {
        return;
    }
    if (mDatabaseArchive == nullptr)
    {
        mDatabaseArchive = new DatabaseArchive;
    }
    for (const std::string& directory : directories)
    {
        // The entry needs its trailing separator: "mods/foo/" becomes "./mods/foo/Database", while
        // "mods/foo" would become "./mods/fooDatabase".
        std::string folder = directory + "Database";
        // A drive-letter path or an absolute path is searched as given.
        const bool absolute =
            (folder.size() > 1 && folder[1] == ':') || (!folder.empty() && folder[0] == '/');
        if (!absolute)
        {
            folder = "./" + folder;
        }
        const std::filesystem::path found = FindDirectory(folder);
        std::vector<std::string> names;
        std::error_code error;
        // With the error code given, a folder that cannot be opened yields an empty loop, not an
        // exception.
        for (const auto& item : std::filesystem::directory_iterator(found, error))
        {
            if (item.is_regular_file(error) && LowerFileName(item.path().extension().string()) == ".arz")
            {
                names.push_back(item.path().filename().string());
            }
        }
        // Listed in name order, as the original platform lists a folder.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
        {
            LoadDatabase(found.string() + "/" + name);
        }
    }
    LocalizationManager::Instance().LoadModStrings();
}

bool Engine::InitializeMod(const std::string& modName, const std::string& basePath)
{
    // Checked before anything changes, so a refused name leaves the current sources and records as
    // they were.
    if (!IsPlainFolderName(modName))
    {
        LogRelease(kLogError, "Mod name \"%s\" is not a plain folder name; refused", modName.c_str());
        return false;
    }
    const std::string resources = basePath + "mods/" + modName + "/resources";
    const std::string databaseDirectory = basePath + "mods/" + modName + "/database";
    const bool survival = modName == "survivalmode";

    if (FileSystem* files = GetFileSystem())
    {
        files->RemoveSourcesFromPartition(FileSystem::kPartitionMod);
        if (survival && mExpansion2Loaded)
        {
            files->AddSource(FileSystem::kPartitionMod, basePath + "survivalmode2/resources", nullptr, true,
                             true, false);
        }
        if (survival && mExpansion1Loaded)
        {
            files->AddSource(FileSystem::kPartitionMod, basePath + "survivalmode1/resources", nullptr, true,
                             true, false);
        }
        files->AddSource(FileSystem::kPartitionMod, resources, nullptr, true, true, false);
    }

    ObjectManager::Get()->ClearRecordData();
    LoadMainDatabase();
    const std::string database = databaseDirectory + "/" + modName + ".arz";
    // A failed mod database is only logged; the call goes on with the main records and still
    // returns true.
    if (!LoadDatabase(database))
    {
        LogRelease(kLogError, "Mod database %s could not be loaded", database.c_str());
    }
    mCustomDatabaseLoaded = true;

    // Survival databases merge after the mod's own, the first before the second, whereas their
    // resource sources were added ahead of the mod's in the reverse order.
    if (survival && mExpansion1Loaded)
    {
        LoadSurvival1Database();
    }
    if (survival && mExpansion2Loaded)
    {
        LoadSurvival2Database();
    }
    LocalizationManager::Instance().LoadModStrings();
    return true;
}

// Drops only the file sources; merged mod records stay until the database is rebuilt, as
// CleanseDatabase does.
void Engine::RemoveModDirectory()
{
    if (FileSystem* files = GetFileSystem())
    {
        files->RemoveSourcesFromPartition(FileSystem::kPartitionMod);
    }
}

} // namespace GAME
