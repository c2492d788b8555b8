/*
 * Fills a region with entities made from records, runs the engine over them and reports how often
 * they were updated. Entities are placed on a ring, some get attached children, and one walks into
 * a neighbouring region while the frames run. The update figure is the difference between two sums
 * of the entities' own counters, taken before and after the loop. At the end the forced update and
 * the illumination are undone, and the engine runs on until no deleted object is left, because the
 * record database must outlive the objects.
 */
#include "demoentities.h"

#include "demodatabase.h"

#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "engine/math/sphere.h"
#include "fx/effectentity.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// The order matters: the code below takes index 0 as the lantern, 1 as the banner and 5 as the
// glow. Each record is also placed on the ring by itself, for up to 6 * 4 = 24 entities.
const DemoRecord kEntityRecords[] = {
    {"records/props/lantern.dbr", "Class,Entity,\n"},     {"records/props/banner.dbr", "Class,Entity,\n"},
    {"records/lights/torch.dbr", "Class,FireLight,\n"},   {"records/lights/lamp.dbr", "Class,PulseLight,\n"},
    {"records/sounds/brook.dbr", "Class,SoundEntity,\n"}, {"records/fx/glow.dbr", "Class,EffectEntity,\n"},
};

constexpr int kEntityFrames = 120;
constexpr int kPlacedPerRecord = 4;

} // namespace

bool RunDemoEntities(const std::string& dataDir)
{
    GAME::Engine* engine = GAME::gEngine;
    GAME::World* world = engine != nullptr ? engine->GetWorld() : nullptr;
    if (world == nullptr)
    {
        std::fprintf(stderr, "demo: the engine has no world\n");
        return false;
    }
    DemoSceneDatabase database;
    if (!database.Open(dataDir + "/entities/entities.arz", kEntityRecords))
    {
        return false;
    }
    GAME::ObjectManager* objects = GAME::ObjectManager::Get();

    // A region of the world with an empty loaded level, 1000 units east of the origin.
    GAME::Region* region = AddDemoSpaceRegion(*world, "demo square", 1000);

    // Placed on a ring, each turned to face the centre.
    std::vector<GAME::Entity*> placed;
    int children = 0;
    int index = 0;
    for (const DemoRecord& record : kEntityRecords)
    {
        // The index advances in the loop header, so an entity that fails to create leaves its
        // place on the ring empty and the others stay where they were.
        for (int copy = 0; copy < kPlacedPerRecord; ++copy, ++index)
        {
            GAME::Entity* entity = objects->CreateObjectFromFile<GAME::Entity>(record.name);
            if (entity == nullptr)
            {
                continue;
            }
            // A quarter radian per place: the last of 24 stands at 23 * 0.25 = 5.75, short of a
            // full turn of about 6.28, so no two share a place.
            const float angle = float(index) * 0.25f;
            const GAME::Vec3 out(std::cos(angle), 0.0f, std::sin(angle));
            // The third axis is the inward direction. Index 0 stands at (20, 0, 0) with its z axis
            // along (-1, 0, 0), towards the centre.
            const GAME::Coords frame(GAME::Vec3(out.z, 0.0f, -out.x), GAME::Vec3(0.0f, 1.0f, 0.0f), -out,
                                     out * 20.0f);
            if (!world->AddEntity(entity, GAME::WorldCoords(region, frame), false))
            {
                continue;
            }
            placed.push_back(entity);
        }
    }
    // Lanterns carry a banner on a pole above and in front of them; the first one also glows.
    GAME::Entity* lantern = placed.front();
    for (GAME::Entity* entity : placed)
    {
        // Compared as std::string, so the text decides and not the address of the name.
        if (std::string(entity->GetObjectName()) == kEntityRecords[0].name)
        {
            if (GAME::Entity* banner = entity->CreateAttachedEntity(kEntityRecords[1].name, "pole"))
            {
                banner->SetAttachOffset(GAME::Coords(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0),
                                                     GAME::Vec3(0, 0, 1), GAME::Vec3(0.0f, 2.5f, 0.5f)));
                ++children;
            }
        }
    }
    lantern->AttachIllumination(kEntityRecords[5].name, GAME::Vec3(0.0f, 1.0f, 0.0f));
    engine->RegisterForForcedUpdates(lantern->GetObjectId());

    // The camera looks at the whole square from its centre.
    GAME::Frustum frustum;
    // A single horizontal plane bounds the view, so nothing is cut off sideways however far the
    // walker goes.
    frustum.AddPlane(GAME::Plane(GAME::Vec3(0.0f, 1.0f, 0.0f), 30.0f));
    const GAME::WorldFrustum view(region, frustum);
    // Given in world units, while the view is relative to the region: x 1000 is the square's
    // offset. The radius of 80 covers the ring of 20, and the walker passes its edge, x 1080, at
    // frame 40.
    const GAME::Sphere interest(GAME::Vec3(1000.0f, 0.0f, 0.0f), 80.0f);
    // Sums the lifetime counters of the placed entities and their direct children. One call says
    // little by itself; the difference between two calls gives the updates in between.
    auto countUpdates = [&]
    {
        unsigned updates = 0;
        for (GAME::Entity* entity : placed)
        {
            updates += entity->GetNumUpdates();
            for (int i = 0; i < entity->GetNumAttachedEntities(); ++i)
            {
                if (GAME::Entity* child = entity->GetAttachedEntity(i))
                {
                    updates += child->GetNumUpdates();
                }
            }
        }
        return updates;
    };
    // Two neighbours of the square, east and west, each with an empty loaded level; the last
    // entity placed walks east over the border while the frames run.
    std::vector<GAME::Region*> row = {region};
    // Offsets lie 128 apart, twice the half width of 64 that the walk tests for, so the regions
    // meet without a gap: the square covers 936 to 1064 and the east one 1064 to 1192.
    for (const auto& [name, x] : {std::pair<const char*, int>{"demo east", 1128}, {"demo west", 872}})
    {
        row.push_back(AddDemoSpaceRegion(*world, name, x));
    }
    world->BuildConnectivity();
    GAME::Entity* traveller = placed.back();
    GAME::Region* travellerStart = traveller->GetRegion();
    int crossedAt = -1;
    auto walk = [&](int frame)
    {
        // World x from 1040 eastwards, one unit a frame, placed in whichever region holds it.
        const float worldX = 1040.0f + float(frame);
        for (GAME::Region* r : row)
        {
            const float local = worldX - float(r->GetOffsetFromWorld().x);
            // Half open, so a point on a border belongs to one region. At frame 24 world x is
            // 1064: local 64 fails in the square, local -64 passes in the east region, and the
            // crossing is recorded there.
            if (local >= -64.0f && local < 64.0f)
            {
                world->SetCoords(
                    traveller,
                    GAME::WorldCoords(r, GAME::Coords(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0),
                                                      GAME::Vec3(0, 0, 1), GAME::Vec3(local, 0.0f, 0.0f))));
                break;
            }
        }
        // Keeps the first crossing only; -1 in the report means the walker never left its region.
        if (crossedAt < 0 && traveller->GetRegion() != travellerStart)
        {
            crossedAt = frame;
        }
    };

    const unsigned before = countUpdates();
    // Paced like a game's frames, so each one has game time to hand to the entities.
    for (int frame = 0; frame < kEntityFrames; ++frame)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Moved before the engine's update, so that the update already finds the walker in its new
        // region.
        walk(frame);
        engine->Update(&interest, &view, true, nullptr);
    }
    std::printf("demo: world: %d regions; %s walked from '%s' into '%s' at frame %d; entities per level:",
                world->GetNumRegions(), traveller->GetObjectName(), travellerStart->GetName().c_str(),
                traveller->GetRegion() != nullptr ? traveller->GetRegion()->GetName().c_str() : "nowhere",
                crossedAt);
    for (GAME::Region* r : row)
    {
        std::printf(" '%s' %d", r->GetName().c_str(),
                    r->GetLevelPtr() != nullptr ? r->GetLevelPtr()->GetNumEntities() : 0);
    }
    std::printf("\n");
    const unsigned updates = countUpdates() - before;
    std::printf("demo: entities: %zu placed from %zu records with %d attached children and %s illumination; "
                "%u entity updates over %d frames\n",
                placed.size(), sizeof kEntityRecords / sizeof kEntityRecords[0], children,
                lantern->GetIllumination() != nullptr ? "one" : "no", updates, kEntityFrames);
    GAME::Entity* banner = lantern->GetNumAttachedEntities() > 0 ? lantern->GetAttachedEntity(0) : nullptr;
    if (banner != nullptr)
    {
        const GAME::WorldCoords parent = lantern->GetCoords();
        // The difference is in region axes; the dot products below turn it into the lantern's own.
        // For a lantern with z along (-1, 0, 0), a difference of (-0.5, 2.5, 0) reads as 2.5 along
        // y and 0.5 along z.
        const GAME::Vec3 offset = banner->GetCoords().origin.position - parent.origin.position;
        std::printf(
            "demo: entities: the banner of lantern %u sits at (%.2f, %.2f, %.2f) from it in the region, "
            "(%.2f, %.2f, %.2f) along its axes\n",
            lantern->GetObjectId(), double(offset.x), double(offset.y), double(offset.z),
            double(GAME::Dot(offset, parent.xAxis)), double(GAME::Dot(offset, parent.yAxis)),
            double(GAME::Dot(offset, parent.zAxis)));
    }

    // The registration is by id, so it is withdrawn while the lantern still exists.
    engine->UnregisterForForcedUpdates(lantern->GetObjectId());
    lantern->DetachIllumination();
    for (GAME::Entity* entity : placed)
    {
        world->RemoveEntity(entity, false);
        objects->DestroyObject(entity);
    }
    // DestroyObject leaves objects waiting to be deleted, and engine updates work that queue off.
    // Returning earlier would uninstall the records while objects made from them still exist.
    while (objects->GetNumDeletedObjects() > 0)
    {
        engine->Update(nullptr, nullptr, true, nullptr);
    }
    return true;
}
