/*
 * Checks glyph drawing, clipping and kerning by comparison instead of against stored images.
 * Styled glyphs are measured against a plain one, clipped drawings against the same glyph drawn
 * whole, and kerning pairs against those a separate FreeType face reports. Each test reads the
 * font file into a string that lives to the end of the test, registers those bytes, and makes its
 * fonts from the returned face data. Fonts are destroyed before the face data they came from is
 * released.
 */
#include "platform/glyphrasteriser.h"

#include "fixtures/tempfolder.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace GAME;

namespace
{

// From the fonts-dejavu-core package the install script lists; its book face has no bold or
// oblique of its own once loaded alone, so both are synthesised.
const char* const kTestFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Measurements of one drawn glyph. The bounds start beyond any real pixel, so the first inked one
// replaces them; with no ink they keep these values, and a width taken from them means nothing.
struct Drawn
{
    int inked = 0;
    int minX = 1 << 20;
    int maxX = -1;
    int maxY = -1;
    GlyphAbcWidths abc;
    int extent = 0;
};

// Draws one character with a font of its own and scans every pixel for ink. It returns a value, so
// it cannot use the ASSERT macros, which return nothing; a font that fails to open is recorded as
// a failure and yields a Drawn with no ink.
Drawn DrawOne(GlyphFaceData* data, const GlyphFontRequest& request, uint32_t character)
{
    Drawn drawn;
    GlyphFont* font = CreateGlyphFont(data, request);
    EXPECT_NE(font, nullptr);
    if (font == nullptr)
    {
        return drawn;
    }
    const GlyphTextMetrics metrics = GetGlyphTextMetrics(font);
    // Four spare columns, two of them left of the pen at x 2, leave room for ink that reaches
    // outside the advance.
    const int width = metrics.maxCharWidth + 4;
    std::vector<uint32_t> pixels(size_t(width) * size_t(metrics.height), 0u);
    EXPECT_TRUE(DrawGlyph(font, character, 2, 0, pixels.data(), width, metrics.height));
    for (int y = 0; y < metrics.height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint32_t pixel = pixels[size_t(y) * size_t(width) + size_t(x)];
            // White ink: the same coverage in blue, green and red, nothing in alpha.
            EXPECT_EQ(pixel & 0xFFu, pixel >> 8 & 0xFFu);
            EXPECT_EQ(pixel >> 24, 0u);
            if ((pixel & 0xFFu) != 0)
            {
                ++drawn.inked;
                drawn.minX = std::min(drawn.minX, x);
                drawn.maxX = std::max(drawn.maxX, x);
                drawn.maxY = std::max(drawn.maxY, y);
            }
        }
    }
    EXPECT_TRUE(GetGlyphAbcWidths(font, character, drawn.abc));
    drawn.extent = GetGlyphExtent(font, character);
    DestroyGlyphFont(font);
    return drawn;
}

// The letter l is one upright stem with no descender, so a slant must widen its ink and an
// underline must add ink below its lowest row.
TEST(GlyphRasteriser, DrawsCharactersWithSyntheticStylesAndLines)
{
    const std::string bytes = test::ReadFile(kTestFontPath);
    ASSERT_FALSE(bytes.empty()) << kTestFontPath;
    int faces = 0;
    GlyphFaceData* data = RegisterFontData(bytes.data(), bytes.size(), &faces);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(faces, 1);

    GlyphFontRequest plain;
    plain.faceName = "DejaVu Sans";
    plain.height = 20;
    const Drawn normal = DrawOne(data, plain, 'l');
    // The test stops here without ink, since the bounds compared below would still hold their
    // starting values.
    ASSERT_GT(normal.inked, 0);
    EXPECT_EQ(normal.extent, normal.abc.a + normal.abc.b + normal.abc.c);
    // The ink starts A pixels after the pen.
    EXPECT_NEAR(normal.minX, 2 + normal.abc.a, 1);

    const struct
    {
        const char* what;
        int weight;
        bool italic;
        bool underline;
        bool strikeOut;
    } cases[] = {
        {"bold", 700, false, false, false},
        {"italic", 400, true, false, false},
        {"underline", 400, false, true, false},
        {"strike-out", 400, false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starting from the plain request keeps face and height equal, so any difference in the
        // result comes from the style fields.
        GlyphFontRequest request = plain;
        request.weight = c.weight;
        request.italic = c.italic;
        request.underline = c.underline;
        request.strikeOut = c.strikeOut;
        const Drawn styled = DrawOne(data, request, 'l');
        // A slant moves ink without necessarily adding pixels, so italic is left out here and
        // judged by its width below. For strike-out this is the only check.
        if (!c.italic)
        {
            EXPECT_GT(styled.inked, normal.inked);
        }
        if (c.weight == 700)
        {
            EXPECT_GT(styled.extent, normal.extent);
        }
        if (c.italic)
        {
            EXPECT_GT(styled.maxX - styled.minX, normal.maxX - normal.minX);
        }
        if (c.underline)
        {
            EXPECT_GT(styled.maxY, normal.maxY);
        }
    }

    // A space has an advance and no ink.
    const Drawn space = DrawOne(data, plain, ' ');
    EXPECT_EQ(space.inked, 0);
    EXPECT_GT(space.extent, 0);

    // Data that is no font is not registered.
    const std::string junk(64, 'x');
    EXPECT_EQ(RegisterFontData(junk.data(), junk.size(), &faces), nullptr);
    // The first registration left 1 here, so a zero shows that the failed call wrote the count.
    EXPECT_EQ(faces, 0);
    EXPECT_EQ(CreateGlyphFont(nullptr, plain), nullptr);
    ReleaseFontData(data);
}

// A glyph drawn across any edge of its target leaves exactly the pixels of an unclipped drawing
// that fall inside, and nothing outside them.
TEST(GlyphRasteriser, AGlyphCrossingTheTargetsEdgesKeepsTheInkInside)
{
    const std::string bytes = test::ReadFile(kTestFontPath);
    ASSERT_FALSE(bytes.empty()) << kTestFontPath;
    GlyphFaceData* data = RegisterFontData(bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(data, nullptr);
    GlyphFontRequest request;
    request.faceName = "DejaVu Sans";
    request.height = 40;
    request.underline = true;
    GlyphFont* font = CreateGlyphFont(data, request);
    ASSERT_NE(font, nullptr);
    const GlyphTextMetrics metrics = GetGlyphTextMetrics(font);
    // With the pen at 20,20, the 40 extra pixels each way leave a margin on all sides, so windows
    // that start left of or above the pen still lie inside the whole drawing.
    const int bigWidth = metrics.maxCharWidth + 40;
    const int bigHeight = metrics.height + 40;
    const int penX = 20;
    const int penY = 20;
    std::vector<uint32_t> whole(size_t(bigWidth) * size_t(bigHeight), 0u);
    ASSERT_TRUE(DrawGlyph(font, 'W', penX, penY, whole.data(), bigWidth, bigHeight));

    // A window of the whole drawing: its left, top, width and height.
    const struct
    {
        int left, top, width, height;
    } windows[] = {{penX + 5, penY + 3, 12, 9},
                   {penX - 3, penY - 2, 18, 15},
                   {penX + 10, penY + 10, bigWidth - penX - 10, bigHeight - penY - 10},
                   {penX + 7, penY - 6, 1, bigHeight - penY},
                   {0, 0, bigWidth, bigHeight}};
    for (const auto& w : windows)
    {
        SCOPED_TRACE(testing::Message() << w.left << "," << w.top << " " << w.width << "x" << w.height);
        std::vector<uint32_t> part(size_t(w.width) * size_t(w.height), 0u);
        // Moving the pen back by the window's corner makes pixel x,y of the part match left + x,
        // top + y of the whole. The first window starts at 25,23, so its pen is at -5,-3, outside
        // the target.
        ASSERT_TRUE(DrawGlyph(font, 'W', penX - w.left, penY - w.top, part.data(), w.width, w.height));
        int differences = 0;
        for (int y = 0; y < w.height; ++y)
        {
            for (int x = 0; x < w.width; ++x)
            {
                // Each buffer is indexed with its own row width. Mismatches are counted, so a bad
                // window gives one failure instead of one for each pixel.
                differences += part[size_t(y) * size_t(w.width) + size_t(x)] !=
                               whole[size_t(w.top + y) * size_t(bigWidth) + size_t(w.left + x)];
            }
        }
        EXPECT_EQ(differences, 0);
    }
    DestroyGlyphFont(font);
    ReleaseFontData(data);
}

// A font's kerning pairs are every pair of the first 256 characters FreeType kerns at its size,
// asked of FreeType itself pair by pair, for each size and for more than one font of the face.
TEST(GlyphRasteriser, KerningPairsAreEveryPairTheFaceKernsAtTheSize)
{
    const std::string bytes = test::ReadFile(kTestFontPath);
    ASSERT_FALSE(bytes.empty()) << kTestFontPath;
    GlyphFaceData* data = RegisterFontData(bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(data, nullptr);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    // FreeType does not copy the memory it is given here, so the bytes must stay in place until
    // FT_Done_Face.
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                 FT_Long(bytes.size()), 0, &face),
              0);
    for (const int height : {7, 16, 23, 60, 240})
    {
        SCOPED_TRACE(height);
        // A width of 0 tells FreeType to use the height for both directions.
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(height)), 0);
        std::vector<std::tuple<uint16_t, uint16_t, int>> expected;
        for (FT_ULong first = 0; first < 0x100; ++first)
        {
            for (FT_ULong second = 0; second < 0x100; ++second)
            {
                const FT_UInt left = FT_Get_Char_Index(face, first);
                const FT_UInt right = FT_Get_Char_Index(face, second);
                FT_Vector delta{};
                // Glyph index 0 means the face lacks the character, so such pairs are skipped.
                // Kerning comes in 64ths of a pixel, and adding 32 before the shift rounds to the
                // nearest pixel: -64 becomes -32 >> 6 = -1, while 31 becomes 63 >> 6 = 0 and is
                // dropped.
                if (left != 0 && right != 0 &&
                    FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &delta) == 0 &&
                    (delta.x + 32) >> 6 != 0)
                {
                    expected.emplace_back(uint16_t(first), uint16_t(second), int((delta.x + 32) >> 6));
                }
            }
        }
        GlyphFontRequest request;
        request.height = height;
        GlyphFont* font = CreateGlyphFont(data, request);
        ASSERT_NE(font, nullptr);
        std::vector<std::tuple<uint16_t, uint16_t, int>> pairs;
        for (const GlyphKerningPair& pair : GetGlyphKerningPairs(font))
        {
            pairs.emplace_back(pair.first, pair.second, pair.amount);
        }
        DestroyGlyphFont(font);
        // The expected list is already in order because its loops count upwards. Sorting this one
        // makes the comparison independent of the order the rasteriser returns, while a missing or
        // repeated pair still fails.
        std::sort(pairs.begin(), pairs.end());
        // At 7 pixels FreeType rounds every amount of this face to nothing.
        EXPECT_EQ(expected.empty(), height == 7);
        EXPECT_EQ(pairs, expected);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    ReleaseFontData(data);
}

} // namespace
