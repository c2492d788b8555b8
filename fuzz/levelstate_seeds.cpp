// Seeds for level state: the state the level's own writer saves, for none, some and many
// entities that keep theirs, with and without unique ids, and some near the float range.
#include "engine/math/coords.h"
#include "engine/math/vec2.h"
#include "io/binarywriter.h"
#include "level_records.h"
#include "objects/entity.h"
#include "seedfile.h"
#include "world/level.h"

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
            auto* entity = manager->CreateObjectFromFile<Entity>(fuzz::kLevelRecords[i % 2]);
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
    // Entities that keep their state on both sides near the float range, between two near the
    // origin.
    Level level(nullptr);
    level.NewSpace(Vec2(32.0f, 32.0f));
    for (const float x : {1.0f, 3e38f, -3e38f, 2.0f})
    {
        auto* entity = manager->CreateObjectFromFile<Entity>(fuzz::kLevelRecords[1]);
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
    fuzz::SaveSeed(dir / "state_far", writer.GetBuffer(), size_t(writer.GetLength()));
    level.Unload(false);
    fuzz::DestroyAllObjects(manager);
    return 0;
}
