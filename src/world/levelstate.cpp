// A level's entity state, as the saved game keeps it per region: chunks (u32 identifier, u32
// payload length, payload), of which only chunk 5 is read. Its payload is a run of records
// without a count or lengths: u32 name length and the name, u32 object id, 12 f32 coordinates,
// u32 id flag, 4 u32 id words (word 0 first) when the flag is set, then whatever the entity's
// own state writer wrote, which its reader must consume exactly.
#include "engine/core/log.h"
#include "engine/core/name.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "objects/uniqueid.h"
#include "world/level.h"
#include "world/region.h"

#include <string>

namespace GAME
{

namespace
{

constexpr int kStateChunk = 5;
// Object id, 12 coordinate floats, id flag.
constexpr uint32_t kFixedFields = 4 + 12 * 4 + 4;
constexpr uint32_t kStateIdSize = 16;

bool CutShort()
{
    LogRelease(kLogError, "Level state cut short; the entities after it are not restored");
    return false;
}

} // namespace

bool Level::SaveState(BinaryWriter* writer)
{
    if (writer == nullptr)
    {
        return false;
    }
    mem::vector<Entity*> entities;
    if (mTree != nullptr)
    {
        mTree->GetAllReserved(entities);
    }
    writer->BeginChunk(kStateChunk);
    for (Entity* entity : entities)
    {
        if (!entity->ShouldSaveState())
        {
            continue;
        }
        // The restore would leave such an entity out: it costs its own state, not the region's.
        const Coords coords = entity->GetCoords().GetRegionCoords();
        if (!Region::IsValidCoords(coords))
        {
            LogRelease(kLogError,
                       "Level state: '%s' at (%g, %g, %g) has coordinates that are not finite or lie beyond "
                       "%g; its state is not saved",
                       entity->GetObjectName(), double(coords.origin.x), double(coords.origin.y),
                       double(coords.origin.z), double(Region::kMaxCoordinate));
            continue;
        }
        writer->WriteString(entity->GetObjectName());
        writer->WriteUInt32(entity->GetObjectId());
        writer->WriteVec3(coords.xAxis);
        writer->WriteVec3(coords.yAxis);
        writer->WriteVec3(coords.zAxis);
        writer->WriteVec3(coords.origin);
        const bool ownId = entity->HasUniqueID() && !entity->HasParentsUniqueID();
        writer->WriteUInt32(ownId ? 1u : 0u);
        if (ownId)
        {
            writer->WriteUniqueId(entity->GetUniqueID());
        }
        entity->SaveState(*writer);
    }
    writer->EndChunk();
    // A state that did not reach the writer whole must not stand in for the entities.
    return !writer->HasFailed();
}

bool Level::RestoreState(const void* data, unsigned size)
{
    if (size == 0)
    {
        return true;
    }
    if (data == nullptr)
    {
        return false;
    }
    BinaryReader chunks(data, size);
    ObjectManager* objects = ObjectManager::Get();
    while (chunks.GetRemaining() > 0)
    {
        if (chunks.GetRemaining() < 8)
        {
            return CutShort();
        }
        const uint32_t id = chunks.ReadUInt32();
        const uint32_t length = chunks.ReadUInt32();
        if (length > chunks.GetRemaining())
        {
            return CutShort();
        }
        BinaryReader reader(chunks.GetCursor(), length);
        chunks.Skip(length);
        if (id != kStateChunk)
        {
            continue;
        }
        while (reader.GetRemaining() > 0)
        {
            if (reader.GetRemaining() < 4)
            {
                return CutShort();
            }
            std::string name;
            reader.ReadString(name);
            if (reader.GetRemaining() < kFixedFields)
            {
                return CutShort();
            }
            const unsigned objectId = reader.ReadUInt32();
            Coords coords;
            reader.ReadVec3(coords.xAxis);
            reader.ReadVec3(coords.yAxis);
            reader.ReadVec3(coords.zAxis);
            reader.ReadVec3(coords.origin);
            const bool hasId = reader.ReadUInt32() != 0;
            UniqueId uniqueId;
            if (hasId)
            {
                if (reader.GetRemaining() < kStateIdSize)
                {
                    return CutShort();
                }
                reader.ReadUniqueId(uniqueId);
            }

            Entity* entity = objects->CreateObjectFromFile<Entity>(name, objectId, false);
            if (entity == nullptr)
            {
                LogRelease(kLogError, "Failed to create entity '%s' while restoring level state",
                           name.c_str());
                return false;
            }
            entity->SetRestored(true);
            const bool standIn = entity->UseExistingObjectForRestore();
            // Placed, coordinates outside the world would spread through the tree's bounds. The
            // record's state is still read through, since the next record starts after it.
            const bool placeable = Region::IsValidCoords(coords);
            if (hasId)
            {
                // An entity destroyed below must not take the id away from the live entity that
                // holds it when it goes.
                entity->SetUniqueID(uniqueId, !standIn && placeable);
            }
            const WorldCoords placed(mRegion, coords);
            if (standIn || !placeable)
            {
                entity->RestoreState(reader, Entity::kRestoreBeforeLoad);
                objects->LoadObjectData(entity);
                entity->RestoreState(reader, Entity::kRestoreAfterLoad);
                Entity* existing =
                    placeable ? objects->GetEntityByKey(Name::Create(name.c_str()).GetDigest()) : nullptr;
                // The state only stands for a live object: without one it would be an entity in
                // no level that nobody destroys.
                objects->DestroyObject(entity);
                if (!placeable)
                {
                    LogRelease(kLogWarning,
                               "Level state: '%s' has coordinates that are not finite or lie beyond %g; it "
                               "is left out",
                               name.c_str(), double(Region::kMaxCoordinate));
                }
                else if (existing == nullptr)
                {
                    LogRelease(kLogError, "Level state: no live '%s' to restore; its saved state is dropped",
                               name.c_str());
                }
                else
                {
                    existing->SetCoords(placed);
                    existing->UpdateBoundingBox();
                }
            }
            else
            {
                entity->SetCoords(placed);
                entity->RestoreState(reader, Entity::kRestoreBeforeLoad);
                objects->LoadObjectData(entity);
                entity->UpdateBoundingBox();
                InsertEntity(entity);
                entity->RestoreState(reader, Entity::kRestoreAfterLoad);
                entity->UpdateBoundingBox();
            }
            if (reader.HasFailed())
            {
                return CutShort();
            }
        }
    }
    return true;
}

} // namespace GAME
