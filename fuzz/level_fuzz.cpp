// Level images from any bytes: the load reads only bytes that are present, whatever the chunk
// lengths, counts and names claim; every entity it places is found by a box gather; what loaded
// saves and loads back with the same kind of ground, a grid with its size, tile set and every
// lattice value, feature and variation, the same stored box and every entity the editor saves, by
// record and coordinates; and every entity it makes can be removed and destroyed.
#include "io/binarywriter.h"
#include "level_records.h"
#include "terrain/terrainbase.h"
#include "world/gridregion.h"
#include "world/level.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

enum class Ground
{
    kNone,
    kEditorTerrain,
    kRunTimeTerrain,
    kGrid,
    kRandomGrid,
};

Ground GroundOf(const Level& level)
{
    if (level.GetTerrain() != nullptr)
    {
        return level.GetEditableTerrain() != nullptr ? Ground::kEditorTerrain : Ground::kRunTimeTerrain;
    }
    if (const auto* grid = DynamicCast<const GridRegion>(level.GetGrid()))
    {
        return grid->IsRandom() ? Ground::kRandomGrid : Ground::kGrid;
    }
    return Ground::kNone;
}

// The ground a saved level comes back with: its own, but an editor terrain saved in its run-time
// form comes back as a run-time terrain.
Ground SavedGround(Ground ground, bool runTimeForm)
{
    if (ground == Ground::kEditorTerrain && runTimeForm)
    {
        return Ground::kRunTimeTerrain;
    }
    return ground;
}

// A grid's own block: a plain grid's size, tile set and cells, a random grid's size and tile set.
std::string GridBlock(const GridBase* grid)
{
    BinaryWriter writer;
    grid->Save(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

bool SavedByEditor(const Entity& entity)
{
    return entity.IsSavedByEditor();
}

bool SameBox(const ABBox& a, const ABBox& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    ObjectManager* manager = fuzz::LevelObjects();
    // The last byte picks the two load flags, so that both filters are reached, and the form the
    // terrain is saved in.
    const uint8_t flags = size > 0 ? data[size - 1] : 0;
    const bool runTimeForm = (flags & 4) != 0;
    BinaryWriter saved(1024);
    Ground expected = Ground::kNone;
    std::string grid;
    std::vector<fuzz::KeptEntity> entities;
    ABBox box;
    bool wrote = false;
    {
        Level level(nullptr);
        if (level.Load(data, int(size), (flags & 1) != 0, (flags & 2) != 0))
        {
            fuzz::RequireGathered(level);
            level.GetBoundingBox();
            expected = SavedGround(GroundOf(level), runTimeForm);
            wrote = level.Save(saved, runTimeForm);
            if (expected == Ground::kGrid || expected == Ground::kRandomGrid)
            {
                grid = GridBlock(level.GetGrid());
            }
            entities = fuzz::KeptEntities(level, SavedByEditor);
            box = level.GetStaticBoundingBox();
        }
        level.Unload(false);
    }
    fuzz::DestroyAllObjects(manager);
    // The check a save over a file it did not read makes of that file reads these bytes too.
    std::string lost;
    Level::WouldLoseHeld(data, size, saved.GetBuffer(), saved.GetLength(), lost);
    if (wrote)
    {
        // A level written over its own image loses nothing.
        if (Level::WouldLoseHeld(saved.GetBuffer(), saved.GetLength(), saved.GetBuffer(), saved.GetLength(),
                                 lost))
        {
            std::abort();
        }
        // Read back as a game reads it: nothing is skipped.
        Level reloaded(nullptr);
        if (!reloaded.Load(saved.GetBuffer(), int(saved.GetLength()), false, true) ||
            GroundOf(reloaded) != expected || (!grid.empty() && GridBlock(reloaded.GetGrid()) != grid) ||
            fuzz::KeptEntities(reloaded, SavedByEditor) != entities ||
            !SameBox(reloaded.GetStaticBoundingBox(), box))
        {
            std::abort();
        }
        fuzz::RequireGathered(reloaded);
        reloaded.Unload(false);
        fuzz::DestroyAllObjects(manager);
    }
    return 0;
}
