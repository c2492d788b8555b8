#include "lib/fntxbaker.h"

#include "platform/glyphrasteriser.h"

#include <algorithm>
#include <memory>

namespace GAME
{

namespace
{

struct FaceDeleter
{
    void operator()(GlyphFaceData* data) const { ReleaseFontData(data); }
};
struct FontDeleter
{
    void operator()(GlyphFont* font) const { DestroyGlyphFont(font); }
};

// Rows of glyph cells left to right, top to bottom, one texel apart.
class ShelfPacker
{
public:
    explicit ShelfPacker(uint32_t side) : mSide(side) {}

    bool Place(uint32_t width, uint32_t height, uint32_t& x, uint32_t& y)
    {
        if (mX + width + 1 > mSide)
        {
            mX = 0;
            mY += mRow;
            mRow = 0;
        }
        if (width + 1 > mSide || mY + height + 1 > mSide)
        {
            return false;
        }
        x = mX + 1;
        y = mY + 1;
        mX += width + 1;
        mRow = std::max(mRow, height + 1);
        return true;
    }

private:
    uint32_t mSide;
    uint32_t mX = 0;
    uint32_t mY = 0;
    uint32_t mRow = 0;
};

// The character drawn into the scratch bitmap: its metric, and its ink copied into the texture.
bool BakeGlyph(GlyphFont* face, char16_t character, int cellWidth, int cellHeight,
               GraphicsFont2::GlyphScratch& scratch, ShelfPacker& packer, FntxFont& font, FntxGlyph& glyph)
{
    int minX = 0;
    int minY = 0;
    GraphicsFont2::RasteriseGlyph(face, uint16_t(character), cellWidth, cellHeight, scratch, glyph, minX,
                                  minY);
    if (glyph.width == 0)
    {
        return true;
    }
    uint32_t x = 0;
    uint32_t y = 0;
    if (!packer.Place(glyph.width, glyph.height, x, y))
    {
        return false;
    }
    const float side = float(font.textureWidth);
    glyph.leftU = float(x) / side;
    glyph.topV = float(y) / side;
    glyph.rightU = float(x + glyph.width) / side;
    glyph.bottomV = float(y + glyph.height) / side;
    for (uint32_t row = 0; row < glyph.height; ++row)
    {
        for (uint32_t column = 0; column < glyph.width; ++column)
        {
            font.texture[size_t(y + row) * font.textureWidth + x + column] = char(
                scratch.coverage[size_t(minY + int(row)) * size_t(scratch.width) + size_t(minX) + column]);
        }
    }
    return true;
}

} // namespace

bool BakeFntx(const std::string& trueType, const std::vector<uint32_t>& sizes,
              const std::u16string& characters, uint32_t side, FntxFont& font)
{
    std::unique_ptr<GlyphFaceData, FaceDeleter> data(
        RegisterFontData(trueType.data(), trueType.size(), nullptr));
    if (data == nullptr)
    {
        return false;
    }
    FntxFont baked;
    baked.textureWidth = side;
    baked.textureHeight = side;
    baked.textureFormat = 6;
    baked.texture.assign(size_t(side) * side, '\0');
    ShelfPacker packer(side);
    for (uint32_t size : sizes)
    {
        GlyphFontRequest request;
        request.height = int(size);
        std::unique_ptr<GlyphFont, FontDeleter> face(CreateGlyphFont(data.get(), request));
        if (face == nullptr)
        {
            return false;
        }
        const GlyphTextMetrics metrics = GetGlyphTextMetrics(face.get());
        const int cellWidth = metrics.maxCharWidth + 2 * GraphicsFont2::kScratchPenX;
        const int cellHeight = metrics.height;
        GraphicsFont2::GlyphScratch scratch;
        FntxStyle& style = baked.styles.emplace_back();
        style.size = size;
        style.ascent = uint32_t(metrics.ascent);
        style.lineHeight = uint32_t(metrics.height);
        style.defaultCharacter = u'?';
        for (char16_t character : characters)
        {
            FntxGlyph& glyph = style.glyphs.emplace_back();
            if (!BakeGlyph(face.get(), character, cellWidth, cellHeight, scratch, packer, baked, glyph))
            {
                return false;
            }
        }
        for (const GlyphKerningPair& pair : GetGlyphKerningPairs(face.get()))
        {
            if (characters.find(char16_t(pair.first)) != std::u16string::npos &&
                characters.find(char16_t(pair.second)) != std::u16string::npos)
            {
                style.kerning.push_back({pair.first, pair.second, pair.amount});
            }
        }
    }
    font = std::move(baked);
    return true;
}

} // namespace GAME
