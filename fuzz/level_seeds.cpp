// Seeds for level images: levels saved by the level's own writer, empty, with entities and actors
// (at the world's bound, and some near the float range) and navigation data, with painted sector
// layers, on a terrain in either form and on a grid ground, and with chunks the reader passes over.
#include "engine/math/coords.h"
#include "engine/math/vec2.h"
#include "io/binarywriter.h"
#include "level_records.h"
#include "objects/entity.h"
#include "seedfile.h"
#include "terrain/terrain.h"
#include "world/gridregion.h"
#include "world/level.h"
#include "world/region.h"

#include <filesystem>
#include <string>

using namespace GAME;

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    ObjectManager* manager = fuzz::LevelObjects();
    for (int seed = 0; seed < 4; ++seed)
    {
        Level level(nullptr);
        level.NewSpace(Vec2(32.0f, 32.0f));
        for (int i = 0; i < seed * 3; ++i)
        {
            auto* entity = manager->CreateObjectFromFile<Entity>(fuzz::EntityRecord(i));
            if (entity != nullptr)
            {
                level.AddEntity(entity,
                                Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(float(i), 0, 2)));
            }
        }
        if (seed >= 2)
        {
            const char navigation[] = "PTHD navigation blob";
            level.SetNavigationData(navigation, sizeof navigation);
            level.GetSectorLayers().Initialize(seed, seed + 1);
        }
        const std::string path = (dir / ("level_" + std::to_string(seed))).string();
        if (!level.Save(path.c_str(), false))
        {
            return 1;
        }
        level.Unload(false);
        fuzz::DestroyAllObjects(manager);
    }
    // Entities across a region as wide as the world holds, to the bound on both sides; and the
    // same with two of them moved near the float range, as a damaged file or a hostile one
    // places them (the level's writer refuses them, so markers stand in and are replaced).
    constexpr float kMarker = 7001.0f;
    for (const bool far : {false, true})
    {
        Level level(nullptr);
        level.NewSpace(Vec2(32.0f, 32.0f));
        const float bound = Region::kMaxCoordinate;
        int placed = 0;
        for (const float x : {1.0f, kMarker, 36000.0f, -kMarker, bound, -bound, 2.0f})
        {
            auto* entity = manager->CreateObjectFromFile<Entity>(fuzz::EntityRecord(placed++));
            if (entity != nullptr)
            {
                level.AddEntity(entity, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(x, 0, x)));
            }
        }
        BinaryWriter writer(1024);
        if (!level.Save(writer, false))
        {
            return 1;
        }
        std::string image(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
        if (far)
        {
            fuzz::ReplaceFloat(image, kMarker, 3e38f);
            fuzz::ReplaceFloat(image, -kMarker, -3e38f);
        }
        fuzz::SaveSeed(dir / (far ? "level_far" : "level_bound"), image);
        level.Unload(false);
        fuzz::DestroyAllObjects(manager);
    }
    // Terrain grounds, in the editor form and in the run-time form.
    for (const bool runTime : {false, true})
    {
        Level level(nullptr);
        level.NewTerrain(8, 4);
        Terrain* terrain = level.GetEditableTerrain();
        for (unsigned z = 0; z < terrain->GetNumYSamples(); ++z)
        {
            for (unsigned x = 0; x < terrain->GetNumXSamples(); ++x)
            {
                terrain->SetHeight(x, z, float(x + 2 * z) * 0.5f);
            }
        }
        const std::string path = (dir / (runTime ? "level_terrain_runtime" : "level_terrain")).string();
        if (!level.Save(path.c_str(), runTime))
        {
            return 1;
        }
        level.Unload(false);
        fuzz::DestroyAllObjects(manager);
    }
    // What the reader passes over and a save writes back: a chunk of an identifier it does not
    // know, a second navigation chunk and a ground of a kind it does not know.
    {
        Level level(nullptr);
        level.NewSpace(Vec2(16.0f, 16.0f));
        const char navigation[] = "PTHD navigation blob";
        level.SetNavigationData(navigation, sizeof navigation);
        BinaryWriter writer(1024);
        if (!level.Save(writer, false))
        {
            return 1;
        }
        const std::string other = "another tool's bytes";
        writer.BeginChunk(99);
        writer.WriteBytes(other.data(), int(other.size()));
        writer.EndChunk();
        writer.BeginChunk(28);
        writer.WriteBytes(navigation, int(sizeof navigation));
        writer.EndChunk();
        writer.BeginChunk(6);
        writer.WriteUInt32(7);
        writer.WriteBytes(other.data(), int(other.size()));
        writer.EndChunk();
        fuzz::SaveSeed(dir / "level_passed_over",
                       std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength()));
        level.Unload(false);
        fuzz::DestroyAllObjects(manager);
    }
    // A grid ground with walls and a floor of the records' tile set.
    Level level(nullptr);
    level.NewGrid(3, 2, 2, kGridTypeRegion);
    auto* grid = static_cast<GridRegion*>(level.GetGrid());
    grid->SetSystem(fuzz::kGridSystemRecord);
    grid->SetLatticeValue(2, 1, 2, 1);
    grid->SetLatticeValue(2, 1, 1, 1);
    grid->SetCellFloor(1, 1, 0, 1);
    const std::string path = (dir / "level_grid").string();
    const bool saved = level.Save(path.c_str(), false);
    level.Unload(false);
    fuzz::DestroyAllObjects(manager);
    return saved ? 0 : 1;
}
