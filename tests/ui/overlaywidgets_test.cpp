// The boat overlay, the pie widget and the statistics panel on a headless engine: their timing,
// what they draw where, and the texture references their copies hold.
#include "engine/core/singleton.h"
#include "fixtures/fileengine.h"
#include "fixtures/fontkit.h"
#include "io/baseresourcemanager.h"
#include "lib/ddswriter.h"
#include "lib/texwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicstexture.h"
#include "ui/boatoverlayactivity.h"
#include "ui/graphicscanvas.h"
#include "ui/pieomatic.h"
#include "ui/statisticsdisplay.h"
#include "ui/stylemanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME
{
namespace
{

// The boat takes no arguments and looks for its pictures itself, so these paths must match the
// ones it loads, and the files must exist before one is constructed.
constexpr const char* kMapA = "Sandbox/Orvane/BoatMap.tex";
constexpr const char* kMapB = "Sandbox/Orvane/BoatMap2.tex";
constexpr const char* kShip = "Sandbox/Orvane/PirateShip.tex";

class OverlayWidgetsTest : public test::FileEngineTest
{
protected:
    void SetUp() override
    {
        FileEngineTest::SetUp();
        // The three pictures have different sizes, so a drawn rectangle tells which picture gave
        // it its size.
        Write(kMapA, BuildTex(15, {BuildDds(DdsPixels::kBgra8, 64, 32)}));
        Write(kMapB, BuildTex(15, {BuildDds(DdsPixels::kBgra8, 16, 16)}));
        Write(kShip, BuildTex(15, {BuildDds(DdsPixels::kBgra8, 8, 4)}));
        Write("ui/base.dds", BuildDds(DdsPixels::kBgra8, 64, 64));
        Write("ui/segments.dds", BuildDds(DdsPixels::kBgra8, 40, 40));
    }
    int References(const std::string& name) const
    {
        return Graphics()->GetTextureManager()->GetReferenceCount(name);
    }
    // The textured rectangles drawn, each as its texture's width and its rectangle.
    mem::vector<GraphicsCanvas::DrawnItem> Drawn(const OverlayActivity& activity) const
    {
        // A fresh canvas for each call keeps the items of one Render apart from the next. Keeping
        // has to be switched on before rendering, and the items are returned by value because the
        // canvas ends with this function.
        GraphicsCanvas canvas(Graphics()->GetRenderDevice(), nullptr);
        canvas.SetKeepDrawnItems(true);
        activity.Render(canvas);
        return canvas.GetDrawnItems();
    }
    const RenderTexture* Frame(const char* name) const
    {
        // Loading and unloading in pairs leaves the reference count as it was. The returned
        // pointer is therefore held by nobody here: it is good for comparison while something
        // else, such as a living boat, still has the texture.
        GraphicsTexture* texture = Graphics()->LoadTexture(name);
        const RenderTexture* frame = texture->GetTexture();
        Graphics()->UnloadTexture(texture);
        return frame;
    }
};

TEST_F(OverlayWidgetsTest, TheBoatBlinksItsMapMovesItsShipAndFinishesAfterFiveSeconds)
{
    // Allocated with new because the manager takes it over further down; until then the test
    // updates and draws it directly.
    auto* boat = new BoatOverlayActivity;
    struct Step
    {
        int ms;
        const char* map;
        Rect ship;
        bool finished;
    };
    // Every map frame is drawn in map frame A's rectangle round (512, 384), as the device reduced it.
    const float mapWidth = float(Frame(kMapA)->GetWidth());
    const float mapHeight = float(Frame(kMapA)->GetHeight());
    // If both frames came out equally wide, the rectangle checks below could not tell frame A's
    // size from frame B's.
    ASSERT_NE(mapWidth, float(Frame(kMapB)->GetWidth()));
    // The times add up to 0, 499, 500, 2500 and 5000 ms. The ship goes from (350, 460) to (700,
    // 314) over 5000 ms, so 499 ms is 0.0998 of the way and 500 ms gives x = 350 + 35 = 385. The
    // map fits half seconds counted from zero, B on even ones and A on odd ones: 2500 / 500 = 5
    // shows A, 5000 / 500 = 10 shows B. At exactly 5000 ms the boat is not finished yet.
    const Step steps[] = {
        {0, kMapB, Rect(350, 460, 8, 4), false},
        {499, kMapB, Rect(350 + 350 * 0.0998f, 460 - 146 * 0.0998f, 8, 4), false},
        {1, kMapA, Rect(385, 445.4f, 8, 4), false},
        {2000, kMapA, Rect(525, 387, 8, 4), false},
        {2500, kMapB, Rect(700, 314, 8, 4), false},
    };
    for (const Step& step : steps)
    {
        boat->Update(step.ms);
        SCOPED_TRACE(step.ms);
        const auto items = Drawn(*boat);
        // The map is drawn first and the ship over it, so the indices below depend on the drawing
        // order.
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].texture, Frame(step.map));
        EXPECT_EQ(items[0].rect.x, 512.0f - mapWidth / 2.0f);
        EXPECT_EQ(items[0].rect.y, 384.0f - mapHeight / 2.0f);
        EXPECT_EQ(items[0].rect.width, mapWidth);
        EXPECT_EQ(items[0].rect.height, mapHeight);
        EXPECT_EQ(items[1].texture, Frame(kShip));
        EXPECT_NEAR(items[1].rect.x, step.ship.x, 1e-3f);
        EXPECT_NEAR(items[1].rect.y, step.ship.y, 1e-3f);
        EXPECT_EQ(items[1].rect.width, float(Frame(kShip)->GetWidth()));
        EXPECT_EQ(boat->Finished(), step.finished);
    }

    OverlayActivityManager manager;
    manager.AddActivity(boat);
    // One more millisecond makes 5001, which is past the end. The manager's update does not
    // destroy a finished activity, since the boat is still read afterwards.
    manager.Update(1);
    EXPECT_TRUE(boat->Finished());
    GraphicsCanvas canvas(Graphics()->GetRenderDevice(), nullptr);
    canvas.SetKeepDrawnItems(true);
    manager.Render(canvas);
    EXPECT_TRUE(canvas.GetDrawnItems().empty());

    // Copies hold their own references; clearing the manager gives back the original's.
    {
        BoatOverlayActivity copy(*boat);
        BoatOverlayActivity assigned;
        // The target already holds references from its own construction. Assignment must give
        // those back before or after taking new ones, or the count would be 4 instead of 3.
        assigned = copy;
        EXPECT_EQ(References(kMapA), 3);
        EXPECT_EQ(References(kShip), 3);
    }
    EXPECT_EQ(References(kMapA), 1);
    // The boat pointer is dead after this, so the copies above had to be made first.
    manager.Clear();
    for (const char* name : {kMapA, kMapB, kShip})
    {
        // Zero or below both mean that nobody holds the texture any more.
        EXPECT_LE(References(name), 0) << name;
    }
}

TEST_F(OverlayWidgetsTest, PieSegmentsSweepAndFadeOnTheirClock)
{
    PieOmatic pie("ui/base.dds", "ui/segments.dds");
    ASSERT_EQ(pie.GetSegments().size(), 30u);
    // Segment 0 points up; the rim passes through the 40 x 40 picture's corners.
    EXPECT_NEAR(pie.GetSegments()[0].position.x, 0.0f, 1e-4f);
    // Half the diagonal of a 40 x 40 square is 40 * 0.7071 = 28.28, and up is negative y.
    EXPECT_NEAR(pie.GetSegments()[0].position.y, -40.0f * 0.70710677f, 1e-4f);
    // The rim lies outside the picture at the top, so the coordinate falls below zero: (1 -
    // 1.4142) / 2 = -0.207.
    EXPECT_NEAR(pie.GetSegments()[0].texCoord.y, (1.0f - 1.4142135f) / 2.0f, 1e-5f);

    struct Step
    {
        int ms;
        int current;
        uint32_t timer;
    };
    // 33 ms updates flip a segment every second update; 100 ms flips one and keeps 34; a negative
    // time counts as 100.
    const Step sweep[] = {{33, 0, 33}, {33, 1, 0}, {33, 1, 33}, {33, 2, 0}, {100, 3, 34}, {-5, 5, 2}};
    // A segment lasts 66 ms. The update of 100 ms passes one flip and leaves 100 - 66 = 34; the
    // negative one adds 100 to that, and 134 = 2 * 66 + 2 passes two flips and leaves 2. The steps
    // build on each other, so their order matters.
    for (const Step& step : sweep)
    {
        pie.Update(step.ms);
        EXPECT_EQ(pie.GetCurrentSegment(), step.current) << step.ms;
        EXPECT_EQ(pie.GetSegmentTimer(), step.timer) << step.ms;
    }
    // Five flips have passed, so segments 0 to 4 aim at clear while 5, the current one, still aims
    // at full. Segment 0 flipped at 66 ms, and the later updates of 33 + 33 + 100 + 100 = 266 ms
    // moved its alpha, to 1 - 0.532 = 0.468.
    EXPECT_EQ(pie.GetSegments()[0].targetAlpha, 0.0f);
    EXPECT_EQ(pie.GetSegments()[4].targetAlpha, 0.0f);
    EXPECT_EQ(pie.GetSegments()[5].targetAlpha, 1.0f);
    // A default-mode change takes half a second: 266 ms of it have passed for segment 0.
    EXPECT_NEAR(pie.GetSegments()[0].alpha, 1.0f - 0.266f / 0.5f, 1e-4f);

    pie.FadeIn();
    // The fade takes one second: nine updates of 100 ms reach 0.9 and the tenth completes it.
    for (int i = 0; i < 9; ++i)
    {
        pie.Update(100);
    }
    EXPECT_NEAR(pie.GetFade(), 0.9f, 1e-5f);
    pie.Update(100);
    // Exact on purpose: the end of the fade must land on 1 itself, which ten float steps of a
    // tenth need not do without a clamp.
    EXPECT_EQ(pie.GetFade(), 1.0f);

    // Wedge mode: ten instant segments, still at most 100 ms per update.
    pie.SetWedgeMode(true);
    ASSERT_EQ(pie.GetSegments().size(), 10u);
    // Switching the mode rebuilds the segments and starts the sweep over, so neither the position
    // nor the faded alphas of the first part carry over.
    EXPECT_EQ(pie.GetCurrentSegment(), 0);
    for (const PieOmatic::Segment& segment : pie.GetSegments())
    {
        EXPECT_EQ(segment.alpha, 1.0f);
    }
    // Counts as 100 ms, half of a wedge's 200. Without the cap this update alone would have passed
    // two wedges; with it the second one lands exactly on the flip and leaves a timer of 0.
    pie.Update(500);
    EXPECT_EQ(pie.GetCurrentSegment(), 0);
    pie.Update(500);
    EXPECT_EQ(pie.GetCurrentSegment(), 1);
    EXPECT_EQ(pie.GetSegmentTimer(), 0u);
    // A flip sets the target, and the updates after it move the alpha, as with segment 0 above.
    // One millisecond is enough here because the change is instant in this mode.
    pie.Update(1);
    EXPECT_EQ(pie.GetSegments()[0].alpha, 0.0f);
}

TEST_F(OverlayWidgetsTest, PieCopiesHoldTheirOwnReferencesAndAMissingSegmentTextureDrawsNothing)
{
    {
        PieOmatic pie("ui/base.dds", "ui/segments.dds");
        PieOmatic copy(pie);
        // Shares the base but has no segment picture, so the assignment below has to bring in both
        // the segment texture and the segments.
        PieOmatic assigned("ui/base.dds", "ui/none.dds");
        EXPECT_EQ(References("ui/base.dds"), 3);
        assigned = copy;
        // Still 3: the assigned pie gave back its old reference to the base when it took the
        // copy's.
        EXPECT_EQ(References("ui/base.dds"), 3);
        EXPECT_EQ(References("ui/segments.dds"), 3);
        EXPECT_EQ(assigned.GetSegments().size(), 30u);
    }
    EXPECT_LE(References("ui/base.dds"), 0);
    EXPECT_LE(References("ui/segments.dds"), 0);

    PieOmatic bare("ui/base.dds", "");
    EXPECT_TRUE(bare.GetSegments().empty());
    // With no segments to step through, updating must still be harmless.
    bare.Update(100);
    GraphicsCanvas canvas(Graphics()->GetRenderDevice(), nullptr);
    canvas.SetKeepDrawnItems(true);
    bare.Render(canvas, Vec2(100.0f, 100.0f), 1.0f);
    // The base picture exists, yet it is not drawn either. Rectangles and primitives are kept in
    // separate lists, so both have to be empty.
    EXPECT_TRUE(canvas.GetDrawnItems().empty());
    EXPECT_TRUE(canvas.GetDrawnPrimitives().empty());
}

TEST_F(OverlayWidgetsTest, TheStatisticsPanelStacksItsLinesAtTheRightAndForgetsThem)
{
    StatisticsDisplay statistics;
    statistics.AddTextLine("frame");
    statistics.AddGraphLine("cpu", 30.0f, Color(1.0f, 0.0f, 0.0f, 1.0f));
    statistics.AddGraphLine("idle", 0.0f, Color(0.0f, 1.0f, 0.0f, 1.0f));
    statistics.AddGraphLine("spare", -4.0f, Color(0.0f, 0.0f, 1.0f, 1.0f));
    // With the four lines above this makes 54, more than the panel shows. The height below allows
    // for fifty, and "cpu" still sits on the second line, so it is the latest lines that are left
    // out.
    for (int i = 0; i < 50; ++i)
    {
        statistics.AddTextLine("more");
    }
    const FontStyle* style = Singleton<StyleManager>::Get()->GetStyle(mLog.GetUtilityFontStyle());
    ASSERT_NE(style, nullptr);
    // Line spacing is the font size plus 4, while a bar is the size plus 2 high, which leaves a
    // gap of 2 between neighbouring bars.
    const float step = float(style->size) + 4.0f;
    const float width = float(Graphics()->GetWidth());

    GraphicsCanvas canvas(Graphics()->GetRenderDevice(), nullptr);
    canvas.SetKeepDrawnItems(true);
    statistics.Render(canvas);
    const auto& items = canvas.GetDrawnItems();
    std::vector<GraphicsCanvas::DrawnItem> rects;
    // Text items are kept in the same list, so the rectangles are picked out before their count
    // and order are checked.
    for (const auto& item : items)
    {
        if (item.kind == GraphicsCanvas::DrawnItem::kRect)
        {
            rects.push_back(item);
        }
    }
    ASSERT_EQ(rects.size(), 2u);
    // Text without a font measures nothing: the panel is the margin around fifty lines.
    EXPECT_EQ(rects[0].rect.x, width - 54.0f);
    // The lines start 50 pixels from the top and end 50 from the right edge. The background
    // reaches 4 further on every side, which gives 46 here, 54 at the left and a width of 4 + 4 =
    // 8 around empty text.
    EXPECT_EQ(rects[0].rect.y, 46.0f);
    EXPECT_EQ(rects[0].rect.width, 8.0f);
    EXPECT_EQ(rects[0].rect.height, 50.0f * step + 8.0f);
    EXPECT_EQ(rects[0].color.a, 0.5f);
    // Only the positive value has a bar, on the second line.
    EXPECT_EQ(rects[1].rect.x, width - 50.0f);
    EXPECT_EQ(rects[1].rect.y, 50.0f + step);
    // One pixel per unit of the value.
    EXPECT_EQ(rects[1].rect.width, 30.0f);
    EXPECT_EQ(rects[1].rect.height, float(style->size) + 2.0f);
    EXPECT_EQ(rects[1].color.r, 1.0f);
    // Rendering empties the list, so whoever wants a lasting display adds its lines again every
    // frame.
    EXPECT_TRUE(statistics.GetLines().empty());

    // Lines added after the drawing wait for the next frame.
    statistics.AddTextLine("next");
    EXPECT_EQ(statistics.GetLines().size(), 1u);
}

// Two lines of 120 and 80 pixels at size 12 on a 1280-pixel-wide screen.
TEST(StatisticsPanel, LinesOfKnownWidthsSetThePanelsWidthAndPlace)
{
    test::CapturingEngine engine;
    engine.Initialize(nullptr, test::HeadlessSettings(1280, 720), false, nullptr, std::string(), false, true,
                      "nosound", false, false);
    {
        // Every character 8 pixels wide.
        std::unique_ptr<GraphicsFont2> font = test::MakeFont(test::MakeBlockFntx(12, 8), "fonts/stats.fnt");
        FontStyle* style = Singleton<StyleManager>::Get()->GetStyle(engine.GetUtilityFontStyle());
        ASSERT_NE(style, nullptr);
        // The style belongs to the style manager and is changed in place, so its old values are
        // kept and put back at the end of the block. Otherwise it would keep a pointer to a font
        // that is gone once this block ends.
        const FontStyle kept = *style;
        style->font = font.get();
        style->size = 12;
        style->flags = kFontStyleNone;

        StatisticsDisplay statistics;
        statistics.AddTextLine(std::string(15, 'a').c_str());
        statistics.AddTextLine(std::string(10, 'b').c_str());
        GraphicsCanvas canvas(engine.GetGraphicsEngine()->GetRenderDevice(), nullptr);
        canvas.SetKeepDrawnItems(true);
        statistics.Render(canvas);
        std::vector<Rect> rects;
        std::vector<std::pair<int, int>> texts;
        for (const GraphicsCanvas::DrawnItem& item : canvas.GetDrawnItems())
        {
            if (item.kind == GraphicsCanvas::DrawnItem::kRect)
            {
                rects.push_back(item.rect);
            }
            else if (item.kind == GraphicsCanvas::DrawnItem::kText)
            {
                texts.emplace_back(item.x, item.y);
            }
        }
        // The text's right edge is 1280 - 50 = 1230, and the longer line is 15 * 8 = 120 wide, so
        // the text column begins at 1110. With the margin of 4 the panel starts at 1106 and is 128
        // wide; two lines of 12 + 4 plus 8 make it 40 high.
        EXPECT_EQ(rects, std::vector<Rect>({Rect(1106, 46, 128, 40)})) << "the background only";
        // Both lines start at the same x, 2 pixels inside the column, so the shorter one is not
        // pushed to the right. They are 16 apart.
        EXPECT_EQ(texts, (std::vector<std::pair<int, int>>{{1112, 50}, {1112, 66}}));
        style->font = kept.font;
        style->size = kept.size;
        style->flags = kept.flags;
    }
    // Comes after the inner block, so the canvas and the font are gone before the engine shuts
    // down.
    engine.Shutdown();
}

} // namespace
} // namespace GAME
