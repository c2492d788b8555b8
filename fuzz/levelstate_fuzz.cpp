// Level state from any bytes: the restore reads only bytes that are present, stops at records
// cut short, every entity it places is found by a box gather, every entity it makes can be
// removed and destroyed, and the state of what it restored saves and restores again with every
// entity that keeps its state, by record and coordinates.
#include "engine/math/vec2.h"
#include "io/binarywriter.h"
#include "level_records.h"
#include "world/level.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace GAME;

namespace
{

bool KeepsState(const Entity& entity)
{
    return entity.ShouldSaveState();
}

bool Any(const Entity&)
{
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    ObjectManager* manager = fuzz::LevelObjects();
    BinaryWriter saved(1024);
    std::vector<fuzz::KeptEntity> entities;
    {
        Level level(nullptr);
        level.NewSpace(Vec2(64.0f, 64.0f));
        level.RestoreState(data, unsigned(size));
        fuzz::RequireGathered(level);
        // Whatever the restore placed lies within the world, so its state saves.
        if (!level.SaveState(&saved))
        {
            std::abort();
        }
        entities = fuzz::KeptEntities(level, KeepsState);
        level.Unload(false);
    }
    fuzz::DestroyAllObjects(manager);
    {
        Level level(nullptr);
        level.NewSpace(Vec2(64.0f, 64.0f));
        if (!level.RestoreState(saved.GetBuffer(), saved.GetLength()) ||
            fuzz::KeptEntities(level, Any) != entities)
        {
            std::abort();
        }
        fuzz::RequireGathered(level);
        level.Unload(false);
    }
    fuzz::DestroyAllObjects(manager);
    return 0;
}
