// The canvas's text: where alignment, boxes and paragraphs put each text's pen, the boxes behind
// them, named styles, and text standing in the world.
#include "engine/core/singleton.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "io/resourceloader.h"
#include "lib/fntxwriter.h"
#include "lib/shaderwriter.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"
#include "ui/graphicscanvas.h"
#include "ui/stylemanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GAME
{
namespace
{

// A started headless engine whose default font file holds glyphs of fixed width: at sizes 10 and
// 16 each glyph is size / 2 pixels wide ('W' twice that) without side offsets and the line is size
// pixels high, so n characters measure n x size / 2 by size. Size 20 has side and top offsets for
// world text. Shapes go to a canvas without a device, which keeps their vertices.
class StyledTextTest : public ::testing::Test
{
protected:
    // The fixture writes no record of this name; Style() fills in the style that the manager
    // returns for it.
    static constexpr const char* kStyle = "records/ui/teststyle.dbr";

    // The order matters: the font and shader files must exist before their folder becomes a file
    // source, the engine starts on that source, and the font can be loaded once the engine's
    // graphics are up.
    StyledTextTest()
    {
        FntxFont fixture = MakeSampleFntx({10, 16, 20});
        for (FntxStyle& style : fixture.styles)
        {
            // Offsets go to size 20 alone, so the screen text tests at 10 and 16 can work with
            // plain multiples of the glyph width.
            const bool world = style.size == 20;
            style.lineHeight = style.size;
            for (FntxGlyph& glyph : style.glyphs)
            {
                glyph.leftOffset = world ? 1 : 0;
                glyph.rightOffset = world ? 2 : 0;
                glyph.topOffset = world ? 2 : 0;
                // One wide glyph lets a line with no more characters than another still be wider,
                // which the paragraph test relies on.
                if (glyph.character == 'W')
                {
                    glyph.width = uint16_t(style.size);
                }
            }
        }
        std::filesystem::create_directories(mRoot / "fonts");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the engine reads it.
        std::ofstream(mRoot / "fonts/jura.fnt", std::ios::binary) << BuildFntx(fixture);
        WriteFontShader();
        mFiles.AddSource(FileSystem::kPartitionMain, mRoot.string(), "", false, false, false);
        mEngine = test::StartGameEngine(mRoot, mFiles);
        test::SettleStartUp(*mEngine);
        mGraphics = mEngine->GetGraphicsEngine();
        // The const is cast away because the style and the canvas calls below take a font that
        // isn't const.
        mFont = const_cast<GraphicsFont2*>(mGraphics->LoadFont("fonts/jura.fnt"));
        // Loads the font's data now, since the tests compute pens from its measured glyphs.
        mEngine->GetResourceLoader()->LoadResource(mFont);
        mCanvas.SetKeepDrawnItems(true);
    }
    ~StyledTextTest() override
    {
        // The font goes back while the engine that owns the graphics still exists; afterwards
        // mGraphics would dangle.
        mGraphics->UnloadFont(mFont);
        test::DestroyGameEngine(mEngine);
    }

    // The shader fonts draw with, one pass for screen text and one for world text, in every
    // generation's section.
    void WriteFontShader()
    {
        std::string text;
        // Runs over the enum values from first to last, both included, so a section is written for
        // whichever generation the device asks for.
        for (int id = kRenderGenerationGeForce3; id <= kRenderGenerationXBoxOne; ++id)
        {
            // The two styles have identical passes; what matters here is that both names exist and
            // bind the font's texture.
            text += std::string("section ") + RenderDevice::GetNameForGeneration(RenderGenerationId(id)) +
                    "\nparameter baseTexture texture\nstyle normal\npass\nbind texture 0 param baseTexture\n"
                    "style filtered\npass\nbind texture 0 param baseTexture\n";
        }
        std::vector<ShaderFileSection> sections;
        std::string error;
        EXPECT_TRUE(ParseShaderDescription(text, sections, error)) << error;
        std::filesystem::create_directories(mRoot / "shaders");
        std::ofstream(mRoot / "shaders/basictexture.ssh", std::ios::binary) << BuildShaderFile(sections);
    }

    // The test style in the font at the size, flags and colours.
    FontStyle* Style(uint32_t size, FontStyleFlag flags, const Color& color0, const Color& color1)
    {
        // The manager shares one style per name, so the changes made here are what the canvas
        // finds when it is later given kStyle. Call this before drawing.
        FontStyle* style = Singleton<StyleManager>::Get()->GetStyle(kStyle);
        // A style that already has a font keeps it; size, flags and colours are overwritten on
        // each call.
        if (style->font == nullptr)
        {
            style->font = mFont;
        }
        style->size = size;
        style->flags = flags;
        style->color0 = color0;
        style->color1 = color1;
        return style;
    }

    // The one text the canvas was asked to draw.
    const GraphicsCanvas::DrawnItem& OnlyText() const
    {
        // Static, so that a reference to it outlives the call. It is what a test gets when there
        // isn't exactly one item or the item isn't text, and its checks then fail on default
        // values instead of reading out of range.
        static const GraphicsCanvas::DrawnItem kNone;
        const auto& items = mCanvas.GetDrawnItems();
        // An EXPECT, as an ASSERT can't be used in a function that returns a value. The reference
        // returned below points into the canvas's list and must not be used after
        // ClearDrawnItems().
        EXPECT_EQ(items.size(), 1u);
        return items.size() == 1 && items[0].kind == GraphicsCanvas::DrawnItem::kText ? items[0] : kNone;
    }
    // The corners of every triangle kept, as (x, y) pixels.
    std::set<std::pair<float, float>> BoxCorners() const
    {
        // A set, because the two triangles of a box share two corners. With no box drawn it stays
        // empty, which is how a transparent box is expected to look.
        std::set<std::pair<float, float>> corners;
        for (const auto& batch : mCanvas.GetDrawnPrimitives())
        {
            for (const auto& vertex : batch.vertices)
            {
                corners.emplace(vertex.position.x, vertex.position.z);
            }
        }
        return corners;
    }

    std::filesystem::path mRoot = test::FreshFolder("canvastext");
    // Destroyed after the destructor's body has ended the engine, which was started on it.
    FileSystem mFiles;
    Engine* mEngine = nullptr;
    GraphicsEngine* mGraphics = nullptr;
    GraphicsFont2* mFont = nullptr;
    // Separate from the engine's own canvas: with no device it keeps vertices in pixels instead of
    // drawing them.
    GraphicsCanvas mCanvas{nullptr, nullptr};
};

TEST_F(StyledTextTest, AlignmentsAnchorTheTextsEdgesOrMiddleAtThePoint)
{
    // At size 10 the fixture font measures 5 pixels a character and 10 a line.
    GraphicsFont2& font = *mFont;
    const Color yellow(1, 1, 0, 0.5f);
    // The text "abcd" measures 20 x 10. Right and bottom subtract all of it from (100, 50), giving
    // (80, 40); centring subtracts half, giving (90, 45). For "abc", 15 / 2 is taken as 7, so x is
    // 93. Two lines are 20 high, so the bottom alignment starts at 50 - 20 = 30.
    const struct
    {
        const char* what;
        const char* text;
        GraphicsXAlign alignX;
        GraphicsYAlign alignY;
        GraphicsFont2* font;
        int x;
        int y;
    } cases[] = {
        {"left, top", "abcd", kGraphicsXAlignLeft, kGraphicsYAlignTop, &font, 100, 50},
        {"right, bottom", "abcd", kGraphicsXAlignRight, kGraphicsYAlignBottom, &font, 80, 40},
        {"centred", "abcd", kGraphicsXAlignCenter, kGraphicsYAlignCenter, &font, 90, 45},
        // 15 pixels wide: half of it rounds down.
        {"an odd width centred", "abc", kGraphicsXAlignCenter, kGraphicsYAlignTop, &font, 93, 50},
        {"two lines from the bottom", "ab\ncd", kGraphicsXAlignLeft, kGraphicsYAlignBottom, &font, 100, 30},
        {"an unknown alignment is left and top", "abcd", static_cast<GraphicsXAlign>(7),
         static_cast<GraphicsYAlign>(-1), &font, 100, 50},
        {"no font anchors at the corner", "abcd", kGraphicsXAlignRight, kGraphicsYAlignCenter, nullptr, 100,
         50},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Items pile up across calls, so each case starts from an empty list to see its own text
        // alone.
        mCanvas.ClearDrawnItems();
        mCanvas.RenderText2d(100, 50, yellow, c.text, c.font, 10, c.alignX, c.alignY, kFontStyleBold,
                             kFontLayoutDefault);
        ASSERT_EQ(mCanvas.GetDrawnItems().size(), 1u);
        const GraphicsCanvas::DrawnItem& item = mCanvas.GetDrawnItems()[0];
        EXPECT_EQ(item.kind, GraphicsCanvas::DrawnItem::kText);
        EXPECT_EQ(item.x, c.x);
        EXPECT_EQ(item.y, c.y);
        EXPECT_EQ(item.text, c.text);
        EXPECT_EQ(item.color, yellow);
        EXPECT_EQ(item.boxColor.a, 0.0f) << "no box behind it";
        EXPECT_EQ(item.font, c.font);
        EXPECT_EQ(item.size, 10);
        EXPECT_EQ(item.flags, kFontStyleBold);
    }
    mCanvas.ClearDrawnItems();
    // Null text leaves no record at all, unlike a null font, which is recorded at the given point.
    mCanvas.RenderText2d(0, 0, yellow, nullptr, &font, 10, kGraphicsXAlignLeft, kGraphicsYAlignTop,
                         kFontStyleNone, kFontLayoutDefault);
    EXPECT_TRUE(mCanvas.GetDrawnItems().empty()) << "no text";
}

TEST_F(StyledTextTest, TheTextIsPlacedInItsRectangleByTheFontsMeasure)
{
    const Color top(1, 0, 0, 1);
    const Color bottom(0, 0, 1, 0.5f);
    const Rect rect(100, 50, 200, 40);
    using Draw = std::function<void(GraphicsCanvas&)>;
    // Each case holds its call as a function, so that narrow and wide text, one or two colours,
    // and rectangle or point can share the same checks.
    const struct
    {
        const char* what;
        Draw draw;
        int x;
        int y;
        // The overloads with one colour are expected to use it for the bottom as well, so their
        // cases name top here.
        Color bottom;
    } cases[] = {
        // 60 x 10 centred both ways.
        {"centred in the rectangle",
         [&](GraphicsCanvas& c)
         {
             // 100 + (200 - 60) / 2 = 170 and 50 + (40 - 10) / 2 = 65.
             c.RenderText2d(rect, top, bottom, "abcdefghijkl", mFont, 10, kGraphicsXAlignCenter,
                            kGraphicsYAlignCenter, kFontStyleBold, kFontLayoutDefault);
         },
         170, 65, bottom},
        // 15 x 10: half of 15 rounds down.
        {"an odd width centred",
         [&](GraphicsCanvas& c)
         {
             // The half width is rounded before it is taken from the middle: 200 - 7 = 193.
             // Halving the free space instead, 185 / 2, would give 192.
             c.RenderText2d(rect, top, bottom, L"abc", mFont, 10, kGraphicsXAlignCenter,
                            kGraphicsYAlignCenter, kFontStyleBold, kFontLayoutDefault);
         },
         193, 65, bottom},
        {"right and bottom in the rectangle, one colour",
         [&](GraphicsCanvas& c)
         {
             // The far edges are at 300 and 90, less the text's 20 x 10: (280, 80).
             c.RenderText2d(rect, top, "abcd", mFont, 10, kGraphicsXAlignRight, kGraphicsYAlignBottom,
                            kFontStyleBold, kFontLayoutDefault);
         },
         280, 80, top},
        {"right of a point: the right edge on it",
         [&](GraphicsCanvas& c)
         {
             // Around a point there is no width to fill, so the text ends at the point: 30 - 20 =
             // 10.
             c.RenderText2d(30, 40, top, bottom, L"abcd", mFont, 10, kGraphicsXAlignRight, kGraphicsYAlignTop,
                            kFontStyleBold, kFontLayoutDefault);
         },
         10, 40, bottom},
        {"two lines from the bottom of a point",
         [&](GraphicsCanvas& c)
         {
             // Both lines count towards the height, so the pen goes up by 20 from 40.
             c.RenderText2d(30, 40, top, L"ab\ncd", mFont, 10, kGraphicsXAlignLeft, kGraphicsYAlignBottom,
                            kFontStyleBold, kFontLayoutDefault);
         },
         30, 20, top},
        {"unknown alignments keep the near edges",
         [&](GraphicsCanvas& c)
         {
             // Values outside the enums must fall back to the rectangle's left and top, not leave
             // the pen unset.
             c.RenderText2d(rect, top, L"abcd", mFont, 10, static_cast<GraphicsXAlign>(5),
                            static_cast<GraphicsYAlign>(-2), kFontStyleBold, kFontLayoutDefault);
         },
         100, 50, top},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        mCanvas.ClearDrawnItems();
        c.draw(mCanvas);
        const GraphicsCanvas::DrawnItem& item = OnlyText();
        EXPECT_EQ(item.x, c.x);
        EXPECT_EQ(item.y, c.y);
        EXPECT_EQ(item.color, top);
        EXPECT_EQ(item.bottomColor, c.bottom);
        EXPECT_EQ(item.font, mFont);
        EXPECT_EQ(item.flags, kFontStyleBold);
    }
}

TEST_F(StyledTextTest, NamedStylesGiveFontSizeFlagsAndColoursWithTheCallersAlpha)
{
    Style(16, kFontStyleItalic, Color(1, 0.5f, 0, 1), Color(0, 0.5f, 1, 1));
    const Color top(1, 0.5f, 0, 0.25f);
    const Color bottom(0, 0.5f, 1, 0.25f);
    using Draw = std::function<void(GraphicsCanvas&)>;
    const struct
    {
        const char* what;
        Draw draw;
        int x;
        int y;
        int size;
        std::string text;
    } cases[] = {
        {"in a rectangle, centred",
         [](GraphicsCanvas& c)
         {
             // 32 x 16 of text about (50, 50): 50 - 16 = 34 and 50 - 8 = 42.
             c.RenderText2d(Rect(0, 0, 100, 100), "abcd", kStyle, 0.25f, kGraphicsXAlignCenter,
                            kGraphicsYAlignCenter, kFontLayoutDefault);
         },
         34, 42, 16, "abcd"},
        {"wide, in a rectangle",
         [](GraphicsCanvas& c)
         {
             // 100 - 32 = 68. The record holds wide text in narrow form, so the expected string is
             // the same as for the narrow call.
             c.RenderText2d(Rect(0, 0, 100, 100), L"abcd", kStyle, 0.25f, kGraphicsXAlignRight,
                            kGraphicsYAlignTop, kFontLayoutDefault);
         },
         68, 0, 16, "abcd"},
        {"at a point",
         [](GraphicsCanvas& c)
         {
             // 16 x 16 of text ending at (50, 60) starts at (34, 44).
             c.RenderText2d(50, 60, "ab", kStyle, 0.25f, kGraphicsXAlignRight, kGraphicsYAlignBottom,
                            kFontLayoutDefault);
         },
         34, 44, 16, "ab"},
        {"wide at a point",
         [](GraphicsCanvas& c)
         {
             c.RenderText2d(50, 60, L"ab", kStyle, 0.25f, kGraphicsXAlignLeft, kGraphicsYAlignTop,
                            kFontLayoutDefault);
         },
         50, 60, 16, "ab"},
        // 16 x 0.7 = 11.2, truncated.
        {"scaled",
         [](GraphicsCanvas& c)
         {
             // Left and top alignment keep the pen at the point, so this case depends on the
             // scaled size and not on how the font measures at 11.
             c.RenderText2d(50, 60, L"ab", kStyle, 0.25f, 0.7f, kGraphicsXAlignLeft, kGraphicsYAlignTop,
                            kFontLayoutDefault);
         },
         50, 60, 11, "ab"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        mCanvas.ClearDrawnItems();
        c.draw(mCanvas);
        const GraphicsCanvas::DrawnItem& item = OnlyText();
        EXPECT_EQ(item.x, c.x);
        EXPECT_EQ(item.y, c.y);
        EXPECT_EQ(item.size, c.size);
        EXPECT_EQ(item.text, c.text);
        EXPECT_EQ(item.color, top);
        EXPECT_EQ(item.bottomColor, bottom);
        EXPECT_EQ(item.flags, kFontStyleItalic);
        EXPECT_EQ(item.font, mFont);
    }

    // No narrow text: nothing at all.
    mCanvas.ClearDrawnItems();
    mCanvas.RenderText2d(0, 0, nullptr, kStyle, 1.0f, kGraphicsXAlignLeft, kGraphicsYAlignTop,
                         kFontLayoutDefault);
    EXPECT_TRUE(mCanvas.GetDrawnItems().empty());
    // Looks at the vertices as well as the items, since a shape could be kept without a text
    // record.
    EXPECT_TRUE(mCanvas.GetDrawnPrimitives().empty());

    // No style name is the style of a missing record: the default font, white.
    mCanvas.RenderColoredText2d(0, 0, L"abcd", "", Color(1, 1, 1, 1), kFontLayoutDefault);
    const GraphicsCanvas::DrawnItem& unnamed = OnlyText();
    EXPECT_EQ(unnamed.text, "abcd");
    // The defaults name the file the fixture has already loaded, and loading the same file gives
    // the same font object, so the pointers compare equal.
    EXPECT_EQ(unnamed.font, mFont) << "fonts/jura.fnt";
}

TEST_F(StyledTextTest, BoxesHaveAThreePixelMarginAroundTheMeasuredText)
{
    const Color box(0, 0, 0, 0.5f);
    const Color white(1, 1, 1, 1);
    const Color green(0, 1, 0, 1);
    using Draw = std::function<void(GraphicsCanvas&)>;
    using Corners = std::set<std::pair<float, float>>;
    const struct
    {
        const char* what;
        Draw draw;
        // Corners of the drawn box; x and y below are the text's pen, which is placed separately.
        Corners corners;
        int x;
        int y;
        Color color;
    } cases[] = {
        // 50 x 10 of text.
        {"at its corner",
         [&](GraphicsCanvas& c)
         {
             // The box is 50 + 6 by 10 + 6, from (10, 10) to (66, 26). Uncentred, the pen shares
             // the box's corner and is not moved in by the margin.
             c.RenderText2dBox(10, 10, box, "abcdefghij", mFont, 10, false, &green, kFontStyleNone,
                               kFontLayoutDefault);
         },
         {{10, 10}, {66, 10}, {10, 26}, {66, 26}},
         10,
         10,
         green},
        {"centred",
         [&](GraphicsCanvas& c)
         {
             // The text runs from 10 - 25 = -15 and 10 - 5 = 5, and the box starts 3 pixels before
             // that at (-18, 2). With no text colour given, white is expected.
             c.RenderText2dBox(10, 10, box, "abcdefghij", mFont, 10, true, nullptr, kFontStyleNone,
                               kFontLayoutDefault);
         },
         {{-18, 2}, {38, 2}, {-18, 18}, {38, 18}},
         -15,
         5,
         white},
        // 45 wide: the text's left edge is at -12.5, truncated toward zero; the box's at -15.5
        // rounds to a whole pixel like every rectangle.
        {"centred, odd width",
         [&](GraphicsCanvas& c)
         {
             // The box is 45 + 6 = 51 wide, so its left edge of -15 puts the right one at 36. The
             // pen and the box round differently, which leaves 3 pixels between them here.
             c.RenderText2dBox(10, 10, box, "abcdefghi", mFont, 10, true, nullptr, kFontStyleNone,
                               kFontLayoutDefault);
         },
         {{-15, 2}, {36, 2}, {-15, 18}, {36, 18}},
         -12,
         5,
         white},
        // Wide text: the box is the size high, though two lines measure 32.
        {"wide text at size 16",
         [&](GraphicsCanvas& c) {
             // 16 + 6 = 22 pixels both ways: two characters of 8 across, and the font size down,
             // whatever the number of lines.
             c.RenderText2dBox(10, 10, box, L"ab\ncd", mFont, 16, false, &green, kFontStyleNone,
                               kFontLayoutDefault);
         },
         {{10, 10}, {32, 10}, {10, 32}, {32, 32}},
         10,
         10,
         green},
        {"wide text centred on the size",
         [&](GraphicsCanvas& c) {
             // The text starts at 100 - 16 = 84 and 100 - 8 = 92. The box starts 3 before that and
             // measures 38 x 22, so it ends at (119, 111).
             c.RenderText2dBox(100, 100, box, L"abcd", mFont, 16, true, &green, kFontStyleNone,
                               kFontLayoutDefault);
         },
         {{81, 89}, {119, 89}, {81, 111}, {119, 111}},
         84,
         92,
         green},
        {"a transparent box is not drawn",
         [&](GraphicsCanvas& c)
         {
             // An alpha of 0 drops the box's triangles, though the colour itself is white; the
             // text must still be recorded.
             c.RenderText2dBox(10, 10, Color(1, 1, 1, 0), "abcd", mFont, 10, false, &green, kFontStyleNone,
                               kFontLayoutDefault);
         },
         {},
         10,
         10,
         green},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        mCanvas.ClearDrawnItems();
        c.draw(mCanvas);
        EXPECT_EQ(BoxCorners(), c.corners);
        const GraphicsCanvas::DrawnItem& item = OnlyText();
        EXPECT_EQ(item.x, c.x);
        EXPECT_EQ(item.y, c.y);
        EXPECT_EQ(item.color, c.color);
        // A box call takes one text colour, so top and bottom are expected to be equal.
        EXPECT_EQ(item.bottomColor, c.color);
    }
}

TEST_F(StyledTextTest, StyledBoxesAndColouredTextTakeTheStyle)
{
    // The two colours differ, so the check below can tell which one the box text takes.
    Style(16, kFontStyleBold, Color(1, 0.5f, 0, 1), Color(0, 0, 1, 1));
    const Color box(0, 0, 0, 0.5f);
    const Color red(1, 0, 0, 1);

    // Without a text colour, the style's first colour with the alpha.
    mCanvas.RenderText2dBox(10, 10, box, L"abcd", kStyle, 0.5f, false, nullptr);
    // 32 + 6 = 38 across and 16 + 6 = 22 down from (10, 10).
    EXPECT_EQ(BoxCorners(), (std::set<std::pair<float, float>>{{10, 10}, {48, 10}, {10, 32}, {48, 32}}));
    const GraphicsCanvas::DrawnItem& styled = OnlyText();
    // The colour part is the style's color0 and the alpha is the call's 0.5. This reference must
    // be used up before the list is cleared below.
    EXPECT_EQ(styled.color, Color(1, 0.5f, 0, 0.5f));
    EXPECT_EQ(styled.size, 16);
    EXPECT_EQ(styled.flags, kFontStyleBold);
    EXPECT_EQ(styled.layout, kFontLayoutDefault);

    mCanvas.ClearDrawnItems();
    mCanvas.RenderText2dBox(10, 10, box, L"abcd", kStyle, 0.5f, false, &red);
    // A given colour is taken whole: its alpha stays 1 although 0.5 was passed for the style.
    EXPECT_EQ(OnlyText().color, red);

    // Coloured text: no visible box, in every string form.
    const std::string narrow = "ab";
    using Draw = std::function<void(GraphicsCanvas&)>;
    // The same text as a std::string, a C string and a wide string, all of which must leave the
    // same record.
    const Draw forms[] = {
        [&](GraphicsCanvas& c) { c.RenderColoredText2d(7, 8, narrow, kStyle, red, kFontLayoutDefault); },
        [&](GraphicsCanvas& c)
        { c.RenderColoredText2d(7, 8, narrow.c_str(), kStyle, red, kFontLayoutDefault); },
        [&](GraphicsCanvas& c) { c.RenderColoredText2d(7, 8, L"ab", kStyle, red, kFontLayoutDefault); },
    };
    for (const Draw& form : forms)
    {
        mCanvas.ClearDrawnItems();
        form(mCanvas);
        // These calls take no box colour; the record shows a fully transparent one, and no
        // triangles may be kept for it.
        EXPECT_TRUE(mCanvas.GetDrawnPrimitives().empty());
        const GraphicsCanvas::DrawnItem& item = OnlyText();
        EXPECT_EQ(item.x, 7);
        EXPECT_EQ(item.y, 8);
        EXPECT_EQ(item.text, "ab");
        EXPECT_EQ(item.color, red);
        EXPECT_EQ(item.boxColor, Color(0, 0, 0, 0));
        EXPECT_EQ(item.font, mFont);
        EXPECT_EQ(item.size, 16);
        EXPECT_EQ(item.flags, kFontStyleBold);
    }
}

TEST_F(StyledTextTest, ParagraphsStackTheirLinesOverOneBox)
{
    // A character is 8 pixels wide and lines are 18 apart: the size of 16 plus 2.
    Style(16, kFontStyleNone, Color(1, 1, 1, 1), Color(1, 1, 1, 1));
    const Color text(1, 1, 0, 1);
    const Color box(0, 0, 0, 0.5f);
    // The first line of the most characters is measured (32 pixels), not the widest ('W' is 16).
    const mem::vector<std::wstring> lines = {L"ab", L"abcd", L"WWWW"};
    // Centred, the text block starts at 100 - 16 - 3 = 81 and 50 - 54 / 2 - 3 = 20. The lines are
    // centred on x = 100 by their own widths of 16, 32 and 64: 92, 84 and 68. The last line is
    // wider than the box, which was sized from the second.
    const struct
    {
        bool centred;
        std::set<std::pair<float, float>> corners;
        std::vector<std::pair<int, int>> pens;
    } cases[] = {
        // 38 x (3 x 18 + 6) from (97, 47).
        {false, {{97, 47}, {135, 47}, {97, 107}, {135, 107}}, {{100, 50}, {100, 68}, {100, 86}}},
        // Centred: the box from (81 - 3, 20 - 3), each line centred in it.
        {true, {{78, 17}, {116, 17}, {78, 77}, {116, 77}}, {{92, 20}, {84, 38}, {68, 56}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.centred);
        mCanvas.ClearDrawnItems();
        mCanvas.RenderText2dParagraph(100, 50, text, box, lines, kStyle, c.centred);
        EXPECT_EQ(BoxCorners(), c.corners);
        const auto& items = mCanvas.GetDrawnItems();
        // One record per line, in the order of the lines; asserted because the loop indexes the
        // expected pens with the same k.
        ASSERT_EQ(items.size(), c.pens.size());
        for (size_t k = 0; k < items.size(); ++k)
        {
            EXPECT_EQ(std::make_pair(items[k].x, items[k].y), c.pens[k]) << k;
            EXPECT_EQ(items[k].color, text);
            EXPECT_EQ(items[k].size, 16);
        }
    }
}

TEST_F(StyledTextTest, WorldTextIsQuadsInThePlaneOfRightAndUp)
{
    // Size 20: 0.18 world units high, 20-pixel lines, so 0.009 a pixel up and 0.01197 across.
    Style(16, kFontStyleNone, Color(1, 1, 1, 1), Color(1, 1, 1, 1));
    const Color color(0, 1, 0, 1);
    Camera camera;
    const Vec3 right(1, 0, 0);
    const Vec3 up(0, 1, 0);
    // World units per font pixel: 0.18 / 20. The size comes from the call's 20, not from the
    // style's 16.
    const float c = 0.009f;
    // Across, a pixel is a third wider: 0.009 x 1.33 = 0.01197.
    const float g = c * 1.33f;
    // A leading line break is skipped but does not exempt 'a' from its left offset: each glyph
    // advances 1 + 10 + 2 pixels, so the text is 26 pixels wide.
    mCanvas.RenderText3d(nullptr, camera, Vec3(0, 0, 10), right, up, L"\nab", 20.0f, kStyle, color);
    const auto& batches = mCanvas.GetDrawnPrimitives();
    // All glyphs share one batch of two triangles each, so two glyphs make 12 vertices. Asserted,
    // since the checks below index into it.
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].type, 0);
    EXPECT_EQ(batches[0].shader, mFont->GetShader());
    ASSERT_EQ(batches[0].vertices.size(), 12u);
    // The text is centred on the position: half of 26 pixels to the left, then the first glyph's
    // left offset of 1 back in, which is -12 x 0.01197 = -0.14364.
    const float left = -13 * g + g;
    const float glyph = 10 * g;
    // The line's 0.18 is centred too, so its top is at 0.09; the glyph's top offset of 2 pixels
    // lowers the ink to 0.072. The bottom has no offset.
    const float topEdge = 0.09f - 2 * c;
    const float bottomEdge = -0.09f;
    // One quad as two triangles: top left, top right, bottom left, then top right, bottom right,
    // bottom left. The depth stays at the position's 10, because right and up have no z part.
    const Vec3 expected[] = {
        {left, topEdge, 10},         {left + glyph, topEdge, 10},    {left, bottomEdge, 10},
        {left + glyph, topEdge, 10}, {left + glyph, bottomEdge, 10}, {left, bottomEdge, 10},
    };
    for (size_t i = 0; i < 12; ++i)
    {
        // The second quad starts 2 + 1 pixels after the first one's right edge.
        const Vec3 shift = i < 6 ? Vec3() : Vec3(glyph + 3 * g, 0, 0);
        const Vec3& at = batches[0].vertices[i].position;
        // The shift is the full advance of 10 + 3 = 13 pixels, or 0.15561, and applies to the
        // second glyph's six vertices.
        EXPECT_NEAR(at.x, expected[i % 6].x + shift.x, 1e-5f) << i;
        EXPECT_NEAR(at.y, expected[i % 6].y, 1e-5f) << i;
        EXPECT_NEAR(at.z, 10, 1e-5f) << i;
        EXPECT_EQ(batches[0].vertices[i].color, color);
    }

    // Behind the camera, or narrow: nothing.
    mCanvas.ClearDrawnItems();
    // The default camera looks along +z, as the text at z = 10 above was drawn, so z = -10 is
    // behind it.
    mCanvas.RenderText3d(nullptr, camera, Vec3(0, 0, -10), right, up, L"ab", 20.0f, kStyle, color);
    // In front of the camera this time, so the missing vertices are due to the narrow string.
    mCanvas.RenderText3d(nullptr, camera, Vec3(0, 0, 10), right, up, "ab", 20.0f, kStyle, color);
    EXPECT_TRUE(mCanvas.GetDrawnPrimitives().empty());
    // Without a style name, the defaults' font draws it.
    mCanvas.RenderText3d(nullptr, camera, Vec3(0, 0, 10), right, up, L"ab", 20.0f, "", color);
    EXPECT_FALSE(mCanvas.GetDrawnPrimitives().empty());
}

TEST_F(StyledTextTest, EveryInkedGlyphReachesTheDeviceAsTwoTriangles)
{
    Style(10, kFontStyleNone, Color(1, 1, 1, 1), Color(1, 1, 1, 1));
    ASSERT_NE(mFont->GetShader(), nullptr);
    // The font's shader is a resource of its own, so it is loaded here before glyphs are drawn
    // through it.
    mEngine->GetResourceLoader()->LoadResource(mFont->GetShader());
    // The engine's own canvas, because mCanvas has no device whose triangles could be counted.
    GraphicsCanvas& canvas = *mGraphics->GetCanvas();
    RenderDevice& device = *canvas.GetRenderDevice();
    Camera camera;
    using Draw = std::function<void()>;
    const struct
    {
        const char* what;
        Draw draw;
        unsigned int triangles;
    } cases[] = {
        // The space has no ink.
        {"aligned",
         [&]
         {
             // Three of the four characters have ink, so 3 x 2 = 6 triangles.
             canvas.RenderText2d(10, 10, Color(1, 1, 1, 1), "ab c", mFont, 10, kGraphicsXAlignCenter,
                                 kGraphicsYAlignCenter, kFontStyleNone, kFontLayoutDefault);
         },
         6},
        {"coloured, through the style",
         [&] { canvas.RenderColoredText2d(0, 0, L"abcd", kStyle, Color(1, 0, 0, 1), kFontLayoutDefault); },
         8},
        // The box is two more.
        {"over a box",
         [&]
         {
             // Two glyphs give 4 triangles, and the check subtracts nothing for the box, so the
             // total covers text alone when the box is counted apart.
             canvas.RenderText2dBox(5, 5, Color(0, 0, 0, 1), "ab", mFont, 10, true, nullptr, kFontStyleNone,
                                    kFontLayoutDefault);
         },
         4},
        {"in the world",
         [&]
         {
             canvas.RenderText3d(nullptr, camera, Vec3(0, 0, 5), Vec3(1, 0, 0), Vec3(0, 1, 0), L"abc", 20.0f,
                                 kStyle, Color(1, 1, 1, 1));
         },
         6},
        {"in the world, behind the camera",
         [&]
         {
             // The same call as before except for the sign of z, so the 0 comes from the position.
             canvas.RenderText3d(nullptr, camera, Vec3(0, 0, -5), Vec3(1, 0, 0), Vec3(0, 1, 0), L"abc", 20.0f,
                                 kStyle, Color(1, 1, 1, 1));
         },
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Drawing to the device happens between BeginFrame() and EndFrame(), and each case has a
        // frame of its own.
        ASSERT_TRUE(canvas.BeginFrame());
        // The device's count keeps running, so a case is measured by the difference. It is read
        // before EndFrame(), by which time the triangles must have reached the device.
        const unsigned int before = device.GetNumFacesRendered();
        c.draw();
        EXPECT_EQ(device.GetNumFacesRendered() - before, c.triangles);
        canvas.EndFrame();
    }
}

} // namespace
} // namespace GAME
