// Seeds for the text decoders, written with the engine's own encoders.
#include "engine/core/widetext.h"
#include "seedfile.h"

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
    const std::wstring samples[] = {L"tagMenuError33=Fatal", L"caf\u00e9 \u20ac", L"\U0001F600 \u4e2d\u6587"};
    int index = 0;
    for (const std::wstring& text : samples)
    {
        // Both encodings of a sample share its index.
        GAME::fuzz::SaveSeed(dir / ("utf8_" + std::to_string(index)), GAME::WideToUtf8(text));
        GAME::fuzz::SaveSeed(dir / ("utf16_" + std::to_string(index)), GAME::WideToUtf16LE(text));
        ++index;
    }
    return 0;
}
