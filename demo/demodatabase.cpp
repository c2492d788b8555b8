/*
 * Gives demo scenes their records and their ground. Text records are written to a database file,
 * loaded back into an archive and installed in the object manager's table depot, which is global
 * state that the DemoSceneDatabase destructor resets. The database object must therefore outlive
 * the scene's use of its records. The free functions add a region with an empty level to the world
 * and turn a level into bytes through a scratch file.
 */
#include "demodatabase.h"

#include "demofiles.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "io/memorymappedfile.h"
#include "lib/databasewriter.h"
#include "objects/objectmanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/regionid.h"
#include "world/world.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

// The depot was given the address of mArchive, so it is detached here, before the members are
// destroyed. An object whose Open never succeeded leaves the depot and the record data alone.
DemoSceneDatabase::~DemoSceneDatabase()
{
    if (mInstalled)
    {
        GAME::ObjectManager* objects = GAME::ObjectManager::Get();
        objects->GetTableDepot().SetDatabaseArchive(nullptr);
        objects->ClearRecordData();
    }
}

bool DemoSceneDatabase::Open(const std::string& path, std::span<const DemoRecord> records)
{
    GAME::DatabaseWriter writer;
    for (const DemoRecord& record : records)
    {
        writer.AddTextRecord(record.name, record.text);
    }
    if (!MakeDemoFolder(std::filesystem::path(path).parent_path()) || !writer.WriteFile(path))
    {
        std::fprintf(stderr, "demo: cannot write %s\n", path.c_str());
        return false;
    }
    // The archive keeps what it needs; the mapping goes once it has loaded.
    GAME::MemoryMappedFile file;
    // A file that does not open gives a null image, so failures to open, map and load all end in
    // the one refusal below.
    const void* image = file.Open(path) ? file.MapView(0, file.GetLength()) : nullptr;
    const bool loaded = image != nullptr && mArchive.Load(image, file.GetLength(), path.c_str());
    if (image != nullptr)
    {
        file.UnmapView(image, 0);
    }
    if (!loaded)
    {
        std::fprintf(stderr, "demo: %s was refused\n", path.c_str());
        return false;
    }
    // Installing comes last, so a failed Open leaves the depot's archive as it was.
    GAME::ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(&mArchive);
    mInstalled = true;
    return true;
}

GAME::World* OpenDemoScene(DemoSceneDatabase& database, const std::string& path,
                           std::span<const DemoRecord> records)
{
    // The world is checked before Open, so without one no file is written and no archive
    // installed.
    GAME::World* world = GAME::gEngine != nullptr ? GAME::gEngine->GetWorld() : nullptr;
    if (world == nullptr)
    {
        std::fprintf(stderr, "demo: the engine has no world\n");
        return nullptr;
    }
    return database.Open(path, records) ? world : nullptr;
}

GAME::Region* AddDemoSpaceRegion(GAME::World& world, const char* name, int offsetX)
{
    const GAME::ABBox box(GAME::Vec3(), GAME::Vec3(64.0f, 32.0f, 64.0f));
    GAME::Region* region =
        world.GetRegion(world.AddRegion(name, GAME::IntVec3(offsetX, 0, 0), box, GAME::RegionId()));
    // The level gets its space and its PostLoad before the region receives it. It is not deleted
    // here.
    GAME::Level* level = new GAME::Level(region);
    level->NewSpace(GAME::Vec2(64.0f, 64.0f));
    level->PostLoad(false);
    region->SetLevel(level);
    return region;
}

// Returns an empty string when the save fails. Whatever is at scratchPath is removed at the end,
// so it must not name a file worth keeping.
std::string DemoLevelImage(GAME::Level& level, const std::string& scratchPath)
{
    std::string bytes;
    if (level.Save(scratchPath.c_str(), false))
    {
        // Binary mode keeps the bytes as saved, and the stream closes with this block, before the
        // file is removed.
        std::ifstream in(scratchPath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ignored;
    std::filesystem::remove(scratchPath, ignored);
    return bytes;
}
