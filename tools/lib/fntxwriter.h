#pragma once
// Writes "FNTX" version 2 font files: a 32-byte header (magic, version, texture width, height and
// format, style count), every style as a 28-byte header followed by its 28-byte glyph records and
// 8-byte kerning records, then the texture data to the end of the file. Little-endian.
#include "render/graphicsfont2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

// Glyph records are written exactly as the font holds them in memory.
using FntxGlyph = GraphicsFont2::FNTMetric;

struct FntxKerning
{
    uint16_t first = 0;
    uint16_t second = 0;
    int32_t amount = 0;
};

struct FntxStyle
{
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t ascent = 0;
    uint32_t lineHeight = 0;
    uint16_t defaultCharacter = 0;
    std::vector<FntxGlyph> glyphs;
    std::vector<FntxKerning> kerning;
};

struct FntxFont
{
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    // 1 32-bit pixels, 6 one byte per pixel, 2 to 5 compressed.
    uint32_t textureFormat = 6;
    std::vector<FntxStyle> styles;
    std::string texture;
};

std::string BuildFntx(const FntxFont& font);

// A small font of one-byte texels: for each size given, a style of the characters "A" to "Z",
// "a" to "z", the digits and the space, each glyph size/2 wide, with the kerning pair "AV" of -1.
FntxFont MakeSampleFntx(const std::vector<uint32_t>& sizes);

} // namespace GAME
