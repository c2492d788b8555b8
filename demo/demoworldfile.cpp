/*
 * Adds sector records and two nested instance groups to the demo's map, saves the result under a
 * new name, and loads that file into a second world. The records live in the engine's sector
 * manager and the groups in a singleton, not in the world object, so the singleton is destroyed
 * between the two halves and again at the end. PrintWorld runs before the save and after the load
 * so that the two listings can be compared.
 */
#include "demoworldfile.h"

#include "demomap.h"

#include "engine/engine.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "world/instancegroupmanager.h"
#include "world/region.h"
#include "world/sectordatamanager.h"
#include "world/world.h"

#include <cstdio>

namespace
{

constexpr const char* kWorldFileName = "maps/demo.wrl";

void PrintWorld(const char* what, GAME::World& world)
{
    const GAME::SectorDataManager& sectors = GAME::gEngine->GetSectorDataManager();
    GAME::InstanceGroupManager* groups = GAME::InstanceGroupManager::Get();
    std::printf("demo: %s: %d regions, %u quest files, %d instance groups, %d fog and %d name records\n",
                what, world.GetNumRegions(), world.GetNumQuestFiles(), groups->GetNumGroups(),
                sectors.GetNumSectorData(GAME::kSectorFog), sectors.GetNumSectorData(GAME::kSectorName));
    for (int i = 0; i < world.GetNumRegions(); ++i)
    {
        const GAME::Region* region = world.GetRegion(i);
        std::printf("demo:   region %s at (%d, %d, %d), zone '%s'\n", region->GetName().c_str(),
                    region->GetOffsetFromWorld().x, region->GetOffsetFromWorld().y,
                    region->GetOffsetFromWorld().z, region->GetZoneRecord().c_str());
    }
    for (int i = 0; i < groups->GetNumGroups(); ++i)
    {
        const GAME::InstanceGroup* group = groups->GetGroup(i);
        std::printf("demo:   group '%s' of type '%s' with %u children\n", group->GetName().c_str(),
                    group->GetType(), group->GetNumChildren());
    }
}

} // namespace

bool RunDemoWorldFile(const std::string& dataDir)
{
    GAME::SectorDataManager& sectors = GAME::gEngine->GetSectorDataManager();
    GAME::InstanceGroupManager* groups = GAME::InstanceGroupManager::Get();
    bool done = false;
    {
        GAME::World world;
        if (!world.Load(kDemoMapName, false, false))
        {
            std::fprintf(stderr, "demo: %s did not load\n", kDemoMapName);
            return false;
        }
        sectors.NewSectorData(GAME::kSectorFog)->name = "Valley Mist";
        sectors.NewSectorData(GAME::kSectorName)->name = "Meadow";
        groups->AddGroupAffiliation("Unique Entities", &GAME::Entity::classInfo);
        groups->CreateNewGroup();
        groups->CreateNewGroup();
        // Indexes 0 and 1 mean the two groups just created only if the manager held none before.
        groups->GetGroup(1)->SetName("Camp");
        groups->GetGroup(0)->AddChild(groups->GetGroup(1));
        PrintWorld("world to save", world);
        // Save takes no path and writes to the world's file name, so the rename keeps the demo's
        // own map from being overwritten.
        world.SetFileName(kWorldFileName);
        done = world.Save();
        std::printf("demo: saved %s/%s and %s: %s\n", dataDir.c_str(), kWorldFileName,
                    GAME::World::GetSectorDataFileName(kWorldFileName).c_str(), done ? "yes" : "no");
        world.Unload();
    }
    // Dropping the groups makes those printed next come from the file rather than from memory;
    // `groups` must not be used past this point.
    GAME::InstanceGroupManager::Destroy();
    if (done)
    {
        GAME::World fresh;
        done = fresh.Load(kWorldFileName, false, false);
        if (done)
        {
            PrintWorld("world file read back", fresh);
        }
        fresh.Unload();
    }
    GAME::InstanceGroupManager::Destroy();
    // Runs after both worlds are gone, to destroy the objects still pending.
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
    return done;
}
