// Level images from any bytes: the load reads only bytes that are present, whatever the chunk
// lengths, counts and names claim, and every entity it makes can be removed and destroyed.
#include "level_records.h"
#include "world/level.h"

#include <cstddef>
#include <cstdint>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    ObjectManager* manager = fuzz::LevelObjects();
    // The last byte picks the two flags, so that both filters are reached.
    const uint8_t flags = size > 0 ? data[size - 1] : 0;
    {
        Level level(nullptr);
        if (level.Load(data, int(size), (flags & 1) != 0, (flags & 2) != 0))
        {
            mem::vector<Entity*> entities;
            level.GetEntities(entities, kEntityListAll);
            level.GetBoundingBox();
        }
        level.Unload(false);
    }
    fuzz::DestroyAllObjects(manager);
    return 0;
}
