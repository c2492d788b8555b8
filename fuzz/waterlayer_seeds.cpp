// Seeds for water layer records: layers as the engine saves them, empty, with scattered blocks
// and with every block, and one cut short.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "seedfile.h"
#include "terrain/waterlayer.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace GAME;

// The bytes are copied out of the writer's buffer, so the result outlives the local writer.
std::vector<uint8_t> Saved(const WaterLayer& layer)
{
    BinaryWriter writer;
    layer.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// A layer of 60 x 40 units whose blocks come from a loaded record of the given block indices.
std::vector<uint8_t> Layer(WaterElementSpace& space, const std::vector<uint32_t>& indices)
{
    // This hand-written record is only input: a layer loads it, and the seed is what that layer
    // saves.
    BinaryWriter writer;
    writer.WriteString("Lakes/Clear");
    writer.WriteFloat(3.0f);
    writer.WriteFloat(60.0f);
    writer.WriteFloat(40.0f);
    writer.WriteUInt32(uint32_t(indices.size()));
    for (uint32_t index : indices)
    {
        writer.WriteUInt32(index);
        std::vector<uint8_t> coverage(100, 0);
        // Sets every third byte from the block's index modulo 3, so neighbouring blocks differ.
        // Block 8 starts at 2 and sets 2, 5 and on to 98, 33 bytes; block 0 sets 34.
        for (unsigned i = index % 3; i < 100; i += 3)
        {
            coverage[i] = 255;
        }
        writer.WriteBytes(coverage.data(), 100);
    }
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    WaterLayer layer(0, 7, 5, 9.0f, space, nullptr, nullptr);
    layer.Load(reader, 1);
    return Saved(layer);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    // The records name this type, so it is created before a layer loads one.
    WaterType* type = WaterTypeManager::Get().CreateWaterType("Lakes/Clear");
    WaterElementSpace space(Vec2(30.0f, 20.0f), Vec2(30.0f, 30.0f));
    std::vector<uint32_t> all;
    // The layers are built 7 by 5, so block indices run from 0 to 34.
    for (uint32_t i = 0; i < 35; ++i)
    {
        all.push_back(i);
    }
    const std::vector<std::vector<uint8_t>> seeds = {Layer(space, {}), Layer(space, {0, 8, 34}),
                                                     Layer(space, all)};
    int index = 0;
    for (const std::vector<uint8_t>& seed : seeds)
    {
        GAME::fuzz::SaveSeed(dir / ("waterlayer_" + std::to_string(index++)), seed);
    }
    // Halves a copy of the three-block seed. The loop leaves index at 3, so the cut one gets a
    // name of its own.
    std::vector<uint8_t> cut = seeds[1];
    cut.resize(cut.size() / 2);
    GAME::fuzz::SaveSeed(dir / ("waterlayer_" + std::to_string(index)), cut);
    // The layers were local to Layer and are gone by now; the type goes back before its manager is
    // destroyed.
    WaterTypeManager::Get().ReleaseWaterType(type);
    WaterTypeManager::Destroy();
    return 0;
}
