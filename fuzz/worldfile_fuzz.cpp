// An editor world file from outside bytes: whatever its counts, chunk lengths, icon records
// and group block claim, the world reads as far as the bytes go, the regions it makes hold only
// what was there and boxes a region can have, which stay in the floats through the world's
// bounds, grid and lookup, and each region's fog of war can be made for its box. A world that
// loaded whole saves, and loads back whole with every region as it was, its quest files and
// its number of instance groups.
#include "engine/engine.h"
#include "io/filesystem.h"
#include "regionfog.h"
#include "world/instancegroupmanager.h"
#include "world/region.h"
#include "world/world.h"

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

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

// Everything the world file keeps of a region.
struct KeptRegion
{
    std::string name;
    std::string zone;
    std::string shrine;
    std::string sky;
    std::array<uint8_t, sizeof(ABBox)> box;
    IntVec3 offset;
    RegionId id;
    uint32_t iconHeader;
    uint32_t iconWidth;
    uint32_t iconHeight;
    std::string icon;

    bool operator==(const KeptRegion& other) const
    {
        return name == other.name && zone == other.zone && shrine == other.shrine && sky == other.sky &&
               box == other.box && offset.x == other.offset.x && offset.y == other.offset.y &&
               offset.z == other.offset.z && id == other.id && iconHeader == other.iconHeader &&
               iconWidth == other.iconWidth && iconHeight == other.iconHeight && icon == other.icon;
    }
};

struct KeptWorld
{
    std::vector<KeptRegion> regions;
    std::vector<std::string> questFiles;
    int groups = 0;

    bool operator==(const KeptWorld& other) const = default;
};

KeptWorld Keep(const World& world)
{
    KeptWorld kept;
    for (int i = 0; i < world.GetNumRegions(); ++i)
    {
        const Region* region = world.GetRegion(i);
        KeptRegion each{region->GetName(),
                        region->GetZoneRecord(),
                        region->GetShrineRecord(),
                        region->GetSkyboxRecord(),
                        {},
                        region->GetOffsetFromWorld(),
                        region->GetId(),
                        region->GetIconHeader(),
                        region->GetIconWidth(),
                        region->GetIconHeight(),
                        std::string(region->GetIconData() != nullptr ? region->GetIconData() : "",
                                    size_t(region->GetIconDataSize()))};
        std::memcpy(each.box.data(), &region->GetBoundingBox(), sizeof(ABBox));
        kept.regions.push_back(each);
    }
    for (unsigned i = 0; i < world.GetNumQuestFiles(); ++i)
    {
        kept.questFiles.push_back(world.GetQuestFile(i));
    }
    kept.groups = InstanceGroupManager::Get()->GetNumGroups();
    return kept;
}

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
    const bool whole = world.Load("fuzz.wrl", false, false);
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
    if (whole)
    {
        const KeptWorld kept = Keep(world);
        // The file an earlier input's world saved holds that world, which this one's save would
        // refuse to lose: each input saves where nothing is.
        std::error_code ignored;
        std::filesystem::remove(setup.folder / "saved.wrl", ignored);
        std::filesystem::remove(setup.folder / "saved.sd", ignored);
        world.SetFileName("saved.wrl");
        if (!world.Save())
        {
            std::abort();
        }
        world.Unload();
        InstanceGroupManager::Destroy();
        World saved;
        if (!saved.Load("saved.wrl", false, false) || !(Keep(saved) == kept))
        {
            std::abort();
        }
        saved.Unload();
    }
    world.Unload();
    InstanceGroupManager::Destroy();
    return 0;
}
