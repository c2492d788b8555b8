// A world map file from outside bytes: whatever its counts, lengths and level ranges claim, the
// world reads as far as the bytes go, a game chunk handler sees only its own chunk's bytes, the
// levels and minimap images kept inside the map are read from their ranges or refused, spawn
// points lie in the world, the regions' boxes (their levels' once loaded) stay in the floats
// through the world's bounds, grid and lookup, and each region's fog of war can be made for its
// box.
#include "engine/engine.h"
#include "io/binaryreader.h"
#include "io/filesystem.h"
#include "level_records.h"
#include "regionfog.h"
#include "ui/mapchunkcallback.h"
#include "world/region.h"
#include "world/world.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

using namespace GAME;

namespace
{

// Reads a count and that many words, as a game's own chunk might.
class CountedWords : public MapChunkCallback
{
public:
    CountedWords() : MapChunkCallback(0x500) {}
    void HandleChunk(BinaryReader& reader) override
    {
        const uint32_t count = reader.ReadUInt32();
        for (uint32_t i = 0; i < count && !reader.HasFailed(); ++i)
        {
            reader.ReadUInt32();
        }
    }
};

struct Setup
{
    Setup() : folder(std::filesystem::temp_directory_path() / ("mapfile-fuzz-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        files.AddSource(FileSystem::kPartitionMain, folder.string(), "", false, false, false);
        engine.SetFileSystem(&files);
        gEngine = &engine;
        engine.InstallMapChunkCallback(new CountedWords);
        // Levels inside the map place entities of these records.
        objects = fuzz::LevelObjects();
    }

    // The scratch folder goes with the process's normal end.
    ~Setup()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    FileSystem files;
    Engine engine;
    ObjectManager* objects = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size > (1u << 20))
    {
        return 0;
    }
    std::ofstream(setup.folder / "fuzz.map", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    World world;
    if (world.Load("fuzz.map", true, false))
    {
        // Only levels inside the map: a level file named by the bytes is not the target here.
        for (int i = 0; i < world.GetNumRegions() && i < 4; ++i)
        {
            if (world.GetRegion(i)->GetMapFileLevelOffset() != 0)
            {
                world.GuaranteedGetRegionLevel(i);
            }
            world.GetRegion(i)->GetMinimapImage(true);
        }
        for (unsigned n = 0; n < world.GetNumPlayerSpawnPoints() && n < 3; ++n)
        {
            // A spawn point places the player: it lies in the world.
            if (!Region::IsValidPosition(world.GetPlayerSpawnPoint(n).origin.position))
            {
                std::abort();
            }
        }
        // Loaded levels gave their regions their own boxes, which may pass a region box's bound.
        fuzz::RequireRegionsInTheWorld(world, false);
        fuzz::AskEveryRegionsFog(world);
    }
    world.Unload();
    fuzz::DestroyAllObjects(setup.objects);
    return 0;
}
