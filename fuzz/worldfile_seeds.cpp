// Seeds for editor world files: worlds saved by World::Save (regions with records and icons,
// quest files, instance groups; boxes at the world's bound), the older layouts from the tools'
// world file writer, and regions centred near the float range.
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "lib/worldfilewriter.h"
#include "seedfile.h"
#include "world/instancegroupmanager.h"
#include "world/region.h"
#include "world/world.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }

    // Saved by the world itself: without an engine it writes the name it is given.
    {
        World world;
        world.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(0, 1, 0), Vec3(16, 8, 16)),
                        RegionId(1, 2, 3, 4));
        world.AddRegion("levels/b.lvl", IntVec3(32, 0, -8), ABBox(Vec3(), Vec3(8, 8, 8)), RegionId());
        world.GetRegion(0)->SetZoneRecord("records/zone.dbr");
        world.GetRegion(0)->SetShrineRecord("records/shrine.dbr");
        world.GetRegion(1)->SetSkyboxRecord("records/sky.dbr");
        const std::string icon = "TGA icon bytes";
        world.GetRegion(0)->SetIcon(7, 4, 4, icon.data(), unsigned(icon.size()));
        world.SetNumQuestFiles(1);
        world.SetQuestFile(0, "quests/main.qst");
        InstanceGroupManager* groups = InstanceGroupManager::Get();
        groups->AddGroupAffiliation("Entities", nullptr);
        groups->CreateNewGroup();
        groups->CreateNewGroup();
        groups->GetGroup(0)->AddChild(groups->GetGroup(1));
        world.SetFileName((dir / "saved0.wrl").string());
        world.Save();
        InstanceGroupManager::Destroy();
        World empty;
        empty.SetFileName((dir / "saved1.wrl").string());
        empty.Save();
        InstanceGroupManager::Destroy();
        // Boxes at the edges of what a region holds: a space of half size 9,000, a box older
        // readers took at their bounds, one touching the world's bound on every axis.
        const float bound = Region::kMaxCoordinate;
        World edges;
        edges.AddRegion("levels/space.lvl", IntVec3(), ABBox(Vec3(), Vec3(9810, 0, 9810)), RegionId());
        edges.AddRegion("levels/old.lvl", IntVec3(), ABBox(Vec3(32768, 0, -32768), Vec3(8192, 64, 8192)),
                        RegionId());
        edges.AddRegion("levels/bound.lvl", IntVec3(), ABBox(Vec3(0, bound - 10, 0), Vec3(bound, 10, bound)),
                        RegionId());
        edges.SetFileName((dir / "saved2.wrl").string());
        edges.Save();
        InstanceGroupManager::Destroy();
    }

    int index = 0;
    for (int8_t version : {1, 2, 3, 4, 5, 6, 8, 9})
    {
        WorldFileWriter writer(version);
        writer.SetComment("seed");
        WorldFileWriter::Region region;
        region.name = "levels/a.lvl";
        region.offset = {3, 0, -3};
        region.zone = "zone.dbr";
        region.shrine = "shrine.dbr";
        region.skybox = "sky.dbr";
        region.extra = "extra";
        writer.AddRegion(region);
        writer.AddQuestFile("quests/a.qst");
        writer.SetIcons(WorldFileWriter::IconRecord(0, 2, 2, "abcd"));
        writer.AddUnknownChunk(99, "unknown");
        const std::string bytes = writer.Build();
        std::ofstream(dir / ("old" + std::to_string(index++)), std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Regions centred on both sides near the float range, beside one at the origin.
    {
        WorldFileWriter writer(9);
        WorldFileWriter::Region region;
        for (const float x : {0.0f, 3e38f, -3e38f})
        {
            region.name =
                x == 0.0f ? "levels/origin.lvl" : (x > 0.0f ? "levels/plus.lvl" : "levels/minus.lvl");
            region.center = Vec3(x, 0.0f, -x);
            writer.AddRegion(region);
        }
        const std::string bytes = writer.Build();
        std::ofstream(dir / ("old" + std::to_string(index++)), std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
    }
    return 0;
}
