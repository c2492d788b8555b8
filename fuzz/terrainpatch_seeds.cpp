// Seeds for terrain patch records as patches write them: empty, painted and unpainted layers
// over a few grid sizes, one cut short, and a painted one followed by the sizes its geometry is
// asked for.
#include "engine/engine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "seedfile.h"
#include "terrain/terrainpatch.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace
{

using namespace GAME;

std::vector<uint8_t> Saved(const TerrainPatch& patch)
{
    BinaryWriter writer;
    patch.Write(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// A patch of w x d samples and `layers` layers (read as blank in the editor), with every
// `painted`-th layer given a diagonal stroke.
std::vector<uint8_t> Patch(uint32_t w, uint32_t d, uint32_t layers, uint32_t painted)
{
    BinaryWriter blank;
    for (uint32_t word : {2u, w, d, layers})
    {
        blank.WriteUInt32(word);
    }
    for (uint32_t i = 0; i < layers; ++i)
    {
        blank.WriteUInt32(0);
    }
    TerrainPatch patch(nullptr, 0.7f);
    BinaryReader reader(blank.GetBuffer(), blank.GetLength());
    patch.Read(reader);
    for (uint32_t i = 0; painted > 0 && i < layers; i += painted)
    {
        for (uint32_t k = 0; k < w && k < d; ++k)
        {
            const unsigned char value = uint8_t(40 + 50 * k);
            patch.SetOpacity(int(i), int(k), int(k), int(k) + 1, int(k) + 1, &value);
        }
    }
    return Saved(patch);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    Engine engine;
    gEngine = &engine;
    engine.SetEditorMode(true);
    const std::vector<std::vector<uint8_t>> seeds = {
        Patch(0, 0, 0, 0), Patch(0, 0, 2, 0), Patch(4, 4, 1, 1), Patch(5, 6, 3, 2), Patch(9, 2, 4, 0),
    };
    int index = 0;
    for (const std::vector<uint8_t>& seed : seeds)
    {
        GAME::fuzz::SaveSeed(dir / ("patch_" + std::to_string(index++)), seed);
    }
    std::vector<uint8_t> cut = seeds[3];
    cut.resize(cut.size() - 5);
    GAME::fuzz::SaveSeed(dir / "patch_cut", cut);
    // The painted patch followed by the size its geometry is made for: a small floor, one
    // wrapping 32 bits, one past the largest grid, and sizes that are no sizes.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float sizes[][2] = {
        {2.2f, 3.0f}, {32768.0f, 32768.5f}, {513.0f, 512.0f}, {nan, 1.0f}, {-3.0f, 2.0f}};
    for (const auto& size : sizes)
    {
        std::vector<uint8_t> sized = seeds[3];
        const auto* bytes = reinterpret_cast<const uint8_t*>(size);
        sized.insert(sized.end(), bytes, bytes + sizeof size);
        GAME::fuzz::SaveSeed(dir / ("patch_sized_" + std::to_string(index++)), sized);
    }
    gEngine = nullptr;
    return 0;
}
