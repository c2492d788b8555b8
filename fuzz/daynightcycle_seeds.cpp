// Seeds for day-night blocks: versions 2 and 3 with no, one and several light setups, laid out
// as sector settings store them.
#include "seedfile.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

void PutFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(uint8_t(bits >> (8 * i)));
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
    const int shapes[][2] = {{3, 0}, {3, 1}, {3, 7}, {2, 2}};
    int index = 0;
    for (const auto& s : shapes)
    {
        std::vector<uint8_t> bytes = {'D', 'N', 'C', uint8_t(s[0])};
        const int hours = s[0] == 3 ? 8 : 6;
        for (int i = 0; i < hours; ++i)
        {
            PutFloat(bytes, float(i) * 2.5f);
        }
        for (int i = 0; i < 4; ++i)
        {
            bytes.push_back(uint8_t(uint32_t(s[1]) >> (8 * i)));
        }
        for (int i = 0; i < s[1] * 10; ++i)
        {
            PutFloat(bytes, float(i % 24) * 0.1f);
        }
        GAME::fuzz::SaveSeed(dir / ("dnc_" + std::to_string(index++)), bytes);
    }
    return 0;
}
