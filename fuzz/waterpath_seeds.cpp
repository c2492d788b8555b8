// Seeds for river records: rivers as the engine saves them, of one, two and many points, and one
// cut short.
#include "io/binarywriter.h"
#include "seedfile.h"
#include "terrain/waterpath.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace GAME;

// A river of `count` points winding east at height 2.
std::vector<uint8_t> River(WaterElementSpace& space, unsigned count)
{
    WaterPath path(0, space, nullptr, nullptr);
    ControlPoint point;
    point.tangent = Vec2(4.0f, 0.0f);
    point.side = Vec2(0.0f, 1.0f);
    point.width = 3.0f;
    // The count must be at least 1, since only the first pass initializes the path. Tangent, side
    // and width stay the same for every point.
    for (unsigned i = 0; i < count; ++i)
    {
        // Point 1 lies at x 22, z about 58.4. Z stays between 40 and 60, and seven points end at x
        // 82, inside the 100 x 100 space; a ninth would reach x 106.
        point.position = Vec2(10.0f + 12.0f * float(i), 50.0f + 10.0f * std::sin(float(i)));
        if (i == 0)
        {
            path.Initialize("Rivers/Brown", 2.0f, point);
        }
        else
        {
            path.AddControlPoint(point);
        }
    }
    BinaryWriter writer;
    path.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    // River names this type when it initializes a path, so the type is created first.
    WaterType* type = WaterTypeManager::Get().CreateWaterType("Rivers/Brown");
    WaterElementSpace space(Vec2(50.0f, 50.0f), Vec2(50.0f, 50.0f));
    const std::vector<std::vector<uint8_t>> seeds = {River(space, 1), River(space, 2), River(space, 7)};
    int index = 0;
    for (const std::vector<uint8_t>& seed : seeds)
    {
        GAME::fuzz::SaveSeed(dir / ("waterpath_" + std::to_string(index++)), seed);
    }
    // The longest river is the one cut, as a copy because the seeds are const; it is saved as
    // number 3, after the three whole ones.
    std::vector<uint8_t> cut = seeds[2];
    cut.resize(cut.size() / 2);
    GAME::fuzz::SaveSeed(dir / ("waterpath_" + std::to_string(index)), cut);
    WaterTypeManager::Get().ReleaseWaterType(type);
    WaterTypeManager::Destroy();
    return 0;
}
