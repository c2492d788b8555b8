// Seeds for the editable ground's editor form, written by the ground itself: the one-sample
// ground, a bare ramp, a painted ground of two layers with impassable and invisible spots, a
// ground of four blocks with a painted band and a hill, and a row of the longest side the form
// holds.
#include "io/binarywriter.h"
#include "level_records.h"
#include "seedfile.h"
#include "terrain/terrain.h"

#include <string>
#include <vector>

using namespace GAME;

namespace
{

void Save(const std::filesystem::path& file, const Terrain& terrain)
{
    BinaryWriter writer;
    terrain.Save(writer);
    const auto* bytes = writer.GetBuffer();
    ::fuzz::SaveSeed(file, std::vector<uint8_t>(bytes, bytes + writer.GetLength()));
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    ObjectManager* manager = GAME::fuzz::LevelObjects();
    {
        Terrain single(nullptr);
        single.New(0, 0);
        Save(dir / "single", single);

        Terrain ramp(nullptr);
        ramp.New(4, 2);
        for (unsigned z = 0; z < 3; ++z)
        {
            for (unsigned x = 0; x < 5; ++x)
            {
                ramp.SetHeight(x, z, float(x) * 0.5f - float(z));
            }
        }
        Save(dir / "ramp", ramp);

        Terrain painted(nullptr);
        painted.New(8, 8);
        painted.AddLayer(GAME::fuzz::kTerrainTypeRecords[0]);
        painted.AddLayer(GAME::fuzz::kTerrainTypeRecords[1]);
        painted.SetPassable(3, 4, 2);
        painted.SetInvisible(5, 5, true);
        Save(dir / "painted", painted);

        // Two blocks a side, the upper layer painted over a band across them, a hill on one.
        Terrain hills(nullptr);
        hills.New(16, 16);
        hills.AddLayer(GAME::fuzz::kTerrainTypeRecords[0]);
        hills.AddLayer(GAME::fuzz::kTerrainTypeRecords[1]);
        for (unsigned z = 0; z < 16; ++z)
        {
            for (unsigned x = 6; x < 12; ++x)
            {
                hills.SetLayerOpacity(1, x, z, uint8_t(40 * (x - 5)));
            }
        }
        for (unsigned z = 10; z < 15; ++z)
        {
            for (unsigned x = 10; x < 15; ++x)
            {
                hills.SetHeight(x, z, 6.0f);
            }
        }
        hills.ProcessDirtyRects();
        Save(dir / "hills", hills);

        // The longest side the form holds: one row, a layer, a rise at the far end.
        Terrain longest(nullptr);
        longest.New(16384, 0);
        longest.AddLayer(GAME::fuzz::kTerrainTypeRecords[0]);
        longest.SetHeight(16384, 0, 3.0f);
        Save(dir / "longestrow", longest);
    }
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    return 0;
}
