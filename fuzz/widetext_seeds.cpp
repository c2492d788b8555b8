// Seeds for the text decoders, written with the engine's own encoders.
#include "engine/core/widetext.h"

#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::wstring samples[] = {L"tagMenuError33=Fatal", L"caf\u00e9 \u20ac", L"\U0001F600 \u4e2d\u6587"};
    int index = 0;
    for (const std::wstring& text : samples)
    {
        std::ofstream(dir / ("utf8_" + std::to_string(index)), std::ios::binary) << GAME::WideToUtf8(text);
        std::ofstream(dir / ("utf16_" + std::to_string(index)), std::ios::binary)
            << GAME::WideToUtf16LE(text);
        ++index;
    }
    return 0;
}
