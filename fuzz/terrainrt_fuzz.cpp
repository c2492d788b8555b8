// The run-time ground from any bytes: the load reads only bytes that are present, whatever the
// sizes, counts and names claim, and a ground that loads answers heights, normals, layers,
// opacities and rays anywhere on and around its grid, and from its corners near the float range.
#include "engine/math/intvec3.h"
#include "farground.h"
#include "groundray.h"
#include "io/binaryreader.h"
#include "level_records.h"
#include "terrain/terrainrt.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

using namespace GAME;

namespace
{

// A hit lies on the grid, and the queries read only the grid's own samples and cells.
void Probe(TerrainRT& terrain)
{
    const float w = float(terrain.GetNumXSamples());
    const float h = float(terrain.GetNumYSamples());
    for (const float x : {-1.0f, 0.0f, 0.5f * w, w - 1.0f, w + 3.0f})
    {
        for (const float z : {-2.0f, 0.0f, 0.5f * h, h - 1.0f, h + 1.0f})
        {
            terrain.GetHeightInterpolated(x, z);
            terrain.GetNormalInterpolated(x, z);
            terrain.IsInvisible(int(x), int(z));
            fuzz::RayLandsOnGrid(terrain, x, z, Vec3(0.1f, -1.0f, 0.2f));
        }
    }
    // Far off the grid, and nowhere at all.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float x : {1e9f, -1e9f, nan})
    {
        terrain.GetNormalInterpolated(x, 0.5f * h);
        terrain.GetNormalInterpolated(0.5f * w, x);
        terrain.GetHeightInterpolated(x, x);
        terrain.GetLayerOpacityInterpolated(1, x, 0.5f * h);
    }
    mem::vector<unsigned> layers;
    terrain.GetLayersInBox(layers, ABBox(Vec3(0.5f * w, 0, 0.5f * h), Vec3(0.5f * w + 1, 1, 0.5f * h + 1)));
    const unsigned lastX = terrain.GetNumXSamples() > 1 ? terrain.GetNumXSamples() - 2 : 0;
    const unsigned lastZ = terrain.GetNumYSamples() > 1 ? terrain.GetNumYSamples() - 2 : 0;
    for (unsigned layer : layers)
    {
        if (layer >= terrain.GetNumTextureLayers())
        {
            abort();
        }
        terrain.GetLayerOpacity(layer, lastX, lastZ);
    }
    mem::vector<GeometryBus::SimpleFace> faces;
    terrain.GeometryBusStop(ABBox(Vec3(1, 0, 1), Vec3(2, 1e4f, 2)), faces, IntVec3(0, 0, 0));
    fuzz::FarQueriesAnswerFromTheCorners(terrain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    ObjectManager* manager = fuzz::LevelObjects();
    {
        TerrainRT terrain(nullptr);
        BinaryReader reader(data, uint32_t(size));
        if (terrain.Load(reader, 0))
        {
            if (reader.GetOffset() > size)
            {
                abort();
            }
            Probe(terrain);
        }
    }
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    return 0;
}
