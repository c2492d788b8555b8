// An editor world file from outside bytes: whatever its counts, chunk lengths, icon records
// and group block claim, the world reads as far as the bytes go, the regions it makes hold only
// what was there and boxes a region can have, which stay in the floats through the world's
// bounds, grid and lookup, and each region's fog of war can be made for its box.
#include "engine/engine.h"
#include "io/filesystem.h"
#include "regionfog.h"
#include "world/instancegroupmanager.h"
#include "world/region.h"
#include "world/world.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

using namespace GAME;

namespace
{

struct Setup
{
    Setup() : folder(std::filesystem::temp_directory_path() / ("worldfile-fuzz-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        files.AddSource(FileSystem::kPartitionMain, folder.string(), "", false, false, false);
        engine.SetFileSystem(&files);
        gEngine = &engine;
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
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size > (1u << 20))
    {
        return 0;
    }
    std::ofstream(setup.folder / "fuzz.wrl", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    World world;
    if (world.Load("fuzz.wrl", false, false))
    {
        for (int i = 0; i < world.GetNumRegions(); ++i)
        {
            const Region* region = world.GetRegion(i);
            volatile char sink =
                region->GetIconDataSize() > 0 ? region->GetIconData()[region->GetIconDataSize() - 1] : 0;
            (void)sink;
        }
        for (unsigned i = 0; i < world.GetNumQuestFiles(); ++i)
        {
            volatile size_t length = world.GetQuestFile(i).size();
            (void)length;
        }
        fuzz::RequireRegionsInTheWorld(world, true);
        fuzz::AskEveryRegionsFog(world);
    }
    world.Unload();
    InstanceGroupManager::Destroy();
    return 0;
}
