// Text anchored at a point on the canvas: where each alignment puts the text's top-left corner.
#include "fixtures/enginefixture.h"
#include "fixtures/fontkit.h"
#include "fixtures/recordingcanvas.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace GAME
{
namespace
{

using CanvasTextTest = test::RecordingCanvasTest;

TEST_F(CanvasTextTest, AlignmentsAnchorTheTextsEdgesOrMiddleAtThePoint)
{
    // Glyphs half the size wide and lines of the size, made on a headless engine's device.
    test::CapturingEngine engine;
    engine.Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                      "nosound", false, false);
    std::unique_ptr<GraphicsFont2> made = test::MakeFont(test::MakeBlockFntx(10, 5));
    GraphicsFont2& font = *made;
    const Color yellow(1, 1, 0, 0.5f);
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
        mCanvas->ClearDrawnItems();
        mCanvas->RenderText2d(100, 50, yellow, c.text, c.font, 10, c.alignX, c.alignY, kFontStyleBold,
                              kFontLayoutDefault);
        ASSERT_EQ(mCanvas->GetDrawnItems().size(), 1u);
        const GraphicsCanvas::DrawnItem& item = mCanvas->GetDrawnItems()[0];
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
    mCanvas->ClearDrawnItems();
    mCanvas->RenderText2d(0, 0, yellow, nullptr, &font, 10, kGraphicsXAlignLeft, kGraphicsYAlignTop,
                          kFontStyleNone, kFontLayoutDefault);
    EXPECT_TRUE(mCanvas->GetDrawnItems().empty()) << "no text";
    made.reset();
    engine.Shutdown();
}

} // namespace
} // namespace GAME
