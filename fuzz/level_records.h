#pragma once
// The records that level images, level state and grid blocks name, for the fuzz targets and their
// seed writers alike: two entity records, one of a class that is no entity, two actors (one as a
// game's records hold them, one whose box, mass and shading are far past what an actor holds), two
// terrain types and a grid tile set (without a graphics engine its pieces have no meshes, so grid
// cells place nothing).
#include "io/databasearchive.h"
#include "lib/databasewriter.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "world/level.h"
#include "world/region.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace GAME::fuzz
{

inline const char* const kLevelRecords[] = {"records/fuzz/crate.dbr", "records/fuzz/lamp.dbr",
                                            "records/fuzz/object.dbr"};
inline const char* const kGridSystemRecord = "records/fuzz/gridsystem.dbr";
inline const char* const kActorRecords[] = {"records/fuzz/actor.dbr", "records/fuzz/actorfar.dbr"};
// The record of the seeds' i-th entity: every third an actor.
inline const char* EntityRecord(int i)
{
    return i % 3 == 2 ? kActorRecords[(i / 3) % 2] : kLevelRecords[i % 2];
}
// Two terrain types, for the layers of run-time grounds.
inline const char* const kTerrainTypeRecords[] = {"records/fuzz/grass.dbr", "records/fuzz/stone.dbr"};

inline ObjectManager* LevelObjects()
{
    static DatabaseArchive archive;
    static ObjectManager* manager = []
    {
        DatabaseWriter writer;
        writer.AddTextRecord(kLevelRecords[0], "Class,Entity,");
        writer.AddTextRecord(kLevelRecords[1], "Class,Billboard,");
        writer.AddTextRecord(kLevelRecords[2], "Class,Object,");
        writer.AddTextRecord(
            kActorRecords[0],
            "Class,Actor,mesh,meshes/fuzz.msh,unloadedBoundingBoxExtents,2.0,collisionShape,"
            "Box,physicsMass,40.0,castsShadows,false,allowTransparency,true,transparencyMode,"
            "Instant,maxTransparency,0.5,mapNuggetType,Quest,quest,true,");
        writer.AddTextRecord(
            kActorRecords[1],
            "Class,Actor,unloadedBoundingBoxExtents,3e38,physicsMass,nan,physicsFriction,-inf,"
            "physicsRestitution,1e38,outlineThickness,inf,shadowBias,-3e38,maxTransparency,nan,"
            "interactIconPosition,-2147483648,allowTransparency,true,");
        writer.AddTextRecord(kGridSystemRecord,
                             "Class,GridSystem,cellSpacingX,4.0,cellSpacingY,3.0,cellSpacingZ,"
                             "4.0,minWallOpacity,0.2,wallPieceBaseA,meshes/a.msh,");
        writer.AddTextRecord(kTerrainTypeRecords[0], "Class,TerrainType,surfaceType,Grass,");
        writer.AddTextRecord(kTerrainTypeRecords[1], "Class,TerrainType,surfaceType,Stone,");
        static const std::string image = writer.Build();
        archive.Load(image.data(), image.size(), "fuzz.arz");
        ObjectManager* made = ObjectManager::Get();
        made->GetTableDepot().SetDatabaseArchive(&archive);
        return made;
    }();
    return manager;
}

// What a level placed lies in the world: every entity's coordinates within the world's bound,
// the level's box finite, and a box gather over every entity finds each one whose box is finite
// (a bad box must not hide the others from the tree's gathers).
inline void RequireGathered(const Level& level)
{
    if (!level.GetBoundingBox().IsFinite())
    {
        std::abort();
    }
    mem::vector<Entity*> all;
    level.GetEntities(all, kEntityListAll);
    mem::vector<Entity*> finite;
    ABBox around;
    for (Entity* entity : all)
    {
        if (!Region::IsValidCoords(entity->GetCoords().GetRegionCoords()))
        {
            std::abort();
        }
        const ABBox& box = entity->GetRegionBoundingBox(false);
        if (box.IsFinite())
        {
            around = finite.empty() ? box : around.Merge(box);
            finite.push_back(entity);
        }
    }
    if (finite.empty())
    {
        return;
    }
    // The merged box is rounded in floats: far from the origin it can fall short of a box it
    // merged by a few units in the last place, so the question asks a little wider. Boxes whose
    // corners are finite merge into one whose corners are finite, however far apart.
    for (int axis = 0; axis < 3; ++axis)
    {
        around.halfExtents[axis] += (std::fabs(around.center[axis]) + around.halfExtents[axis]) * 1e-5f;
    }
    if (!around.IsFinite())
    {
        std::abort();
    }
    mem::vector<Entity*> found;
    level.GetEntitiesInBox(found, around, false, kEntityListAll);
    for (Entity* entity : finite)
    {
        if (std::find(found.begin(), found.end(), entity) == found.end())
        {
            std::abort();
        }
    }
}

// What a save keeps of an entity: its record name and its coordinates, bit for bit.
struct KeptEntity
{
    std::string name;
    std::array<uint8_t, sizeof(Coords)> coords;

    bool operator<(const KeptEntity& other) const
    {
        return name != other.name ? name < other.name : coords < other.coords;
    }
    bool operator==(const KeptEntity& other) const = default;
};

// The level's entities the filter keeps, in an order that does not depend on the tree's.
inline std::vector<KeptEntity> KeptEntities(const Level& level, bool (*keeps)(const Entity&))
{
    mem::vector<Entity*> all;
    level.GetEntities(all, kEntityListAll);
    std::vector<KeptEntity> kept;
    for (const Entity* entity : all)
    {
        if (keeps(*entity))
        {
            KeptEntity each{entity->GetObjectName(), {}};
            const Coords coords = entity->GetCoords().GetRegionCoords();
            std::memcpy(each.coords.data(), &coords, sizeof coords);
            kept.push_back(each);
        }
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Replaces every stored copy of `from` with `to`: how the seeds put values their writers no
// longer store (coordinates past the world's bound) where the writers put markers.
inline void ReplaceFloat(std::string& bytes, float from, float to)
{
    char was[sizeof from];
    char now[sizeof to];
    std::memcpy(was, &from, sizeof from);
    std::memcpy(now, &to, sizeof to);
    for (size_t at = bytes.find(std::string(was, sizeof was)); at != std::string::npos;
         at = bytes.find(std::string(was, sizeof was), at + sizeof was))
    {
        bytes.replace(at, sizeof now, now, sizeof now);
    }
}

// Destroys every object still alive, so that each run starts from none.
inline void DestroyAllObjects(ObjectManager* manager)
{
    mem::vector<const Object*> live;
    manager->GetObjectList(live);
    for (const Object* object : live)
    {
        manager->DestroyObject(const_cast<Object*>(object));
    }
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
}

} // namespace GAME::fuzz
