// A fog-of-war record from outside bytes (the store file brings them from disk): whatever the
// sizes claim, the grid is refused or every cell can be asked for and revealed.
#include "engine/math/vec3.h"
#include "fx/fogofwar.h"
#include "fx/fowmanager.h"

#include <cstddef>
#include <cstdint>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    FogOfWar fog;
    if (!fog.Read(data, unsigned(size)))
    {
        return 0;
    }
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
    return 0;
}
