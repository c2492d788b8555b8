// Text through a font: the inline codes, runs, the three layouts, line breaks and scaling, as
// measured and as drawn in glyph quads.
#include "ui/fontlayout.h"

#include "fixtures/enginefixture.h"
#include "fixtures/fontkit.h"
#include "fixtures/tempfolder.h"
#include "render/graphicsfont2.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME
{
namespace
{

constexpr uint32_t kSize = 10;

FntxGlyph Glyph(char character, int16_t left, uint16_t width, int16_t right, uint16_t top, uint16_t height)
{
    FntxGlyph glyph;
    glyph.character = uint16_t(uint8_t(character));
    glyph.leftOffset = left;
    glyph.width = width;
    glyph.rightOffset = right;
    glyph.topOffset = top;
    glyph.height = height;
    return glyph;
}

// Glyphs with side offsets of both signs, a kerning pair, a default character and the two code
// characters; the bold style has a wider 'a', the third style is laid out from the line's end.
FntxFont LayoutFont()
{
    FntxStyle normal;
    normal.size = kSize;
    normal.ascent = 8;
    normal.lineHeight = 12;
    normal.defaultCharacter = '?';
    normal.glyphs = {
        Glyph('a', 1, 4, 2, 3, 6), Glyph('b', -2, 5, 1, 1, 8), Glyph(' ', 0, 0, 3, 0, 0),
        Glyph('?', 0, 3, 0, 4, 5), Glyph('A', 0, 6, 1, 2, 7),  Glyph('V', 0, 6, 1, 2, 7),
        Glyph('^', 0, 2, 0, 0, 2), Glyph('&', 0, 2, 0, 0, 2),  Glyph('{', 0, 2, 0, 0, 2),
        Glyph('}', 0, 2, 0, 0, 2), Glyph('B', 0, 2, 0, 0, 2),  Glyph('x', 0, 2, 0, 0, 2),
        Glyph('R', 0, 2, 0, 0, 2), Glyph('-', 0, 2, 0, 0, 2),
    };
    normal.kerning = {{'A', 'V', -2}};
    FntxStyle bold = normal;
    bold.flags = kFontStyleBold;
    bold.glyphs[0].width = 6;
    FntxStyle fromEnd = normal;
    fromEnd.flags = kFontStyleRightToLeft;
    FntxFont font;
    font.textureWidth = 8;
    font.textureHeight = 8;
    font.texture.assign(64, char(0xFF));
    font.styles = {normal, bold, fromEnd};
    return font;
}

class FontLayoutTest : public ::testing::Test
{
protected:
    FontLayoutTest()
    {
        mLog.Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                        "nosound", false, false);
        mFont = test::MakeFont(LayoutFont());
        mFont->SetCanvas(&mCanvas);
        mCanvas.SetKeepDrawnItems(true);
    }
    ~FontLayoutTest() override
    {
        mFont.reset();
        mLog.Shutdown();
    }

    std::pair<uint32_t, uint32_t> Measure(const std::string& text, uint32_t size = kSize,
                                          FontLayout layout = kFontLayoutDefault,
                                          FontStyleFlag flags = kFontStyleNone)
    {
        uint32_t width = 0;
        uint32_t height = 0;
        mFont->MeasureText(text, size, flags, width, height, layout);
        return {width, height};
    }
    std::vector<test::GlyphQuad> Draw(const std::string& text, int x, int y, const Color& top,
                                      const Color& bottom, uint32_t size = kSize,
                                      FontLayout layout = kFontLayoutDefault,
                                      FontStyleFlag flags = kFontStyleNone)
    {
        mCanvas.ClearDrawnItems();
        mFont->RenderText(text, x, y, size, top, bottom, flags, layout);
        return test::KeptGlyphs(mCanvas, mFont->GetPixelOffset());
    }

    test::CapturingEngine mLog;
    // Without a device the canvas keeps what the font draws on it, in pixels.
    GraphicsCanvas mCanvas{nullptr, nullptr};
    std::unique_ptr<GraphicsFont2> mFont;
};

const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const Color kRed(1.0f, 0.258f, 0.0f, 1.0f);

// ---- The inline codes ----

TEST_F(FontLayoutTest, CodesChangeFlagsAndColoursAndSayWhatToDraw)
{
    const Color top(0.2f, 0.3f, 0.4f, 0.5f);
    const Color bottom(0.6f, 0.7f, 0.8f, 0.9f);
    const struct
    {
        char character;
        char next;
        uint32_t result;
        uint32_t flags;     // after the call, starting from 7
        const Color* color; // the new top and bottom colour; null when unchanged
    } cases[] = {
        {'^', '^', 3, 7, nullptr}, {'^', 'R', 6, 7, &kRed},    {'^', 'r', 6, 7, &kRed},
        {'^', 'J', 2, 7, nullptr}, {'^', 'n', 2, 7, nullptr},  {'^', '-', 14, 7, nullptr},
        {'^', '7', 2, 7, nullptr}, {'^', '\0', 2, 7, nullptr}, {'&', '&', 3, 7, nullptr},
        {'&', 'B', 6, 1, nullptr}, {'&', 'i', 6, 2, nullptr},  {'&', 's', 6, 0, nullptr},
        {'&', 'x', 1, 7, nullptr}, {'{', 'a', 0, 7, nullptr},  {'}', '\0', 0, 7, nullptr},
        {'a', '^', 1, 7, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(1, c.character) + c.next);
        uint32_t flags = 7;
        Color newTop = top;
        Color newBottom = bottom;
        EXPECT_EQ(GraphicsFont2::ProcessCharacter(uint16_t(c.character), uint16_t(c.next), flags, newTop,
                                                  newBottom),
                  c.result);
        EXPECT_EQ(flags, c.flags);
        // A colour code keeps the alpha of the top colour, for both colours.
        const Color expectedTop = c.color != nullptr ? Color(c.color->r, c.color->g, c.color->b, top.a) : top;
        EXPECT_EQ(newTop, expectedTop);
        EXPECT_EQ(newBottom, c.color != nullptr ? expectedTop : bottom);
    }

    mLog.DisableCharacterProcessing();
    for (char character : {'^', '&', '{', 'a'})
    {
        uint32_t flags = 7;
        Color newTop = top;
        Color newBottom = bottom;
        EXPECT_EQ(GraphicsFont2::ProcessCharacter(uint16_t(character), 'B', flags, newTop, newBottom), 1u);
        EXPECT_EQ(flags, 7u);
        EXPECT_EQ(newTop, top);
    }
}

// ---- Measuring ----

TEST_F(FontLayoutTest, MeasuredWidthsFollowOffsetsKerningRunsAndLines)
{
    const struct
    {
        const char* what;
        std::string text;
        uint32_t size;
        FontLayout layout;
        uint32_t width;
        uint32_t height;
    } cases[] = {
        // Layout 0: the first glyph's left offset is not added, the last one's right offset is.
        {"one glyph", "a", kSize, kFontLayoutDefault, 6, 12},
        {"two glyphs", "aa", kSize, kFontLayoutDefault, 13, 12},
        {"a negative left offset", "ab", kSize, kFontLayoutDefault, 10, 12},
        {"a space after a word drops the right offset", "a b", kSize, kFontLayoutDefault, 11, 12},
        {"kerning", "AV", kSize, kFontLayoutDefault, 12, 12},
        {"no kerning the other way", "VA", kSize, kFontLayoutDefault, 14, 12},
        {"a missing character is the default one", "z", kSize, kFontLayoutDefault, 3, 12},
        {"narrow bytes past 0x7F are widened and missing", "\xE9", kSize, kFontLayoutDefault, 3, 12},
        {"empty", "", kSize, kFontLayoutDefault, 0, 0},
        // Codes split runs: nothing carries across them.
        {"a colour code between", "^Ra^-a", kSize, kFontLayoutDefault, 12, 12},
        {"bold then standard", "&Ba&Sa", kSize, kFontLayoutDefault, 14, 12},
        {"an escaped caret is one glyph", "a^^b", kSize, kFontLayoutDefault, 12, 12},
        {"braces are not measured", "{a}", kSize, kFontLayoutDefault, 6, 12},
        {"a final caret is dropped", "a^", kSize, kFontLayoutDefault, 6, 12},
        // Lines: the widest counts, a line without characters adds no height.
        {"two lines", "aa\na", kSize, kFontLayoutDefault, 13, 24},
        {"an empty middle line", "a\n\na", kSize, kFontLayoutDefault, 6, 24},
        // Twice the style's size: widths and heights scale, offsets do not.
        {"scaled", "aa", 2 * kSize, kFontLayoutDefault, 21, 24},
        // Layout 1: the ink box, nothing after the last glyph.
        {"ink of one glyph", "a", kSize, kFontLayoutInk, 4, 6},
        {"ink of two glyphs", "ab", kSize, kFontLayoutInk, 9, 8},
        {"scaled ink", "a", 2 * kSize, kFontLayoutInk, 8, 12},
        // Layout 2: from the highest glyph top to the baseline.
        {"to the baseline", "ab", kSize, kFontLayoutBaseline, 9, 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto [width, height] = Measure(c.text, c.size, c.layout);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    EXPECT_EQ(Measure("ab", kSize, kFontLayoutDefault, kFontStyleBold).first, 12u) << "the bold style's 'a'";

    uint32_t width = 0;
    uint32_t height = 0;
    mFont->MeasureText(std::wstring(L"a\u00e9\U0001F600"), kSize, kFontStyleNone, width, height,
                       kFontLayoutDefault);
    EXPECT_EQ(width, 12u) << "characters the style lacks, wide ones included, stand in as '?'";

    mLog.DisableCharacterProcessing();
    EXPECT_EQ(Measure("a^^b").first, 14u) << "both carets drawn";
    EXPECT_EQ(Measure("{a}").first, 11u);
}

// ---- Drawing ----

TEST_F(FontLayoutTest, GlyphQuadsSitAtThePenWithTheirOffsetsAndColours)
{
    const Color top(0.1f, 0.2f, 0.3f, 1.0f);
    const Color bottom(0.4f, 0.5f, 0.6f, 1.0f);
    auto quads = Draw("ab", 100, 50, top, bottom);
    ASSERT_EQ(quads.size(), 2u);
    // 'a' at the pen, its ink 3 pixels down; 'b' after a's width and right offset, minus its own
    // negative left offset.
    EXPECT_EQ(quads[0].left, 100.0f);
    EXPECT_EQ(quads[0].right, 104.0f);
    EXPECT_EQ(quads[0].top, 53.0f);
    EXPECT_EQ(quads[0].bottom, 59.0f);
    EXPECT_EQ(quads[1].left, 104.0f);
    EXPECT_EQ(quads[1].right, 109.0f);
    EXPECT_EQ(quads[1].top, 51.0f);
    EXPECT_EQ(quads[0].topColor, top);
    EXPECT_EQ(quads[0].bottomColor, bottom);

    // The same pen positions when the style lays lines out from their end; last glyph first.
    quads = Draw("ab", 100, 50, top, bottom, kSize, kFontLayoutDefault, kFontStyleRightToLeft);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].left, 104.0f);
    EXPECT_EQ(quads[1].left, 100.0f);

    // A space has no quad; twice the size doubles the ink, not the offsets.
    quads = Draw("a b", 0, 0, top, bottom, 2 * kSize);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].right - quads[0].left, 8.0f);
    EXPECT_EQ(quads[0].bottom - quads[0].top, 12.0f);
    EXPECT_EQ(quads[1].left, 8.0f + 3.0f - 2.0f);

    // Two line breaks move down two line heights, back to the start of the run.
    quads = Draw("a\n\na", 20, 0, top, bottom);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[1].left, 20.0f);
    EXPECT_EQ(quads[1].top, 24.0f + 3.0f);

    // A missing character is drawn as the default one.
    quads = Draw("z", 0, 0, top, bottom);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].right - quads[0].left, 3.0f);
    EXPECT_EQ(quads[0].top, 4.0f);

    // The ink layout puts the top of the ink on y.
    quads = Draw("a", 0, 50, top, bottom, kSize, kFontLayoutInk);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].top, 50.0f);
}

TEST_F(FontLayoutTest, ColourCodesColourTheRunsAfterThemAndKeepTheAlpha)
{
    const Color halfWhite(1.0f, 1.0f, 1.0f, 0.5f);
    auto quads = Draw("^Ra^-a", 0, 0, halfWhite, halfWhite);
    ASSERT_EQ(quads.size(), 2u);
    const Color halfRed(kRed.r, kRed.g, kRed.b, 0.5f);
    EXPECT_EQ(quads[0].topColor, halfRed);
    EXPECT_EQ(quads[0].bottomColor, halfRed);
    EXPECT_EQ(quads[1].topColor, halfWhite);
    // No right offset or left offset across the code: 'a' ends at 4 + 2, the next starts there.
    EXPECT_EQ(quads[1].left, 6.0f);

    // Bold from "&B" to "&S".
    quads = Draw("a&Ba&Sa", 0, 0, kWhite, kWhite);
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[0].right - quads[0].left, 4.0f);
    EXPECT_EQ(quads[1].right - quads[1].left, 6.0f);
    EXPECT_EQ(quads[2].right - quads[2].left, 4.0f);

    // Escapes draw one character; with processing off every code character is drawn.
    EXPECT_EQ(Draw("a^^b", 0, 0, kWhite, kWhite).size(), 3u);
    EXPECT_EQ(Draw("a&&b{}", 0, 0, kWhite, kWhite).size(), 3u);
    EXPECT_EQ(Draw("&x", 0, 0, kWhite, kWhite).size(), 2u);
    mLog.DisableCharacterProcessing();
    EXPECT_EQ(Draw("^Ra&&{}", 0, 0, kWhite, kWhite).size(), 7u);
}

TEST_F(FontLayoutTest, LineHeightsAndAscentsPastAnIntAreHeldAtTheLargestInt)
{
    constexpr uint32_t kLargest = uint32_t(INT32_MAX);
    struct Case
    {
        const char* what;
        uint32_t lineHeight;
        uint32_t ascent;
        uint32_t size;
    } const cases[] = {
        {"three lines of 2^30 reach past an int", 0x40000000u, 10, kSize},
        {"a line of 2^31 is past an int on its own", 0x80000000u, 0x80000000u, kSize},
        {"the largest line, scaled up", 0xFFFFFFFFu, 0xFFFFFFFFu, 4 * kSize},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FntxFont file = test::MakeBlockFntx(kSize, 8);
        file.styles[0].lineHeight = c.lineHeight;
        file.styles[0].ascent = c.ascent;
        std::unique_ptr<GraphicsFont2> font = test::MakeFont(file, "fonts/tall.fnt");
        font->SetCanvas(&mCanvas);

        uint32_t width = 0;
        uint32_t height = 0;
        font->MeasureText(std::string("a\nb\nc"), c.size, kFontStyleNone, width, height, kFontLayoutDefault);
        EXPECT_EQ(height, kLargest);
        font->MeasureText(std::string("abc"), c.size, kFontStyleNone, width, height, kFontLayoutBaseline);
        EXPECT_EQ(width, 24u * c.size / kSize);

        // Each line starts below the one before it or, once held, on it; never above.
        mCanvas.ClearDrawnItems();
        font->RenderText(std::string("a\nb\nc"), 0, 100, c.size, kWhite, kWhite, kFontStyleNone,
                         kFontLayoutDefault);
        const std::vector<test::GlyphQuad> quads = test::KeptGlyphs(mCanvas, font->GetPixelOffset());
        ASSERT_EQ(quads.size(), 3u);
        EXPECT_EQ(quads[0].top, 100.0f);
        EXPECT_GT(quads[1].top, quads[0].top);
        EXPECT_GE(quads[2].top, quads[1].top);
        EXPECT_EQ(quads[2].left, 0.0f);
    }
}

TEST_F(FontLayoutTest, AFontWithoutAStyleOrTextureDrawsNothing)
{
    GraphicsFont2 empty(nullptr, "fonts/none.fnt");
    empty.SetCanvas(&mCanvas);
    empty.RenderText(std::string("ab"), 0, 0, kSize, kWhite, kWhite, kFontStyleNone, kFontLayoutDefault);
    EXPECT_TRUE(mCanvas.GetDrawnPrimitives().empty());
    uint32_t width = 1;
    uint32_t height = 1;
    empty.MeasureText(std::string("ab"), kSize, kFontStyleNone, width, height, kFontLayoutDefault);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
}

TEST_F(FontLayoutTest, TrueTypeTextMeasuresByItsGlyphAdvancesAndDrawsRenderedGlyphs)
{
    // The test font comes from the fonts-dejavu-core package the install script lists.
    const std::string bytes = test::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(bytes.empty());
    GraphicsFont2 font(nullptr, "fonts/DejaVuSans.ttf");
    ASSERT_EQ(font.Initialize(font.GetFileName(), bytes.data(), int(bytes.size())), Resource::kInitOk);
    font.SetCanvas(&mCanvas);
    GraphicsFont2::Style* style = font.GetStyle(20, kFontStyleNone);
    ASSERT_NE(style, nullptr);

    // Layout 0 by hand from the glyphs: each later glyph adds the previous right offset, the
    // kerning of the pair and its own left offset; the last right offset closes the line.
    const std::string text = "Hello";
    int expected = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const GraphicsFont2::FNTMetric* metric = font.GetMetric(style, uint16_t(text[i]));
        ASSERT_NE(metric, nullptr);
        ASSERT_GE(metric->leftOffset, 0) << "no pen is raised for these glyphs";
        if (i > 0)
        {
            const GraphicsFont2::FNTMetric* previous = font.GetMetric(style, uint16_t(text[i - 1]));
            expected += previous->rightOffset +
                        font.GetKerningAmount(style, uint16_t(text[i - 1]), uint16_t(text[i])) +
                        metric->leftOffset;
        }
        expected += metric->width;
    }
    expected += font.GetMetric(style, 'o')->rightOffset;
    uint32_t width = 0;
    uint32_t height = 0;
    font.MeasureText(text, 20, kFontStyleNone, width, height, kFontLayoutDefault);
    EXPECT_EQ(int(width), expected);
    EXPECT_EQ(height, style->lineHeight);

    // Every glyph with ink is drawn, a space has none; glyphs met first while drawing are
    // rendered before the run's quads.
    mCanvas.ClearDrawnItems();
    font.RenderText(std::string("Hi yo"), 0, 0, 20, kWhite, kWhite, kFontStyleNone, kFontLayoutDefault);
    EXPECT_EQ(test::KeptGlyphs(mCanvas, font.GetPixelOffset()).size(), 4u);
    EXPECT_NE(font.GetMetric(style, 'y'), nullptr);
}

} // namespace
} // namespace GAME
