/*
 * Builds a small level on hilly ground once, then loads it from disk and stands its actors on that
 * ground. The first run shapes an editable ground from a height formula, turns it into run-time
 * bytes and appends them to the image of a level with its actors. After that the file is loaded
 * into a fresh region, and each actor is moved to the ground height under it. The record database
 * has to be open first, because the layers and actors are made from its records.
 */
#include "demoterrain.h"

#include "demodatabase.h"
#include "demofiles.h"

#include "engine/engine.h"
#include "engine/intersection.h"
#include "engine/math/abbox.h"
#include "engine/math/ray.h"
#include "engine/worldcoords.h"
#include "io/binarywriter.h"
#include "lib/terrainrtwriter.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "render/renderdevice.h"
#include "terrain/terrain.h"
#include "terrain/terrainbase.h"
#include "terrain/terraintype.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace
{

const DemoRecord kTerrainRecords[] = {
    {"records/terrain/grass.dbr", "Class,TerrainType,surfaceType,Grass,minimapGreen,160,\n"},
    {"records/terrain/stone.dbr", "Class,TerrainType,surfaceType,Stone,minimapRed,128,\n"},
    {"records/terrain/wanderer.dbr", "Class,Entity,\n"},
};

constexpr const char* kLevelName = "terrain/hills.lvl";
// Samples are the corners of cells, so 33 a side make 32 cells; New takes the cell count, and half
// a side is 16.
constexpr uint32_t kTerrainSamples = 33;
// Where the actors stand, region-local.
const GAME::Vec3 kActorSpots[] = {{4.5f, 0.0f, 6.0f}, {16.0f, 0.0f, 16.0f}, {27.25f, 0.0f, 9.5f}};

// The sine and cosine take radians, and the last term tilts the ground up towards the far corner.
// Sample (0, 0) gives 1.5 and sample (8, 0) about 3.90.
float HillHeight(uint32_t x, uint32_t z)
{
    return 2.0f * std::sin(float(x) * 0.2f) + 1.5f * std::cos(float(z) * 0.15f) + 0.05f * float(x + z);
}

// Made as a level designer would in the editor: grass everywhere, stone painted where the hills
// rise above 2.5, fully above 3; then written in the run-time form shipped levels carry.
std::string HillsGround()
{
    GAME::Terrain ground(nullptr);
    ground.New(kTerrainSamples - 1, kTerrainSamples - 1);
    // The order of these calls fixes the indices: grass is layer 0 and stone layer 1, the one
    // painted below. The empty string returned on failure stops the caller from writing the level.
    if (!ground.AddLayer("records/terrain/grass.dbr") || !ground.AddLayer("records/terrain/stone.dbr"))
    {
        std::fprintf(stderr, "demo: the ground's terrain types cannot be made\n");
        return {};
    }
    for (uint32_t z = 0; z < kTerrainSamples; ++z)
    {
        for (uint32_t x = 0; x < kTerrainSamples; ++x)
        {
            const float height = HillHeight(x, z);
            ground.SetHeight(x, z, height);
            // Opacity is set per cell, so the last row and column of samples get a height only.
            if (x + 1 < kTerrainSamples && z + 1 < kTerrainSamples)
            {
                // A height of 2.5 gives 0, 2.75 gives 0.5 and is stored as 127, and 3 or more
                // gives 255. The clamp keeps the value in the range of a byte.
                const float share = std::fmin(std::fmax((height - 2.5f) * 2.0f, 0.0f), 1.0f);
                ground.SetLayerOpacity(1, x, z, uint8_t(share * 255.0f));
            }
        }
    }
    // Follows the last edit and precedes the save, so that the saved form is taken from the
    // finished ground.
    ground.ProcessDirtyRects();
    GAME::BinaryWriter writer;
    ground.SaveRunTimeFormat(writer);
    std::printf("demo: shaped a %u x %u editable ground with %u layers (%s under %s); its run-time form "
                "takes %u bytes\n",
                ground.GetNumXSamples(), ground.GetNumYSamples(), ground.GetNumTextureLayers(),
                ground.GetLayerTerrainType(0)->GetObjectName(),
                ground.GetLayerTerrainType(1)->GetObjectName(), writer.GetLength());
    const GAME::RenderVertexBuffer* map = ground.GetMapVertexBuffer();
    std::printf(
        "demo: the editable ground keeps %u map vertices and %s opacity textures on the render device\n",
        map != nullptr ? map->GetSize() / unsigned(sizeof(GAME::TerrainBase::MapVertex)) : 0u,
        ground.GetLayerOpacityTexture(0) != nullptr && ground.GetLayerOpacityTexture(1) != nullptr
            ? "both"
            : "not all");
    // The length is passed because the bytes are binary and may hold zeros.
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

bool WriteHillsLevel(const std::string& dataDir)
{
    if (!MakeDemoFolder(dataDir + "/terrain"))
    {
        return false;
    }
    const float half = float(kTerrainSamples - 1) * 0.5f;
    GAME::Region space(GAME::ABBox(GAME::Vec3(half, 8.0f, half), GAME::Vec3(half, 8.0f, half)));
    GAME::Level* level = space.GetLevelPtr();
    for (const GAME::Vec3& spot : kActorSpots)
    {
        if (GAME::Entity* actor = GAME::ObjectManager::Get()->CreateObjectFromFile<GAME::Entity>(
                "records/terrain/wanderer.dbr"))
        {
            // The axes are unrotated and the height is 0 for now; RestActors sets the real height
            // after loading.
            level->AddEntity(
                actor, GAME::Coords(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1), spot));
        }
    }
    std::string image = DemoLevelImage(*level, dataDir + "/terrain/scratch.lvl");
    // The actors were needed for the image alone, and they go before the result is checked so that
    // a failed image takes the same path.
    level->DestroyAllEntities(-1);
    if (image.empty())
    {
        std::fprintf(stderr, "demo: cannot write the level image of %s\n", kLevelName);
        return false;
    }
    // The level writer stores no run-time ground; its chunk follows the level's own.
    const std::string ground = HillsGround();
    if (ground.empty())
    {
        return false;
    }
    image += GAME::TerrainRTGroundChunk(ground);
    std::ofstream out(dataDir + "/" + kLevelName, std::ios::binary);
    out << image;
    if (!out)
    {
        std::fprintf(stderr, "demo: cannot write %s/%s\n", dataDir.c_str(), kLevelName);
        return false;
    }
    std::printf("demo: built %s on the %u x %u ground's run-time form\n", kLevelName, kTerrainSamples,
                kTerrainSamples);
    return true;
}

// Rests each actor on the ground under it and prints where it stands.
void RestActors(GAME::Level& level, const GAME::TerrainBase& ground)
{
    mem::vector<GAME::Entity*> actors;
    level.GetEntities(actors, GAME::kEntityListAll);
    for (GAME::Entity* actor : actors)
    {
        // Only the height changes below: x and z stay as they were loaded.
        GAME::Coords coords = actor->GetCoords().GetRegionCoords();
        const float height = ground.GetHeightInterpolated(coords.origin.x, coords.origin.z);
        coords.origin.y = height;
        level.MoveEntity(actor, coords);
        GAME::Intersection hit;
        // The ray starts 50 above the height just found and points straight down, so its hit can
        // be compared with the interpolated height. The surface printed comes from this hit.
        ground.GetIntersection(GAME::Ray(coords.origin + GAME::Vec3(0.0f, 50.0f, 0.0f), GAME::Vec3(0, -1, 0)),
                               hit, GAME::kNoPhysicsSurface, std::numeric_limits<float>::infinity());
        std::printf(
            "demo: actor at (%.2f, %.2f) rests on the ground at height %.3f, surface %d (ray hit at %.3f)\n",
            coords.origin.x, coords.origin.z, actor->GetCoords().GetRegionCoords().origin.y, int(hit.surface),
            hit.point.y);
    }
}

} // namespace

bool RunDemoTerrain(const std::string& dataDir)
{
    // Declared first so that it outlives the region and the destruction of pending objects at the
    // end.
    DemoSceneDatabase database;
    if (!database.Open(dataDir + "/terrain/terrain.arz", kTerrainRecords))
    {
        return false;
    }
    if (!DemoFileExists(dataDir + "/" + kLevelName) && !WriteHillsLevel(dataDir))
    {
        return false;
    }
    bool ran = false;
    {
        // The region lives in this inner block and is gone before the pending objects are
        // destroyed. Its box is the same as the one the level was written with.
        const float half = float(kTerrainSamples - 1) * 0.5f;
        GAME::Region region(GAME::ABBox(GAME::Vec3(half, 8.0f, half), GAME::Vec3(half, 8.0f, half)));
        GAME::Level* level = region.GetLevelPtr();
        const GAME::TerrainBase* ground =
            level->Load(kLevelName, true, false) ? level->GetTerrain() : nullptr;
        if (ground == nullptr)
        {
            std::fprintf(stderr, "demo: %s did not load with its ground\n", kLevelName);
        }
        else
        {
            std::printf(
                "demo: level %s stands on a %u x %u run-time ground of %u x %u blocks and %u layers\n",
                kLevelName, ground->GetNumXSamples(), ground->GetNumYSamples(), ground->NumXBlocks(),
                ground->NumYBlocks(), ground->GetNumTextureLayers());
            RestActors(*level, *ground);
            ran = true;
        }
        level->DestroyAllEntities(-1);
    }
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
    return ran;
}
