#include "lib/fntxwriter.h"

#include "lib/byteappend.h"

namespace GAME
{

std::string BuildFntx(const FntxFont& font)
{
    std::string out("FNTX", 4);
    AppendRaw<uint32_t>(out, 2);
    AppendRaw<uint32_t>(out, font.textureWidth);
    AppendRaw<uint32_t>(out, font.textureHeight);
    AppendRaw<uint32_t>(out, font.textureFormat);
    AppendRaw<uint32_t>(out, 0);
    AppendRaw<uint32_t>(out, uint32_t(font.styles.size()));
    AppendRaw<uint32_t>(out, 0);
    for (const FntxStyle& style : font.styles)
    {
        AppendRaw<uint32_t>(out, style.size);
        AppendRaw<uint32_t>(out, style.flags);
        AppendRaw<uint32_t>(out, style.ascent);
        AppendRaw<uint32_t>(out, style.lineHeight);
        AppendRaw<uint32_t>(out, uint32_t(style.glyphs.size()));
        AppendRaw<uint32_t>(out, uint32_t(style.kerning.size()));
        AppendRaw<uint16_t>(out, style.defaultCharacter);
        AppendRaw<uint16_t>(out, 0);
        for (const FntxGlyph& glyph : style.glyphs)
        {
            out.append(reinterpret_cast<const char*>(&glyph), sizeof(glyph));
        }
        for (const FntxKerning& pair : style.kerning)
        {
            AppendRaw<uint32_t>(out, uint32_t(pair.first) << 16 | pair.second);
            AppendRaw<int32_t>(out, pair.amount);
        }
    }
    return out + font.texture;
}

FntxFont MakeSampleFntx(const std::vector<uint32_t>& sizes)
{
    std::string characters = " ?0123456789";
    for (char c = 'A'; c <= 'Z'; ++c)
    {
        characters += c;
        characters += char(c - 'A' + 'a');
    }
    FntxFont font;
    font.textureWidth = 64;
    font.textureHeight = 64;
    font.textureFormat = 6;
    font.texture.assign(size_t(font.textureWidth) * font.textureHeight, char(0xFF));
    for (uint32_t size : sizes)
    {
        FntxStyle style;
        style.size = size;
        style.ascent = size * 3 / 4;
        style.lineHeight = size + size / 4;
        style.defaultCharacter = '?';
        for (char c : characters)
        {
            FntxGlyph glyph;
            glyph.character = uint16_t(uint8_t(c));
            glyph.leftOffset = 1;
            glyph.rightOffset = 1;
            glyph.width = c == ' ' ? 0 : uint16_t(size / 2);
            glyph.height = c == ' ' ? 0 : uint16_t(size * 3 / 4);
            glyph.rightU = 0.25f;
            glyph.bottomV = 0.25f;
            style.glyphs.push_back(glyph);
        }
        style.kerning.push_back({'A', 'V', -1});
        font.styles.push_back(style);
    }
    return font;
}

} // namespace GAME
