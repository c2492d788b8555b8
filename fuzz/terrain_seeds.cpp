// Seeds for the editable ground's editor form, written by the ground itself: the one-sample
// ground, a bare ramp, and a painted ground of two layers with impassable and invisible spots.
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
    }
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    return 0;
}
