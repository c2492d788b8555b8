// Level state from any bytes: the restore reads only bytes that are present, stops at records
// cut short, every entity it places is found by a box gather, and every entity it makes can be
// removed and destroyed.
#include "engine/math/vec2.h"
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
    {
        Level level(nullptr);
        level.NewSpace(Vec2(64.0f, 64.0f));
        level.RestoreState(data, unsigned(size));
        fuzz::RequireGathered(level);
        level.Unload(false);
    }
    fuzz::DestroyAllObjects(manager);
    return 0;
}
