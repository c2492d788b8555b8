// Seeds for the impassable chunk: grids of a few sizes with some cells blocked, as the engine
// writes them, and hand-laid chunks that also carry path and collision buffers (which the
// engine's writer leaves empty).
#include "io/binarywriter.h"
#include "nav/impassabledata.h"
#include "seedfile.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

void Put(std::vector<uint8_t>& out, int32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    }
}

std::vector<uint8_t> Chunk(int width, int depth, int tokenLength, int pathLength)
{
    std::vector<uint8_t> bytes;
    Put(bytes, 116);
    Put(bytes, width);
    Put(bytes, 1);
    Put(bytes, depth);
    Put(bytes, width * depth);
    for (int i = 0; i < width * depth; ++i)
    {
        bytes.push_back(i % 3 == 0 ? 1 : 0);
    }
    Put(bytes, 0);
    Put(bytes, 7);
    Put(bytes, tokenLength);
    bytes.insert(bytes.end(), size_t(tokenLength), 't');
    for (int i = 0; i < 6; ++i)
    {
        const int length = i == 1 ? pathLength : 0;
        Put(bytes, length);
        bytes.insert(bytes.end(), size_t(length), uint8_t(i));
    }
    return bytes;
}

// A ground of width by depth cells with every third cell blocked and a token buffer, saved.
std::vector<uint8_t> Saved(int width, int depth, const std::string& token)
{
    GAME::ImpassableData data;
    if (width > 0)
    {
        data.PrimeForTerrain(width, depth);
    }
    for (int i = 0; i < width * depth; i += 3)
    {
        data.SetImpassable(i % width, i / width, true);
    }
    data.SetTokBuffer(token.data(), int(token.size()));
    GAME::BinaryWriter writer;
    data.Save(writer);
    const auto* bytes = static_cast<const uint8_t*>(writer.GetBuffer());
    return std::vector<uint8_t>(bytes, bytes + writer.GetLength());
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    const int shapes[][4] = {{0, 0, 0, 0}, {4, 3, 2, 1}, {16, 16, 0, 8}, {1, 9, 5, 0}};
    int index = 0;
    for (const auto& s : shapes)
    {
        const std::vector<uint8_t> bytes = Chunk(s[0], s[1], s[2], s[3]);
        GAME::fuzz::SaveSeed(dir / ("chunk_" + std::to_string(index++)), bytes);
    }
    GAME::fuzz::SaveSeed(dir / "saved_empty", Saved(0, 0, ""));
    GAME::fuzz::SaveSeed(dir / "saved_5x3", Saved(5, 3, "token"));
    GAME::fuzz::SaveSeed(dir / "saved_32x32", Saved(32, 32, std::string(40, 'k')));
    return 0;
}
