// Seeds for the run-time ground, written with the tools' writer: the one-sample ground, a
// ramp without layers, a ground of two layers with holes, one of nine layers (two mask bytes a
// sample) naming a record of another class and a missing one, a short last block, and grounds
// of the longest side the form holds and one longer.
#include "level_records.h"
#include "lib/terrainrtwriter.h"
#include "seedfile.h"

#include <string>
#include <vector>

using namespace GAME;

namespace
{

void Save(const std::filesystem::path& file, const TerrainRTWriter& writer)
{
    const std::string bytes = writer.Bytes();
    ::fuzz::SaveSeed(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    Save(dir / "single", TerrainRTWriter(1, 1));

    TerrainRTWriter ramp(5, 3);
    for (uint32_t z = 0; z < 3; ++z)
    {
        for (uint32_t x = 0; x < 5; ++x)
        {
            ramp.SetHeight(x, z, float(x) * 0.5f - float(z));
        }
    }
    Save(dir / "ramp", ramp);

    TerrainRTWriter layered(9, 9);
    layered.AddLayer(GAME::fuzz::kTerrainTypeRecords[0]);
    layered.AddLayer(GAME::fuzz::kTerrainTypeRecords[1], 128);
    for (uint32_t z = 0; z < 9; ++z)
    {
        for (uint32_t x = 0; x < 9; ++x)
        {
            layered.SetCoverage(0, x, z, true);
            layered.SetCoverage(1, x, z, (x + z) % 3 == 0);
            layered.SetHeight(x, z, float((x * 7 + z * 3) % 5));
        }
    }
    layered.SetVisible(4, 4, false);
    layered.SetOpacity(1, 2, 2, 255);
    Save(dir / "layered", layered);

    TerrainRTWriter many(3, 5);
    for (uint32_t k = 0; k < 9; ++k)
    {
        many.AddLayer(k == 3   ? GAME::fuzz::kLevelRecords[2]
                      : k == 5 ? "records/fuzz/none.dbr"
                               : GAME::fuzz::kTerrainTypeRecords[0],
                      uint8_t(k * 20));
        many.SetCoverage(k, k % 3, k % 5, true);
    }
    Save(dir / "ninelayers", many);

    TerrainRTWriter wide(17, 2);
    wide.AddLayer(GAME::fuzz::kTerrainTypeRecords[1]);
    wide.SetCoverage(0, 16, 1, true);
    Save(dir / "shortblocks", wide);

    // The longest side the form holds, along each axis, with a rise at the far end; and one
    // sample longer, refused.
    TerrainRTWriter longest(16385, 1);
    longest.SetHeight(16384, 0, 3.0f);
    Save(dir / "longestrow", longest);
    TerrainRTWriter deepest(1, 16385);
    deepest.SetHeight(0, 16384, -3.0f);
    Save(dir / "longestcolumn", deepest);
    Save(dir / "pastlongest", TerrainRTWriter(16386, 1));
    return 0;
}
