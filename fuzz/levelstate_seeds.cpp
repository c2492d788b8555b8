// Seeds for level state: the state the level's own writer saves, for none, some and many
// entities that keep theirs, with and without unique ids, across the world to its bound, and some
// near the float range.
#include "engine/math/coords.h"
#include "engine/math/vec2.h"
#include "io/binarywriter.h"
#include "level_records.h"
#include "objects/entity.h"
#include "seedfile.h"
#include "world/level.h"
#include "world/region.h"

#include <filesystem>
#include <fstream>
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
        for (int i = 0; i < seed * 2; ++i)
        {
            auto* entity = manager->CreateObjectFromFile<Entity>(fuzz::EntityRecord(i));
            if (entity == nullptr)
            {
                continue;
            }
            entity->SetSaveState(true);
            if (i % 3 == 0)
            {
                entity->GetUniqueID();
            }
            level.AddEntity(entity,
                            Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(float(i), 1, 0)));
        }
        BinaryWriter writer;
        if (!level.SaveState(&writer))
        {
            return 1;
        }
        fuzz::SaveSeed(dir / ("state_" + std::to_string(seed)), writer.GetBuffer(),
                       size_t(writer.GetLength()));
        level.Unload(false);
        fuzz::DestroyAllObjects(manager);
    }
    // Entities that keep their state across the world, to its bound; and the same with two of
    // them near the float range (the level refuses to place or save them, so markers stand in
    // and are replaced).
    constexpr float kMarker = 7001.0f;
    for (const bool far : {false, true})
    {
        Level level(nullptr);
        level.NewSpace(Vec2(32.0f, 32.0f));
        const float bound = Region::kMaxCoordinate;
        int placed = 0;
        for (const float x : {1.0f, kMarker, 34000.0f, -kMarker, bound, -bound, 2.0f})
        {
            auto* entity = manager->CreateObjectFromFile<Entity>(fuzz::EntityRecord(placed++));
            if (entity != nullptr)
            {
                entity->SetSaveState(true);
                level.AddEntity(entity, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(x, 1, x)));
            }
        }
        BinaryWriter writer;
        if (!level.SaveState(&writer))
        {
            return 1;
        }
        std::string state(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
        if (far)
        {
            fuzz::ReplaceFloat(state, kMarker, 3e38f);
            fuzz::ReplaceFloat(state, -kMarker, -3e38f);
        }
        fuzz::SaveSeed(dir / (far ? "state_far" : "state_bound"), state);
        level.Unload(false);
        fuzz::DestroyAllObjects(manager);
    }
    return 0;
}
