// A river record from outside bytes (the level's water data carries them) read into a
// 100 x 100 element space with one registered type, then written back (the record reads back
// into a river that writes the same bytes), mirrored and hit by rays.
#include "engine/math/ray.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "samebytes.h"
#include "terrain/waterpath.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    static WaterType* type = WaterTypeManager::Get().CreateWaterType("Rivers/Brown");
    (void)type;
    WaterElementSpace space(Vec2(50.0f, 50.0f), Vec2(50.0f, 50.0f));
    BinaryReader reader(data, uint32_t(size));
    WaterPath path(0, space, nullptr, nullptr);
    if (path.Load(reader, 2))
    {
        BinaryWriter writer;
        path.Save(writer);
        WaterPath reread(0, space, nullptr, nullptr);
        if (!fuzz::ReadsBackTheSame(
                writer, [&reread](BinaryReader& r) { return reread.Load(r, 2); },
                [&reread](BinaryWriter& w) { reread.Save(w); }))
        {
            abort();
        }
        path.MirrorXZ();
        unsigned segment = 0;
        float t = 0.0f;
        path.RayIntersection(Ray(Vec3(20.0f, 50.0f, 30.0f), Vec3(0.0f, -1.0f, 0.0f)), 100.0f, segment, t);
        Vec3 velocity;
        path.CalcSurfaceVelocity(segment, t, velocity);
    }
    return 0;
}
