// Seeds for the impassable chunk: grids of a few sizes with some cells blocked, with and
// without token, path and collision buffers, laid out as the level writes them.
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
    return 0;
}
