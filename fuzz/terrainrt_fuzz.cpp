// The run-time ground from any bytes: the load reads only bytes that are present, whatever the
// sizes, counts and names claim, and a ground that loads answers heights, layers, opacities and
// rays anywhere on and around its grid.
#include "engine/math/intvec3.h"
#include "engine/math/ray.h"
#include "io/binaryreader.h"
#include "io/databasearchive.h"
#include "lib/databasewriter.h"
#include "objects/objectmanager.h"
#include "terrain/terrainrt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

using namespace GAME;

namespace
{

// The seeds' layers name these records; others make no type.
ObjectManager* TerrainObjects()
{
    static DatabaseArchive archive;
    static ObjectManager* manager = []
    {
        DatabaseWriter writer;
        writer.AddTextRecord("records/terrain/grass.dbr", "Class,TerrainType,surfaceType,Grass,");
        writer.AddTextRecord("records/terrain/stone.dbr", "Class,TerrainType,surfaceType,Stone,");
        writer.AddTextRecord("records/terrain/object.dbr", "Class,Object,");
        static const std::string image = writer.Build();
        archive.Load(image.data(), image.size(), "fuzz.arz");
        ObjectManager* made = ObjectManager::Get();
        made->GetTableDepot().SetDatabaseArchive(&archive);
        return made;
    }();
    return manager;
}

void Probe(TerrainRT& terrain)
{
    const float w = float(terrain.GetNumXSamples());
    const float h = float(terrain.GetNumYSamples());
    float sum = 0.0f;
    for (const float x : {-1.0f, 0.0f, 0.5f * w, w - 1.0f, w + 3.0f})
    {
        for (const float z : {-2.0f, 0.0f, 0.5f * h, h - 1.0f, h + 1.0f})
        {
            sum += terrain.GetHeightInterpolated(x, z);
            Intersection hit;
            terrain.GetIntersection(Ray(Vec3(x, 1e4f, z), Vec3(0.1f, -1.0f, 0.2f)), hit, kNoPhysicsSurface,
                                    std::numeric_limits<float>::infinity());
            sum += float(hit.surface);
            sum += terrain.IsInvisible(int(x), int(z)) ? 1.0f : 0.0f;
        }
    }
    mem::vector<unsigned> layers;
    terrain.GetLayersInBox(layers, ABBox(Vec3(0.5f * w, 0, 0.5f * h), Vec3(0.5f * w + 1, 1, 0.5f * h + 1)));
    const unsigned lastX = terrain.GetNumXSamples() > 1 ? terrain.GetNumXSamples() - 2 : 0;
    const unsigned lastZ = terrain.GetNumYSamples() > 1 ? terrain.GetNumYSamples() - 2 : 0;
    for (unsigned layer : layers)
    {
        sum += float(terrain.GetLayerOpacity(layer, lastX, lastZ));
    }
    mem::vector<GeometryBus::SimpleFace> faces;
    terrain.GeometryBusStop(ABBox(Vec3(1, 0, 1), Vec3(2, 1e4f, 2)), faces, IntVec3(0, 0, 0));
    // Kept, so that the probes are not optimised away.
    static volatile float sink;
    sink = sum + float(faces.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    ObjectManager* manager = TerrainObjects();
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
