// Seeds for fog-of-war records: an empty grid, the two uniform forms and raw grids of a few
// sizes, laid out as the grids write them.
#include "seedfile.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

void Put(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    // width, depth, form (3 for an empty grid)
    const uint32_t shapes[][3] = {{0, 0, 3}, {4, 4, 1}, {4, 4, 2}, {14, 10, 0}, {2, 30, 0}};
    int index = 0;
    for (const auto& s : shapes)
    {
        std::vector<uint8_t> bytes;
        const uint32_t n = s[0] * s[1];
        Put(bytes, s[0]);
        Put(bytes, s[1]);
        Put(bytes, n);
        if (n > 0)
        {
            Put(bytes, s[2]);
        }
        if (s[2] == 0)
        {
            for (uint32_t i = 0; i < n; ++i)
            {
                bytes.push_back(uint8_t(i * 37));
            }
        }
        GAME::fuzz::SaveSeed(dir / ("record_" + std::to_string(index++)), bytes);
    }
    return 0;
}
