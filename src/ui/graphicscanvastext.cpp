/*
 * Draws text on the canvas and in the world. The many 2D overloads narrow down to two paths,
 * aligned text and boxed text, which measure the string, settle a pen position and meet in
 * DrawFontText, where the request is recorded and the font renders it. Overloads that take a style
 * name fetch font, size, flags and colours from the style manager and draw nothing when the style
 * is not found. Paragraphs draw their own box and send each line down the aligned path. World text
 * bypasses all this and builds its glyph quads itself, in one triangle list.
 */
#include "engine/core/singleton.h"
#include "engine/core/widetext.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"
#include "ui/stylemanager.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace GAME
{

namespace
{

constexpr Name kBoxStyle = Name::Create("normal");
constexpr Name kFontShaderStyle = Name::Create("filtered");
// The box reaches this far past the text on every side.
constexpr int kBoxMargin = 3;
// Pixels between the lines of a paragraph beyond the style's size.
constexpr int kParagraphLeading = 2;
// World height of world text per unit of its size, and the width of a pixel beside its height.
constexpr float kWorldTextHeight = 0.009f;
constexpr float kWorldTextAspect = 1.33f;

// Right puts the far edge at the far edge, centre the middle in the middle; any other value keeps
// the near edge.
int AlignedPen(float at, float extent, int measured, int align)
{
    switch (align)
    {
    case kGraphicsXAlignRight:
        // With the near edge at 100, an extent of 200 and text 50 wide, the pen lands at 250 and
        // the text ends at 300.
        return static_cast<int>(at + extent - static_cast<float>(measured));
    case kGraphicsXAlignCenter:
        // The same numbers give 200 - 25 = 175. The measured size is halved as a whole number, so
        // text 51 wide starts at 175 too.
        return static_cast<int>(extent * 0.5f + at - static_cast<float>(measured / 2));
    default:
        return static_cast<int>(at);
    }
}

// A rectangle without size makes the alignments work around the point itself. For text 40 wide at
// x 100, left starts at 100, centre at 80 and right at 60.
Rect PointRect(int x, int y)
{
    return Rect(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f);
}

// The result may be null, and the callers test it before use.
FontStyle* FindStyle(const std::string& name)
{
    return Singleton<StyleManager>::Get()->GetStyle(name);
}

// Replaces the colour's own alpha instead of scaling it, so a half-transparent style drawn with
// alpha 1 comes out opaque.
Color WithAlpha(const Color& color, float alpha)
{
    return Color(color.r, color.g, color.b, alpha);
}

// Negative sizes become 0; converted directly, -1 would turn into 4294967295.
uint32_t FontSize(int size)
{
    return static_cast<uint32_t>(std::max(size, 0));
}

} // namespace

// Lets narrow and wide text share one code path. It holds views and owns nothing, so it must not
// outlive the caller's string; whoever needs the text longer takes the copy that Kept makes.
struct GraphicsCanvas::TextRef
{
    // Built from a plain character pointer, the view runs to the terminating zero, so callers must
    // rule out null first.
    explicit TextRef(std::string_view text) : narrow(text) {}
    explicit TextRef(std::wstring_view text) : wide(text), isWide(true) {}

    // 0 x 0 without a font.
    void Measure(GraphicsFont2* font, int size, FontStyleFlag flags, FontLayout layout, int& width,
                 int& height) const
    {
        // Start at zero because without a font neither branch below writes them.
        uint32_t measuredWidth = 0;
        uint32_t measuredHeight = 0;
        if (font != nullptr && isWide)
        {
            font->MeasureText(wide, FontSize(size), flags, measuredWidth, measuredHeight, layout);
        }
        else if (font != nullptr)
        {
            font->MeasureText(narrow, FontSize(size), flags, measuredWidth, measuredHeight, layout);
        }
        width = static_cast<int>(measuredWidth);
        height = static_cast<int>(measuredHeight);
    }
    // Takes the font by reference, which leaves the null test to DrawFontText.
    void Render(GraphicsFont2& font, int x, int y, int size, const Color& top, const Color& bottom,
                FontStyleFlag flags, FontLayout layout) const
    {
        if (isWide)
        {
            font.RenderText(wide, x, y, FontSize(size), top, bottom, flags, layout);
        }
        else
        {
            font.RenderText(narrow, x, y, FontSize(size), top, bottom, flags, layout);
        }
    }
    // Wide text is kept as UTF-8.
    std::string Kept() const { return isWide ? WideToUtf8(wide) : std::string(narrow); }

    // Only the view that matches isWide is filled; the other stays empty.
    std::string_view narrow;
    std::wstring_view wide;
    bool isWide = false;
};

// The common end of the aligned and boxed paths. The position it gets is the final pen position,
// with alignment and centring already worked out.
void GraphicsCanvas::DrawFontText(GraphicsFont2* font, const TextRef& text, int x, int y, int size,
                                  const Color& top, const Color& bottom, FontStyleFlag flags,
                                  FontLayout layout, const Color& boxColor, bool centred)
{
    // Null when nothing is to be kept. The request is filled in before the font is tested, so text
    // without a font is recorded although it is not drawn.
    if (DrawnItem* item = KeepRequest(DrawnItem::kText))
    {
        item->x = x;
        item->y = y;
        item->boxColor = boxColor;
        // A copy, because the text reference only views the caller's string.
        item->text = text.Kept();
        item->font = font;
        item->size = size;
        item->centred = centred;
        item->color = top;
        item->bottomColor = bottom;
        item->flags = flags;
        item->layout = layout;
    }
    if (font != nullptr)
    {
        text.Render(*font, x, y, size, top, bottom, flags, layout);
    }
}

// Measures the text once, then places it on each axis separately. Text larger than the rectangle
// is not clipped or shrunk: right and centre alignment simply start it before the near edge.
void GraphicsCanvas::RenderAlignedText(const Rect& rect, const Color& top, const Color& bottom,
                                       const TextRef& text, GraphicsFont2* font, int size,
                                       GraphicsXAlign alignX, GraphicsYAlign alignY, FontStyleFlag flags,
                                       FontLayout layout)
{
    int width = 0;
    int height = 0;
    text.Measure(font, size, flags, layout, width, height);
    // The vertical alignments share the horizontal ones' numbers.
    const int x = AlignedPen(rect.x, rect.width, width, alignX);
    const int y = AlignedPen(rect.y, rect.height, height, alignY);
    // The transparent box colour and the false flag mark the record as plain text without a box.
    DrawFontText(font, text, x, y, size, top, bottom, flags, layout, Color(0.0f, 0.0f, 0.0f, 0.0f), false);
}

// The point is the middle of the box when centred, otherwise the top left corner of the box. A
// negative box height means that the measured text height decides.
void GraphicsCanvas::RenderBoxedText(int x, int y, const Color& boxColor, const TextRef& text,
                                     GraphicsFont2* font, int size, int boxHeight, bool centred,
                                     const Color* textColor, FontStyleFlag flags, FontLayout layout)
{
    int width = 0;
    int height = 0;
    text.Measure(font, size, flags, kFontLayoutDefault, width, height);
    if (boxHeight >= 0)
    {
        height = boxHeight;
    }
    // Both margins are added, so text 100 wide gets a box 106 wide.
    const float boxWidth = static_cast<float>(width + 2 * kBoxMargin);
    const float boxTall = static_cast<float>(height + 2 * kBoxMargin);
    float boxX = static_cast<float>(x);
    float boxY = static_cast<float>(y);
    float textX = boxX;
    float textY = boxY;
    if (centred)
    {
        // Box and text are each centred on the point, which leaves an equal margin around the
        // text. At 200, 100 with text 100 by 20, the box of 106 by 26 starts at 147, 87 and the
        // text at 150, 90.
        boxX -= boxWidth * 0.5f;
        boxY -= boxTall * 0.5f;
        textX -= static_cast<float>(width) * 0.5f;
        textY -= static_cast<float>(height) * 0.5f;
    }
    // A fully transparent box shows nothing under alpha blending.
    if (boxColor.a > 0.0f)
    {
        DrawStyledRect(Rect(boxX, boxY, boxWidth, boxTall), kBoxStyle, boxColor);
    }
    // Without a text colour the text is opaque white.
    const Color color = textColor != nullptr ? *textColor : Color(1.0f, 1.0f, 1.0f, 1.0f);
    DrawFontText(font, text, static_cast<int>(textX), static_cast<int>(textY), size, color, color, flags,
                 layout, boxColor, centred);
}

// ---- Aligned text ----

void GraphicsCanvas::RenderText2d(const Rect& rect, const Color& top, const Color& bottom, const char* text,
                                  GraphicsFont2* font, int size, GraphicsXAlign alignX, GraphicsYAlign alignY,
                                  FontStyleFlag flags, FontLayout layout)
{
    // Null text is dropped here, before a view is built on it, so the narrow overloads that
    // forward to this one need no test.
    if (text != nullptr)
    {
        RenderAlignedText(rect, top, bottom, TextRef(text), font, size, alignX, alignY, flags, layout);
    }
}

// A reference cannot be null, so there is nothing to test; an empty string still goes all the way
// through and can be recorded.
void GraphicsCanvas::RenderText2d(const Rect& rect, const Color& top, const Color& bottom,
                                  const std::wstring& text, GraphicsFont2* font, int size,
                                  GraphicsXAlign alignX, GraphicsYAlign alignY, FontStyleFlag flags,
                                  FontLayout layout)
{
    RenderAlignedText(rect, top, bottom, TextRef(text), font, size, alignX, alignY, flags, layout);
}

// One colour serves as both top and bottom, which gives text without a gradient.
void GraphicsCanvas::RenderText2d(const Rect& rect, const Color& color, const char* text, GraphicsFont2* font,
                                  int size, GraphicsXAlign alignX, GraphicsYAlign alignY, FontStyleFlag flags,
                                  FontLayout layout)
{
    RenderText2d(rect, color, color, text, font, size, alignX, alignY, flags, layout);
}

void GraphicsCanvas::RenderText2d(const Rect& rect, const Color& color, const std::wstring& text,
                                  GraphicsFont2* font, int size, GraphicsXAlign alignX, GraphicsYAlign alignY,
                                  FontStyleFlag flags, FontLayout layout)
{
    RenderText2d(rect, color, color, text, font, size, alignX, alignY, flags, layout);
}

// The forms that take a point differ from the rectangle forms only in passing a rectangle without
// size.
void GraphicsCanvas::RenderText2d(int x, int y, const Color& color, const char* text, GraphicsFont2* font,
                                  int size, GraphicsXAlign alignX, GraphicsYAlign alignY, FontStyleFlag flags,
                                  FontLayout layout)
{
    RenderText2d(PointRect(x, y), color, color, text, font, size, alignX, alignY, flags, layout);
}

void GraphicsCanvas::RenderText2d(int x, int y, const Color& color, const std::wstring& text,
                                  GraphicsFont2* font, int size, GraphicsXAlign alignX, GraphicsYAlign alignY,
                                  FontStyleFlag flags, FontLayout layout)
{
    RenderText2d(PointRect(x, y), color, color, text, font, size, alignX, alignY, flags, layout);
}

void GraphicsCanvas::RenderText2d(int x, int y, const Color& top, const Color& bottom, const char* text,
                                  GraphicsFont2* font, int size, GraphicsXAlign alignX, GraphicsYAlign alignY,
                                  FontStyleFlag flags, FontLayout layout)
{
    RenderText2d(PointRect(x, y), top, bottom, text, font, size, alignX, alignY, flags, layout);
}

void GraphicsCanvas::RenderText2d(int x, int y, const Color& top, const Color& bottom,
                                  const std::wstring& text, GraphicsFont2* font, int size,
                                  GraphicsXAlign alignX, GraphicsYAlign alignY, FontStyleFlag flags,
                                  FontLayout layout)
{
    RenderText2d(PointRect(x, y), top, bottom, text, font, size, alignX, alignY, flags, layout);
}

// ---- Text in a named style ----

void GraphicsCanvas::RenderText2d(const Rect& rect, const char* text, const std::string& style, float alpha,
                                  GraphicsXAlign alignX, GraphicsYAlign alignY, FontLayout layout)
{
    // Null text skips the style lookup as well. Of the style's two colours the first becomes the
    // top and the second the bottom, both with the caller's alpha.
    if (const FontStyle* found = text != nullptr ? FindStyle(style) : nullptr)
    {
        RenderText2d(rect, WithAlpha(found->color0, alpha), WithAlpha(found->color1, alpha), text,
                     found->font, static_cast<int>(found->size), alignX, alignY, found->flags, layout);
    }
}

void GraphicsCanvas::RenderText2d(const Rect& rect, const std::wstring& text, const std::string& style,
                                  float alpha, GraphicsXAlign alignX, GraphicsYAlign alignY,
                                  FontLayout layout)
{
    if (const FontStyle* found = FindStyle(style))
    {
        RenderText2d(rect, WithAlpha(found->color0, alpha), WithAlpha(found->color1, alpha), text,
                     found->font, static_cast<int>(found->size), alignX, alignY, found->flags, layout);
    }
}

// Passes null text on, as the rectangle form tests it.
void GraphicsCanvas::RenderText2d(int x, int y, const char* text, const std::string& style, float alpha,
                                  GraphicsXAlign alignX, GraphicsYAlign alignY, FontLayout layout)
{
    RenderText2d(PointRect(x, y), text, style, alpha, alignX, alignY, layout);
}

void GraphicsCanvas::RenderText2d(int x, int y, const std::wstring& text, const std::string& style,
                                  float alpha, GraphicsXAlign alignX, GraphicsYAlign alignY,
                                  FontLayout layout)
{
    RenderText2d(PointRect(x, y), text, style, alpha, alignX, alignY, layout);
}

// The scale changes the font size only; the position stays as given.
void GraphicsCanvas::RenderText2d(int x, int y, const std::wstring& text, const std::string& style,
                                  float alpha, float scale, GraphicsXAlign alignX, GraphicsYAlign alignY,
                                  FontLayout layout)
{
    if (const FontStyle* found = FindStyle(style))
    {
        // Cut to a whole number: size 15 at scale 1.5 gives 22, not 22.5.
        const int size = static_cast<int>(static_cast<float>(found->size) * scale);
        RenderText2d(PointRect(x, y), WithAlpha(found->color0, alpha), WithAlpha(found->color1, alpha), text,
                     found->font, size, alignX, alignY, found->flags, layout);
    }
}

// ---- Boxes and paragraphs ----

void GraphicsCanvas::RenderText2dBox(int x, int y, const Color& boxColor, const char* text,
                                     GraphicsFont2* font, int size, bool centred, const Color* textColor,
                                     FontStyleFlag flags, FontLayout layout)
{
    // Null counts as empty text here, so the box can still be drawn, unlike the aligned overloads,
    // which drop the call.
    const char* shown = text != nullptr ? text : "";
    // The -1 asks for the measured height of the text.
    RenderBoxedText(x, y, boxColor, TextRef(shown), font, size, -1, centred, textColor, flags, layout);
}

void GraphicsCanvas::RenderText2dBox(int x, int y, const Color& boxColor, const std::wstring& text,
                                     GraphicsFont2* font, int size, bool centred, const Color* textColor,
                                     FontStyleFlag flags, FontLayout layout)
{
    // Here the font size fixes the height, so boxes of one size line up whatever their text: size
    // 14 gives a box 20 tall with the margins.
    RenderBoxedText(x, y, boxColor, TextRef(text), font, size, size, centred, textColor, flags, layout);
}

// A given text colour wins over the style's and is used unchanged; the alpha applies only when the
// style's own colour is used.
void GraphicsCanvas::RenderText2dBox(int x, int y, const Color& boxColor, const std::wstring& text,
                                     const std::string& style, float alpha, bool centred,
                                     const Color* textColor)
{
    if (const FontStyle* found = FindStyle(style))
    {
        // A named local because its address is passed on; it lives until the call below has
        // returned.
        const Color styled = WithAlpha(found->color0, alpha);
        RenderText2dBox(x, y, boxColor, text, found->font, static_cast<int>(found->size), centred,
                        textColor != nullptr ? textColor : &styled, found->flags, kFontLayoutDefault);
    }
}

// Takes font, size and flags from the style but the colour, alpha included, from the caller. It
// borrows the boxed path with a transparent box, which is not drawn, and uncentred, so the text
// starts exactly at the point.
void GraphicsCanvas::RenderColoredText2d(int x, int y, const char* text, const std::string& style,
                                         const Color& color, FontLayout layout)
{
    if (const FontStyle* found = text != nullptr ? FindStyle(style) : nullptr)
    {
        RenderText2dBox(x, y, Color(0.0f, 0.0f, 0.0f, 0.0f), text, found->font, static_cast<int>(found->size),
                        false, &color, found->flags, layout);
    }
}

// Goes through a character pointer, so text after an embedded zero is not shown.
void GraphicsCanvas::RenderColoredText2d(int x, int y, const std::string& text, const std::string& style,
                                         const Color& color, FontLayout layout)
{
    RenderColoredText2d(x, y, text.c_str(), style, color, layout);
}

void GraphicsCanvas::RenderColoredText2d(int x, int y, const std::wstring& text, const std::string& style,
                                         const Color& color, FontLayout layout)
{
    if (const FontStyle* found = FindStyle(style))
    {
        RenderText2dBox(x, y, Color(0.0f, 0.0f, 0.0f, 0.0f), text, found->font, static_cast<int>(found->size),
                        false, &color, found->flags, layout);
    }
}

void GraphicsCanvas::RenderText2dParagraph(int x, int y, const Color& textColor, const Color& boxColor,
                                           const mem::vector<std::wstring>& lines, const std::string& style,
                                           bool centred)
{
    const FontStyle* found = FindStyle(style);
    if (found == nullptr)
    {
        return;
    }
    // The line with the most characters stands for the widest; the first of equals wins.
    const std::wstring* longest = nullptr;
    // Compares lengths only, so the font has to measure just one line.
    for (const std::wstring& line : lines)
    {
        if (longest == nullptr || line.size() > longest->size())
        {
            longest = &line;
        }
    }
    const int size = static_cast<int>(found->size);
    int width = 0;
    int height = 0;
    // With no lines an empty view is measured, so the box still gets its margins.
    TextRef(longest != nullptr ? std::wstring_view(*longest) : std::wstring_view())
        .Measure(found->font, size, found->flags, kFontLayoutDefault, width, height);
    // Size 14 gives a step of 16 from one line to the next.
    const int advance = size + kParagraphLeading;
    const float boxWidth = static_cast<float>(width + 2 * kBoxMargin);
    // Three lines at a step of 16 make 48, and with the margins 54.
    const float boxHeight = static_cast<float>(static_cast<int>(lines.size()) * advance + 2 * kBoxMargin);
    float left = static_cast<float>(x);
    float top = static_cast<float>(y);
    if (centred)
    {
        left -= boxWidth * 0.5f;
        top -= boxHeight * 0.5f;
    }
    // Starts one margin above and left of the text. Uncentred at x 100 with text 80 wide, the box
    // runs from 97 to 183 around text from 100 to 180. It is drawn whatever its alpha, unlike the
    // box in RenderBoxedText.
    DrawStyledRect(Rect(left - kBoxMargin, top - kBoxMargin, boxWidth, boxHeight), kBoxStyle, boxColor);
    const GraphicsXAlign alignX = centred ? kGraphicsXAlignCenter : kGraphicsXAlignLeft;
    for (size_t k = 0; k < lines.size(); ++k)
    {
        // As wide as the box, so that centred lines share one middle. The height is 0 because top
        // alignment needs only the upper edge: at a step of 16 the third row lies 32 below the
        // first.
        const Rect row(left, top + static_cast<float>(static_cast<int>(k) * advance), boxWidth, 0.0f);
        // Each line is a separate aligned text, and is recorded as one.
        RenderText2d(row, textColor, textColor, lines[k], found->font, size, alignX, kGraphicsYAlignTop,
                     found->flags, kFontLayoutDefault);
    }
}

// ---- World text ----

void GraphicsCanvas::RenderText3d(const Region* region, const Camera& camera, const Vec3& position,
                                  const Vec3& right, const Vec3& up, const std::wstring& text, float size,
                                  const std::string& style, const Color& color)
{
    // The style supplies font and flags only; size and colour come from the caller.
    const FontStyle* found = FindStyle(style);
    GraphicsFont2* font = found != nullptr ? found->font : nullptr;
    if (font == nullptr)
    {
        return;
    }
    // The glyph set is chosen by the whole part of the size, while the world height below uses the
    // full value: 20.5 picks the glyphs of size 20.
    GraphicsFont2::Style* glyphs = font->GetStyle(static_cast<uint32_t>(size), found->flags);
    // A line height of zero would end in a division by zero further down.
    if (glyphs == nullptr || glyphs->lineHeight == 0 || font->GetTexture() == nullptr ||
        font->GetShader() == nullptr)
    {
        return;
    }
    // Behind the eye the projection mirrors the quads back into view.
    const Coords& eye = camera.GetCoords();
    // The distance along the viewing direction, zero in the eye's own plane. Only the anchor point
    // is tested, so the text is drawn or dropped as a whole.
    if (Dot(position - eye.origin, eye.zAxis) <= 0.0f)
    {
        return;
    }
    const float lineHeight = size * kWorldTextHeight;
    const float perPixelY = lineHeight / static_cast<float>(glyphs->lineHeight);
    const float perPixelX = perPixelY * kWorldTextAspect;

    // Line breaks and characters with neither a glyph nor a default glyph are passed over.
    mem::vector<const GraphicsFont2::FNTMetric*> metrics(text.size(), nullptr);
    float total = 0.0f;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == L'\n')
        {
            continue;
        }
        // Glyphs are looked up by 16-bit code, so a wider character value is cut to its low 16
        // bits.
        const GraphicsFont2::FNTMetric* metric = font->GetMetric(glyphs, static_cast<uint16_t>(text[i]));
        if (metric == nullptr)
        {
            metric = font->GetMetric(glyphs, glyphs->defaultCharacter);
        }
        // Kept for the drawing loop, which therefore uses the very glyphs whose widths were added
        // up here.
        metrics[i] = metric;
        if (metric != nullptr)
        {
            // The character at index 0 leaves out its left offset. The drawing loop moves the pen
            // by the same rule, and both must change together or the text is no longer centred on
            // its position.
            total += (i != 0 ? metric->leftOffset * perPixelX : 0.0f) + metric->width * perPixelX +
                     metric->rightOffset * perPixelX;
        }
    }

    GraphicsPrimitiveDrawer drawer(*this);
    drawer.SetCamera(region, camera, GetViewport());
    drawer.SetShader(font->GetShader(), kFontShaderStyle);
    drawer.SetColor(color);
    drawer.SetTexture0(font->GetTexture());
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    // Sets the texture coordinate before the vertex it belongs to.
    const auto corner = [&drawer](const Vec3& at, float u, float v)
    {
        drawer.SetTexCoord(Vec2(u, v));
        drawer.SetVertex(at);
    };
    // Half the width back and half a line up from the position: the pen starts at the top left
    // corner of the line, and the text ends up centred on the position both ways.
    Vec3 pen = position - right * (total * 0.5f) + up * (lineHeight * 0.5f);
    for (size_t i = 0; i < text.size(); ++i)
    {
        const GraphicsFont2::FNTMetric* metric = metrics[i];
        if (metric == nullptr)
        {
            continue;
        }
        if (i != 0)
        {
            pen += right * (metric->leftOffset * perPixelX);
        }
        // A glyph without width gets no quad, but its offsets still move the pen.
        if (metric->width != 0)
        {
            // Every quad reaches down to the line's bottom edge.
            const float width = metric->width * perPixelX;
            // The top offset counts down from the top of the line. At 0.0075 a pixel, an offset of
            // 4 starts the quad 0.03 below it.
            const Vec3 a = pen - up * (metric->topOffset * perPixelY);
            const Vec3 b = a + right * width;
            const Vec3 c = pen - up * lineHeight;
            const Vec3 d = c + right * width;
            // Two triangles, a b c and b d c, share the edge from b to c and turn the same way, so
            // both face the same side.
            corner(a, metric->leftU, metric->topV);
            corner(b, metric->rightU, metric->topV);
            corner(c, metric->leftU, metric->bottomV);
            corner(b, metric->rightU, metric->topV);
            corner(d, metric->rightU, metric->bottomV);
            corner(c, metric->leftU, metric->bottomV);
            pen += right * width;
        }
        // Outside the width test, so that the pen's whole travel matches the total measured
        // before.
        pen += right * (metric->rightOffset * perPixelX);
    }
    // Called once for the whole text, as the quads were all gathered in one triangle list.
    drawer.Flush();
}

void GraphicsCanvas::RenderText3d(const Region*, const Camera&, const Vec3&, const Vec3&, const Vec3&,
                                  const char*, float, const std::string&, const Color&)
{
}

} // namespace GAME
