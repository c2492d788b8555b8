// A fog-of-war grid from outside bytes: a record (the store file brings them from disk) and an area
// (a region sizes its grid from its level's box). Whatever the sizes claim, the grid is refused or
// every cell can be asked for and revealed, and the grid writes to the store.
#include "engine/math/vec3.h"
#include "fx/fogofwar.h"
#include "fx/fowmanager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace GAME;

namespace
{

void Use(FogOfWar& fog)
{
    const float width = float(fog.GetXSize()) * 8.0f;
    const float depth = float(fog.GetYSize()) * 8.0f;
    for (float z = -16.0f; z < depth + 16.0f && z < 512.0f; z += 4.0f)
    {
        for (float x = -16.0f; x < width + 16.0f && x < 512.0f; x += 4.0f)
        {
            fog.IsInFog(Vec3(x, 0.0f, z));
        }
    }
    fog.AddVisibility(Vec3(width * 0.5f, 0.0f, depth * 0.5f), 0);
    FOWManager store;
    fog.Write("fuzz", store);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    FogOfWar fog;
    if (fog.Read(data, unsigned(size)))
    {
        Use(fog);
    }
    // The first eight bytes as the area's width and depth in units.
    if (size >= 8)
    {
        int32_t area[2];
        std::memcpy(area, data, sizeof(area));
        FogOfWar made;
        made.Initialize(area[0], area[1]);
        if ((made.GetData() == nullptr) != (made.GetXSize() == 0))
        {
            __builtin_trap();
        }
        if (made.GetData() != nullptr)
        {
            Use(made);
        }
    }
    return 0;
}
