// Seeds for a level's water data: waters saved by the engine holding every kind of object (types
// shared and single, layers, paths, wave sets), an empty one, a version-1 form without wave sets
// and one cut short.
#include "headlessengine.h"
#include "io/binarywriter.h"
#include "seedfile.h"
#include "terrain/water.h"
#include "terrain/waterlayer.h"
#include "terrain/waterpath.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"
#include "terrain/waterwaveset.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace GAME;

ControlPoint Point(float x, float z, float width)
{
    ControlPoint point;
    point.position = Vec2(x, z);
    point.tangent = Vec2(3.0f, 1.0f);
    point.side = Vec2(-0.316f, 0.949f);
    point.width = width;
    return point;
}

std::vector<uint8_t> Saved(Water& water)
{
    BinaryWriter writer;
    water.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// Two lakes of one type, a pond of another, rivers of both, two shores of wave sets.
std::vector<uint8_t> Everything()
{
    Water water(nullptr);
    water.Initialize(90, 90, nullptr, nullptr);
    water.AddWaterLayer("Lakes/Clear", 2.0f)->EditorUpdateArea(Vec3(30.0f, 0.0f, 30.0f), 12.0f, true);
    water.AddWaterLayer("Lakes/Clear", 4.0f)->EditorUpdateArea(Vec3(60.0f, 0.0f, 60.0f), 6.0f, true);
    water.AddWaterLayer("Ponds/Green", 1.0f)->EditorUpdateArea(Vec3(10.0f, 0.0f, 80.0f), 4.0f, true);
    WaterWaveSet* shore = water.AddWaveSet(2.0f, Point(10.0f, 10.0f, 3.0f));
    shore->AddControlPoint(Point(25.0f, 14.0f, 4.0f));
    shore->AddControlPoint(Point(40.0f, 12.0f, 2.0f));
    WaterWaveSet* narrow = water.AddWaveSet(4.0f, Point(50.0f, 50.0f, 1.0f));
    narrow->GetWaveParams()->waveSpacing = 3.0f;
    narrow->AddControlPoint(Point(70.0f, 55.0f, 1.0f));
    WaterPath* river = water.AddWaterPath("Ponds/Green", 3.0f, Point(5.0f, 40.0f, 4.0f));
    river->AddControlPoint(Point(30.0f, 45.0f, 5.0f));
    river->AddControlPoint(Point(60.0f, 40.0f, 3.0f));
    water.AddWaterPath("Lakes/Clear", 2.0f, Point(80.0f, 80.0f, 2.0f))
        ->AddControlPoint(Point(85.0f, 70.0f, 2.0f));
    return Saved(water);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    std::vector<std::vector<uint8_t>> seeds;
    {
        fuzz::HeadlessEngine headless("waterdata-seeds");
        headless.engine.SetEditorMode(true);
        WaterType* clear = WaterTypeManager::Get().CreateWaterType("Lakes/Clear");
        WaterType* green = WaterTypeManager::Get().CreateWaterType("Ponds/Green");
        seeds.push_back(Everything());
        {
            Water empty(nullptr);
            empty.Initialize(90, 90, nullptr, nullptr);
            seeds.push_back(Saved(empty));
        }
        WaterTypeManager::Get().ReleaseWaterType(clear);
        WaterTypeManager::Get().ReleaseWaterType(green);
        WaterTypeManager::Destroy();
    }
    // Version 1: no wave-set count and no wave-set records (the empty water has none).
    std::vector<uint8_t> first = seeds[1];
    const uint32_t one = 1;
    std::memcpy(first.data() + 4, &one, 4);
    first.erase(first.begin() + 20, first.begin() + 24);
    seeds.push_back(first);
    std::vector<uint8_t> cut = seeds[0];
    cut.resize(cut.size() * 2 / 3);
    seeds.push_back(cut);

    int index = 0;
    for (const std::vector<uint8_t>& seed : seeds)
    {
        GAME::fuzz::SaveSeed(dir / ("waterdata_" + std::to_string(index++)), seed);
    }
    return 0;
}
