#pragma once
#include "io/databasearchive.h"

#include <span>
#include <string>

namespace GAME
{
class Level;
class Region;
class World;
} // namespace GAME

// One text record of a demo scene: its file name and its "key,value," text.
struct DemoRecord
{
    const char* name;
    const char* text;
};

// A demo scene's record database: written to a file, loaded, and installed in the object
// manager's depot until it goes out of scope (destroy the scene's objects first).
class DemoSceneDatabase
{
public:
    DemoSceneDatabase() = default;
    ~DemoSceneDatabase();
    DemoSceneDatabase(const DemoSceneDatabase&) = delete;
    DemoSceneDatabase& operator=(const DemoSceneDatabase&) = delete;

    // Writes the records to path, loads them and installs them; false, with a line on stderr,
    // when the file cannot be written or read.
    bool Open(const std::string& path, std::span<const DemoRecord> records);

private:
    GAME::DatabaseArchive mArchive;
    bool mInstalled = false;
};

// The started engine's world with the scene's records installed in `database`; null, with a line on
// stderr, when there is no world or the records cannot be written or read.
GAME::World* OpenDemoScene(DemoSceneDatabase& database, const std::string& path,
                           std::span<const DemoRecord> records);

// A region of the world at the given offset holding an empty, loaded 64 x 64 level.
GAME::Region* AddDemoSpaceRegion(GAME::World& world, const char* name, int offsetX);

// The level's file image, as the level writes it (through a scratch file at scratchPath, removed
// afterwards); empty when it cannot be written.
std::string DemoLevelImage(GAME::Level& level, const std::string& scratchPath);
