// A level's water data (chunk 9) from outside bytes, read into a fresh 90 x 90 water on the
// headless device in editor mode; whatever it read is animated for a frame and asked for its
// surface along rays, above points and in frusta, then saved again when it was read whole.
#include "engine/math/frustum.h"
#include "engine/math/ray.h"
#include "headlessengine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "terrain/water.h"
#include "terrain/watertypemanager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace GAME;

namespace
{

// The engine, whose scratch folder goes with it at exit; the water type registry goes first,
// while its types can still give their resources back.
struct Setup : fuzz::HeadlessEngine
{
    Setup() : HeadlessEngine("waterdata-fuzz") { engine.SetEditorMode(true); }
    ~Setup() { WaterTypeManager::Destroy(); }
};

void Query(Water& water)
{
    water.Update(16);
    water.Update(0);
    for (const float x : {5.0f, 30.0f, 45.0f, 89.0f})
    {
        for (const float z : {5.0f, 45.0f, 80.0f})
        {
            Intersection hit;
            if (water.GetIntersection(Ray(Vec3(x, 100.0f, z), Vec3(0.0f, -1.0f, 0.0f)), hit,
                                      static_cast<PhysicsSurface>(100), 1000.0f) &&
                !(hit.distance <= 1000.0f))
            {
                abort();
            }
            Vec3 surface;
            Vec3 velocity;
            const WaterType* type = nullptr;
            water.GetWaterPointInfo(Vec3(x, -100.0f, z), surface, velocity, type);
        }
    }
    // Everything above a floor, and everything east of a wall: overlapping, each piece once.
    Frustum frusta[2];
    frusta[0].AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 100.0f));
    frusta[1].AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), -30.0f));
    mem::vector<WaterElement*> found;
    water.GetBlocksInFrustum(found, frusta, 2);
    water.PreLoadFrustums(frusta, 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Started<Setup>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    fuzz::Started<Setup>();
    {
        Water water(nullptr);
        water.Initialize(90, 90, nullptr, nullptr);
        BinaryReader reader(data, uint32_t(size));
        const bool whole = water.Load(reader);
        // What a refused read left behind is what the level keeps and draws.
        Query(water);
        if (whole)
        {
            BinaryWriter writer;
            water.Save(writer);
        }
    }
    // Each input registers its own types from nothing.
    WaterTypeManager::Destroy();
    return 0;
}
