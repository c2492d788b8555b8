// Seeds for vector parsing: the text form the record tables store, and vectors of the kinds
// the geometric queries meet (unit axes, boxes, zero and huge values) as raw floats.
#include "seedfile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    const float samples[][3] = {{0, 0, 0}, {1, 2, 3}, {-1.5f, 1e30f, 0.25f}, {0, 1, 0}};
    int index = 0;
    for (const auto& s : samples)
    {
        char text[128];
        std::snprintf(text, sizeof text, " ( %f , %f , %f ) ", s[0], s[1], s[2]);
        GAME::fuzz::SaveSeed(dir / ("text_" + std::to_string(index)), text);
        float raw[48];
        for (int i = 0; i < 48; ++i)
        {
            raw[i] = s[i % 3] * static_cast<float>(i % 5) - 1.0f;
        }
        std::ofstream(dir / ("floats_" + std::to_string(index)), std::ios::binary)
            .write(reinterpret_cast<const char*>(raw), sizeof raw);
        ++index;
    }
    return 0;
}
