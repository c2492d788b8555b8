// Seeds for text layout: plain words, every kind of inline code, line breaks, escapes, bytes past
// 0x7F, each under a few layouts, flags and sizes (the first byte).
#include "seedfile.h"

#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    const std::string texts[] = {
        "Hello world",
        "^Rred^- and ^gGreen^^ ^",
        "&Bbold&S plain &Iitalic &&x &",
        "two\nlines\n\nand a gap",
        "{hidden} AV kerning",
        "bytes \xE9\xFF\x80 past 0x7F",
    };
    const unsigned char settings[] = {0x00, 0x01, 0x02, 0x84, 0x40};
    int index = 0;
    for (const std::string& text : texts)
    {
        for (unsigned char setting : settings)
        {
            const std::string seed = std::string(1, char(setting)) + text;
            GAME::fuzz::SaveSeed(dir / ("text" + std::to_string(index++)), seed);
        }
    }
    return 0;
}
