// The font's text operations: inline codes, runs, measuring by the three layouts and glyph quads
// drawn through the canvas's primitive drawer.
#include "ui/fontlayout.h"

#include "engine/core/ratelimitedlog.h"
#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"
#include "render/graphicsshader2.h"
#include "ui/graphicsprimitivedrawer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace GAME
{

namespace
{

// Room a run buffer starts with; it grows as needed.
constexpr size_t kRunBufferStart = 512;
// The style of the font shader that glyph quads are drawn with.
constexpr Name kGlyphStyle = Name::Create("normal");

// One entry of the '^' colour table. It holds no alpha, because a colour code keeps the alpha the
// text already has.
struct CodeColor
{
    char letter;
    float r;
    float g;
    float b;
};

// The colours of '^' codes; letters not here (and J, N, U, V) drop the code without a change.
constexpr CodeColor kCodeColors[] = {
    {'A', 0.5f, 1.0f, 0.831f},     {'B', 0.224f, 0.667f, 0.808f}, {'C', 0.0f, 1.0f, 1.0f},
    {'D', 0.1f, 0.1f, 0.1f},       {'E', 0.659f, 0.502f, 0.329f}, {'F', 1.0f, 0.411f, 0.705f},
    {'G', 0.063f, 0.918f, 0.365f}, {'H', 0.87f, 0.76f, 0.64f},    {'I', 0.65f, 0.22f, 1.0f},
    {'K', 0.941f, 0.901f, 0.549f}, {'L', 0.57f, 0.797f, 0.0f},    {'M', 0.5f, 0.0f, 0.0f},
    {'O', 0.95f, 0.64f, 0.3f},     {'P', 0.738f, 0.579f, 0.776f}, {'Q', 0.761f, 0.69f, 0.777f},
    {'R', 1.0f, 0.258f, 0.0f},     {'S', 0.6f, 0.6f, 0.6f},       {'T', 0.0f, 1.0f, 0.82f},
    {'W', 1.0f, 1.0f, 1.0f},       {'X', 0.216f, 0.369f, 0.161f}, {'Y', 1.0f, 0.96f, 0.17f},
    {'Z', 0.4f, 0.6f, 1.0f},
};

// Looks up the letter after a '^' without regard to case, so "^r" and "^R" give the same colour.
// Only a to z are folded; a character without an entry gives nullptr, and so does the 0 that
// stands for the end of the text.
const CodeColor* FindCodeColor(uint16_t character)
{
    const uint16_t upper = character >= 'a' && character <= 'z' ? uint16_t(character - 'a' + 'A') : character;
    for (const CodeColor& entry : kCodeColors)
    {
        if (uint16_t(entry.letter) == upper)
        {
            return &entry;
        }
    }
    return nullptr;
}

// Without an engine the codes are still processed, so text drawn or measured before one exists is
// treated as if the option were on.
bool CharacterProcessingOn()
{
    return gEngine == nullptr || gEngine->DoCharacterProcessing();
}

// A space after a non-space does not carry the previous glyph's right offset.
bool SpaceAfterWord(const uint16_t* run, size_t index)
{
    return index > 0 && run[index] == ' ' && run[index - 1] != ' ';
}

// Line heights, ascents, glyph sizes and kerning come from font files: every pen position and
// size is held to what an int carries, whatever they add up to.
int HeldToInt(float value)
{
    // 2^31 is exact as a float while the largest int is not, hence the strict comparison.
    // Converting a float outside the int range is undefined, so both ends are tested before the
    // cast; NaN fails both comparisons and becomes 0.
    constexpr float kPastLargest = 2147483648.0f;
    return value < kPastLargest    ? (value >= -kPastLargest ? int(value) : std::numeric_limits<int>::min())
           : value >= kPastLargest ? std::numeric_limits<int>::max()
                                   : 0;
}

// Takes sums already formed in 64 bits, where two ints cannot wrap. A plain int argument would be
// ambiguous between this overload and the float one, so callers widen first.
int HeldToInt(int64_t value)
{
    return int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Truncates toward zero: a width of 7 at scale 1.5 is 10.5 and gives 10.
int Scaled(uint32_t value, float scale)
{
    return HeldToInt(float(value) * scale);
}

// The pen moved past a glyph: the sum is truncated, not the product.
int Advanced(int pen, uint32_t width, float scale)
{
    // The two roundings differ for a negative pen: -3 plus a width of 3 at scale 0.5 is -1.5 and
    // gives -1, while truncating the product first would give -2.
    return HeldToInt(float(pen) + float(width) * scale);
}

// The pen moved by a whole number of pixels.
int Moved(int pen, int64_t by)
{
    return HeldToInt(int64_t(pen) + by);
}

// The character's glyph, or the glyph of the style's default character.
const GraphicsFont2::FNTMetric* GlyphOrDefault(GraphicsFont2& font, GraphicsFont2::Style* style,
                                               uint16_t character)
{
    // The result is still nullptr when the default character has no glyph either, so callers must
    // test it; they skip such a character without moving the pen.
    const GraphicsFont2::FNTMetric* metric = font.GetMetric(style, character);
    return metric != nullptr ? metric : font.GetMetric(style, style->defaultCharacter);
}

// One line of a style laid out from its end: measured first, then its glyphs are emitted from the
// last to the first. The pen ends at the line's far edge.
template <typename Emit>
void DrawLineFromEnd(GraphicsFont2& font, int& x, int y, const uint16_t* line, size_t count,
                     GraphicsFont2::Style* style, float scale, Emit emit)
{
    // First pass: the same steps as the left-to-right drawing, but starting at 0. For two glyphs
    // 10 and 8 wide, each with a right offset of 1 and no other offsets or kerning, the width
    // becomes 11 and then 20.
    int width = 0;
    int previousRight = 0;
    for (size_t index = 0; index < count; ++index)
    {
        const GraphicsFont2::FNTMetric* metric = GlyphOrDefault(font, style, line[index]);
        if (metric == nullptr)
        {
            continue;
        }
        // A width of 0 stands for the start of the line, where the left offset is not applied.
        if (width != 0)
        {
            if (metric->leftOffset < 0)
            {
                // Keeps the width from going below 0 when the negative left offset is added: a
                // width of 2 with an offset of -5 is raised to 5 and then becomes 0.
                width = std::max(width, -int(metric->leftOffset));
            }
            width = Moved(width, metric->leftOffset);
            if (SpaceAfterWord(line, index))
            {
                width = Moved(width, -int64_t(previousRight));
            }
        }
        width = Moved(Advanced(width, metric->width, scale), metric->rightOffset);
        if (index + 1 < count)
        {
            width = Moved(width, font.GetKerningAmount(style, line[index], line[index + 1]));
        }
        previousRight = metric->rightOffset;
    }
    // Nothing to place: x stays where it was.
    if (width == 0)
    {
        return;
    }
    // Second pass: the pen starts at the far edge and undoes the first pass's steps in reverse.
    // With the two glyphs above and x at 100 it starts at 120, the last glyph is emitted at 111
    // and the first at 100.
    int pen = Moved(x, width);
    for (size_t index = count; index-- > 0;)
    {
        const GraphicsFont2::FNTMetric* metric = GlyphOrDefault(font, style, line[index]);
        if (metric == nullptr)
        {
            continue;
        }
        // The first pass took this right offset back when a space followed the word, so it must
        // not be subtracted again here.
        if (index + 1 == count || !SpaceAfterWord(line, index + 1))
        {
            pen = Moved(pen, -int64_t(metric->rightOffset));
        }
        pen = Moved(pen, -int64_t(Scaled(metric->width, scale)));
        if (metric->width > 0)
        {
            emit(pen, y, *metric);
        }
        pen = Moved(pen, -int64_t(metric->leftOffset));
        if (index > 0)
        {
            pen = Moved(pen, -int64_t(font.GetKerningAmount(style, line[index - 1], line[index])));
        }
    }
    x = Moved(x, width);
}

// Wide text as 16-bit characters; characters past 16 bits stand in as the replacement character.
void Widen(std::wstring_view text, std::vector<uint16_t>& out)
{
    out.clear();
    for (wchar_t character : text)
    {
        out.push_back(uint32_t(character) > 0xFFFF ? uint16_t(0xFFFD) : uint16_t(character));
    }
}

// Narrow bytes widened as signed characters.
void Widen(std::string_view text, std::vector<uint16_t>& out)
{
    out.clear();
    for (char character : text)
    {
        // The sign is extended, so byte 0xE9 becomes 0xFFE9 and not 0x00E9; ASCII is unchanged.
        // Each byte makes one character, so multi-byte sequences are not decoded.
        out.push_back(uint16_t(int16_t(static_cast<signed char>(character))));
    }
}

// The state of one walk through a text, shared by measuring and drawing.
struct TextWalk
{
    TextWalk(uint32_t startFlags, const Color& top, const Color& bottom)
        : flags(startFlags), top(top), bottom(bottom), runFlags(startFlags), runTop(top), runBottom(bottom),
          callerTop(top), callerBottom(bottom)
    {
    }

    // The state after the codes read so far. ProcessCharacter changes these in place, so they are
    // already ahead of the run* values when a code ends a run.
    uint32_t flags;
    Color top;
    Color bottom;
    // What the run being gathered is finished with: the flags and colours current when it started.
    uint32_t runFlags;
    Color runTop;
    Color runBottom;
    // What "^-" returns to.
    Color callerTop;
    Color callerBottom;
};

// Splits the text into runs by its codes. onRun(run, count, style, scale, walk) sees each
// finished, non-empty run that the font has a style for, with walk.run* holding its flags and
// colours; with breakLines, a line break ends the run and then calls onLineBreak() instead of
// joining the run.
template <typename OnRun, typename OnLineBreak>
void WalkText(GraphicsFont2& font, uint32_t size, const std::vector<uint16_t>& text, TextWalk& walk,
              std::vector<uint16_t>& run, bool breakLines, OnRun onRun, OnLineBreak onLineBreak)
{
    run.clear();
    run.reserve(kRunBufferStart);
    const auto finishRun = [&]
    {
        // An empty run, as between two codes in a row, is dropped before any style is looked up.
        // The size test keeps the scale below from dividing by 0; size 24 from a style made at 12
        // gives a scale of 2.
        GraphicsFont2::Style* style = run.empty() ? nullptr : font.GetStyle(size, walk.runFlags);
        if (style != nullptr && style->size != 0)
        {
            onRun(run.data(), run.size(), style, float(size) / float(style->size), walk);
        }
        run.clear();
    };
    const size_t length = text.size();
    size_t index = 0;
    while (index < length)
    {
        // The 0 after the last character completes no code: a lone '^' at the end is dropped and a
        // lone '&' there is drawn.
        const uint16_t next = index + 1 < length ? text[index + 1] : 0;
        const uint32_t result =
            GraphicsFont2::ProcessCharacter(text[index], next, walk.flags, walk.top, walk.bottom);
        // For "^^" and "&&" this steps onto the second character of the pair, which is the one
        // pushed below, so the pair yields one character. The length test matters for a final '^',
        // which asks to skip a character that is not there.
        if ((result & kTextCodeSkipNext) != 0 && index + 1 < length)
        {
            ++index;
        }
        // A '\n' swallowed as the letter of an unknown '^' code lacks the draw flag and so breaks
        // no line.
        const bool lineBreak = (result & kTextCodeDraw) != 0 && breakLines && text[index] == '\n';
        if ((result & kTextCodeDraw) != 0 && !lineBreak)
        {
            run.push_back(text[index]);
        }
        ++index;
        // The end of the text closes the last run, also when the text ends in a code.
        if (lineBreak || (result & kTextCodeEndRun) != 0 || index >= length)
        {
            // This must come before run* is updated below. In "A^rB" the code has already changed
            // walk.top, but A is still finished with the old runTop; only then does runTop take
            // the new colour for B.
            finishRun();
        }
        if (lineBreak)
        {
            // Called after the run is finished, so the line being closed includes its last run.
            onLineBreak();
        }
        // ProcessCharacter leaves the colours alone for "^-", since it does not know the caller's;
        // they are restored here. The flags are not reset, so a bold style set by "&b" goes on.
        if ((result & kTextCodeResetColors) != 0)
        {
            walk.top = walk.runTop = walk.callerTop;
            walk.bottom = walk.runBottom = walk.callerBottom;
        }
        else
        {
            // Copying after every character is harmless to a run under way, because each code that
            // changes flags or colours also ends the run.
            walk.runTop = walk.top;
            walk.runBottom = walk.bottom;
        }
        walk.runFlags = walk.flags;
    }
}

} // namespace

// Decides what one character does and returns it as kTextCode bits; the caller does the skipping,
// drawing and ending of runs. Flags and colours are changed in place and only together with
// kTextCodeEndRun.
uint32_t GraphicsFont2::ProcessCharacter(uint16_t character, uint16_t next, uint32_t& flags, Color& topColor,
                                         Color& bottomColor)
{
    // With processing off, '^', '&' and braces are drawn like other characters.
    if (!CharacterProcessingOn())
    {
        return kTextCodeDraw;
    }
    switch (character)
    {
    case '^':
        if (next == '^')
        {
            return kTextCodeDraw | kTextCodeSkipNext;
        }
        if (next == '-')
        {
            return kTextCodeSkipNext | kTextCodeEndRun | kTextCodeResetColors;
        }
        if (const CodeColor* color = FindCodeColor(next))
        {
            // Both colours become the code's, with the top colour's alpha, so a gradient between
            // top and bottom is gone until "^-" brings it back.
            topColor = Color(color->r, color->g, color->b, topColor.a);
            bottomColor = topColor;
            return kTextCodeSkipNext | kTextCodeEndRun;
        }
        // An unknown letter disappears with its '^' and the run goes on unbroken.
        return kTextCodeSkipNext;
    case '&':
        switch (next)
        {
        case '&':
            return kTextCodeDraw | kTextCodeSkipNext;
        case 'B':
        case 'b':
            // The flags are replaced, not combined: "&b" followed by "&i" gives italic alone.
            flags = kFontStyleBold;
            return kTextCodeSkipNext | kTextCodeEndRun;
        case 'I':
        case 'i':
            flags = kFontStyleItalic;
            return kTextCodeSkipNext | kTextCodeEndRun;
        case 'S':
        case 's':
            flags = kFontStyleNone;
            return kTextCodeSkipNext | kTextCodeEndRun;
        default:
            // Only the '&' itself is drawn; the next character is then read on its own and may
            // start a code.
            return kTextCodeDraw;
        }
    case '{':
    case '}':
        // A brace vanishes without ending the run, so the characters on both sides of it stay
        // neighbours for kerning.
        return 0;
    default:
        return kTextCodeDraw;
    }
}

// The widened text goes into mTextBuffer, which measuring and drawing share, so one font object
// must not be used by two threads at once.
void GraphicsFont2::MeasureText(std::wstring_view text, uint32_t size, FontStyleFlag flags, uint32_t& width,
                                uint32_t& height, FontLayout layout)
{
    Widen(text, mTextBuffer);
    MeasureWidened(size, flags, width, height, layout);
}

void GraphicsFont2::MeasureText(std::string_view text, uint32_t size, FontStyleFlag flags, uint32_t& width,
                                uint32_t& height, FontLayout layout)
{
    Widen(text, mTextBuffer);
    MeasureWidened(size, flags, width, height, layout);
}

// Runs on one line add their widths and the line takes the tallest one's height; the text takes
// the widest line and the sum of the heights. Lines of 40 by 10 and 60 by 12 give 60 by 22.
void GraphicsFont2::MeasureWidened(uint32_t size, FontStyleFlag flags, uint32_t& width, uint32_t& height,
                                   FontLayout layout)
{
    EnsureAvailable();
    width = 0;
    height = 0;
    uint32_t lineWidth = 0;
    uint32_t lineHeight = 0;
    constexpr uint64_t kLargest = uint64_t(std::numeric_limits<int32_t>::max());
    const auto endLine = [&]
    {
        width = std::max(width, lineWidth);
        // Added in 64 bits and capped at the largest int32, so that a huge height cannot wrap to a
        // small one and still fits an int.
        height = uint32_t(std::min(uint64_t(height) + lineHeight, kLargest));
        lineWidth = 0;
        lineHeight = 0;
    };
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    TextWalk walk(flags, white, white);
    WalkText(
        *this, size, mTextBuffer, walk, mRunBuffer, true,
        [&](const uint16_t* run, size_t count, Style* style, float scale, const TextWalk&)
        {
            const RunExtent extent = MeasureRun(run, count, style, scale, layout);
            lineWidth = uint32_t(std::min(uint64_t(lineWidth) + extent.width, kLargest));
            lineHeight = std::max(lineHeight, extent.height);
        },
        endLine);
    // The last line has no '\n' to close it. When the text ends in '\n' this closes a line without
    // runs, which adds no height.
    endLine();
}

// Measures one run without drawing it. Besides the size it returns the smallest glyph top, which
// RenderWidened uses to place ink and baseline text.
GraphicsFont2::RunExtent GraphicsFont2::MeasureRun(const uint16_t* run, size_t count, Style* style,
                                                   float scale, FontLayout layout)
{
    RunExtent extent;
    if (run == nullptr || style == nullptr)
    {
        return extent;
    }
    // The layouts other than ink and baseline treat '\n' as a line break and count whole line
    // heights; those two take their height from the glyphs.
    const bool lines = layout != kFontLayoutInk && layout != kFontLayoutBaseline;
    // Each glyph is looked up once. Those the style lacks are rendered together first, so the room
    // they need is made for all of them (a refused style may ask for room again there).
    mGlyphBuffer.resize(count);
    bool lacking = IsTrueType() && style->refused;
    for (size_t index = 0; index < count; ++index)
    {
        const auto found = style->glyphMap.find(run[index]);
        mGlyphBuffer[index] = found != style->glyphMap.end() ? found->second : nullptr;
        lacking |= mGlyphBuffer[index] == nullptr && !(lines && run[index] == '\n');
    }
    if (lacking)
    {
        // This does nothing for a font that is not TrueType; the loop below then still fills the
        // gaps with the default glyph.
        PrepareGlyphs(run, count, style);
        for (size_t index = 0; index < count; ++index)
        {
            if (mGlyphBuffer[index] == nullptr && !(lines && run[index] == '\n'))
            {
                mGlyphBuffer[index] = GlyphOrDefault(*this, style, run[index]);
            }
        }
    }
    const int lineHeight = Scaled(style->lineHeight, scale);
    int64_t width = 0;
    int64_t height = lines ? lineHeight : 0;
    int pen = 0;
    int previousRight = 0;
    size_t glyphs = 0;
    int smallestTop = 0;
    int largestBottom = 0;
    for (size_t index = 0; index < count; ++index)
    {
        if (lines && run[index] == '\n')
        {
            width = std::max<int64_t>(width, pen);
            height = std::min<int64_t>(height + lineHeight, std::numeric_limits<int32_t>::max());
            pen = 0;
            previousRight = 0;
            glyphs = 0;
            continue;
        }
        const FNTMetric* metric = mGlyphBuffer[index];
        if (metric == nullptr)
        {
            continue;
        }
        // The first glyph of a line gets no left offset or kerning. A glyph count above 0 implies
        // an earlier character, so run[index - 1] is valid in both cases.
        if (lines ? glyphs > 0 : index > 0)
        {
            // The previous right offset is added only now, when the next glyph is known: a space
            // after a word leaves it out, and the end of the run treats it by layout.
            if (!SpaceAfterWord(run, index))
            {
                pen = Moved(pen, previousRight);
            }
            pen = Moved(pen, GetKerningAmount(style, run[index - 1], run[index]));
            // Holds the pen at 0 or more after the negative offset: a pen of 2 with an offset of
            // -5 is set to 5 and then moves to 0.
            if (metric->leftOffset < 0 && pen < -metric->leftOffset)
            {
                pen = -metric->leftOffset;
            }
            pen = Moved(pen, metric->leftOffset);
        }
        previousRight = metric->rightOffset;
        ++glyphs;
        pen = Advanced(pen, metric->width, scale);
        // Glyphs without height, which have no ink, do not affect the top or bottom.
        if (!lines && metric->height > 0)
        {
            const int top = Scaled(metric->topOffset, scale);
            if (smallestTop == 0 || top < smallestTop)
            {
                smallestTop = top;
            }
            // Offset and height are summed before scaling so only one truncation happens; the
            // emitted quads compute their bottom edge the same way.
            largestBottom =
                std::max(largestBottom, Scaled(uint32_t(metric->topOffset) + metric->height, scale));
        }
    }
    if (lines)
    {
        // These layouts include the last glyph's right offset; ink and baseline stop at its
        // advance.
        width = std::max<int64_t>(width, int64_t(pen) + previousRight);
    }
    else
    {
        width = std::max<int64_t>(width, pen);
        // With a smallest top of 5, a largest bottom of 24 and an ascent of 20, ink gives 19 and
        // baseline 15.
        height = layout == kFontLayoutInk ? int64_t(largestBottom) - smallestTop
                                          : int64_t(Scaled(style->ascent, scale)) - smallestTop;
    }
    // Negative offsets or kerning can leave the sum below 0, which would turn into a huge unsigned
    // value; it becomes 0 instead.
    extent.width = uint32_t(std::clamp<int64_t>(width, 0, std::numeric_limits<int32_t>::max()));
    extent.height = uint32_t(std::clamp<int64_t>(height, 0, std::numeric_limits<int32_t>::max()));
    extent.smallestTop = smallestTop;
    return extent;
}

// Makes room for the whole run's missing glyphs in one request and then fetches them. A character
// repeated in the run is listed each time it occurs.
void GraphicsFont2::PrepareGlyphs(const uint16_t* run, size_t count, Style* style)
{
    if (!IsTrueType() || style == nullptr || run == nullptr)
    {
        return;
    }
    mLackingBuffer.clear();
    for (size_t index = 0; index < count; ++index)
    {
        if (run[index] != '\n' && style->glyphMap.count(run[index]) == 0)
        {
            mLackingBuffer.push_back(run[index]);
        }
    }
    // A refused style goes on even with nothing missing, so that it can ask for room again.
    if (mLackingBuffer.empty() && !style->refused)
    {
        return;
    }
    MakeRoomForGlyphs(style, mLackingBuffer);
    for (const uint16_t character : mLackingBuffer)
    {
        // The result is not needed here; the call is made so that the glyph is there when the run
        // is measured or drawn.
        GetMetric(style, character);
    }
}

void GraphicsFont2::RenderText(std::wstring_view text, int x, int y, uint32_t size, const Color& topColor,
                               const Color& bottomColor, FontStyleFlag flags, FontLayout layout)
{
    Widen(text, mTextBuffer);
    RenderWidened(x, y, size, topColor, bottomColor, flags, layout);
}

void GraphicsFont2::RenderText(std::string_view text, int x, int y, uint32_t size, const Color& topColor,
                               const Color& bottomColor, FontStyleFlag flags, FontLayout layout)
{
    Widen(text, mTextBuffer);
    RenderWidened(x, y, size, topColor, bottomColor, flags, layout);
}

// Draws run by run with one pen: x and y are this function's own copies, and DrawGlyphRun moves
// them so that each run starts where the one before ended.
void GraphicsFont2::RenderWidened(int x, int y, uint32_t size, const Color& topColor,
                                  const Color& bottomColor, FontStyleFlag flags, FontLayout layout)
{
    EnsureAvailable();
    // The starting flags must have a style, or nothing is drawn, even if a code further on would
    // switch to flags that have one.
    if (mTexture == nullptr || GetStyle(size, flags) == nullptr)
    {
        return;
    }
    TextWalk walk(flags, topColor, bottomColor);
    // Larger than a top can be, so the first run's value replaces it; after that the smallest top
    // of the runs so far is kept.
    int64_t lineTop = std::numeric_limits<uint32_t>::max();
    WalkText(
        *this, size, mTextBuffer, walk, mRunBuffer, false,
        [&](const uint16_t* run, size_t count, Style* style, float scale, const TextWalk& state)
        {
            if (layout == kFontLayoutInk || layout == kFontLayoutBaseline)
            {
                lineTop =
                    std::min<int64_t>(lineTop, MeasureRun(run, count, style, scale, layout).smallestTop);
                // Shifts the pen up so that the highest ink lands on y: with y at 100 and a
                // smallest top of 6 the pen is at 94, and a glyph with that top starts at 100.
                int penY = HeldToInt(int64_t(y) - lineTop);
                DrawGlyphRun(x, penY, run, count, style, scale, state.runTop, state.runBottom);
                // Undoes the shift but keeps the line breaks the run made: if it moved the pen
                // from 94 to 114, y goes from 100 to 120.
                y = HeldToInt(int64_t(penY) + lineTop);
            }
            else
            {
                // Done before the first quad is emitted; in the other branch MeasureRun has
                // already done it.
                PrepareGlyphs(run, count, style);
                DrawGlyphRun(x, y, run, count, style, scale, state.runTop, state.runBottom);
            }
        },
        [] {});
}

// Draws one finished run in one style and colour pair. x and y are the caller's pen and come back
// moved past the run.
void GraphicsFont2::DrawGlyphRun(int& x, int& y, const uint16_t* run, size_t count, Style* style, float scale,
                                 const Color& topColor, const Color& bottomColor)
{
    // A canvas set on the font goes before the graphics engine's own. The engine is needed either
    // way, since its render device supplies the viewport.
    GraphicsCanvas* canvas = mCanvas != nullptr     ? mCanvas
                             : mGraphics != nullptr ? mGraphics->GetCanvas()
                                                    : nullptr;
    RenderDevice* device = mGraphics != nullptr ? mGraphics->GetRenderDevice() : nullptr;
    if (canvas == nullptr || device == nullptr || run == nullptr || style == nullptr)
    {
        return;
    }
    // The drawer skips a draw its shader has no style for without a word, and a game that made its
    // own font shader sees no text at all: the Release log says why.
    if (mShader == nullptr || mShader->FindStyleByName(kGlyphStyle) == GraphicsShader2::kNoStyle)
    {
        mRefusalLogs->Write(kLogError,
                            "Shader %s did not load or has no style \"normal\": text in font %s is not drawn",
                            kShaderName, GetFileName().c_str());
    }
    GraphicsPrimitiveDrawer drawer(*canvas);
    drawer.Enable2DMode(device->GetViewport(), 0.0f);
    drawer.SetShader(mShader, kGlyphStyle);
    drawer.SetTexture0(mTexture);
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    const auto emit = [&](int penX, int penY, const FNTMetric& metric)
    {
        const float x0 = float(penX) - mPixelOffset;
        // The pen may already be held at the largest int, so the glyph's size is added in 64 bits.
        const float x1 = float(int64_t(penX) + Scaled(metric.width, scale)) - mPixelOffset;
        const float y0 = float(int64_t(penY) + Scaled(metric.topOffset, scale)) - mPixelOffset;
        const float y1 =
            float(int64_t(penY) + Scaled(uint32_t(metric.topOffset) + metric.height, scale)) - mPixelOffset;
        const auto vertex = [&](float vx, float vy, float u, float v, const Color& color)
        {
            drawer.SetColor(color);
            drawer.SetTexCoord(Vec2(u, v));
            drawer.SetVertex(Vec2(vx, vy));
        };
        // Two triangles that share the diagonal from top right to bottom left. The upper corners
        // take the top colour and the lower ones the bottom colour.
        vertex(x0, y0, metric.leftU, metric.topV, topColor);
        vertex(x1, y0, metric.rightU, metric.topV, topColor);
        vertex(x0, y1, metric.leftU, metric.bottomV, bottomColor);
        vertex(x1, y0, metric.rightU, metric.topV, topColor);
        vertex(x1, y1, metric.rightU, metric.bottomV, bottomColor);
        vertex(x0, y1, metric.leftU, metric.bottomV, bottomColor);
    };
    const int lineHeight = Scaled(style->lineHeight, scale);
    // A line break inside the run returns to the x the run was handed.
    const int startX = x;
    if ((style->flags & kFontStyleRightToLeft) == 0)
    {
        size_t glyphs = 0;
        int previousRight = 0;
        for (size_t index = 0; index < count; ++index)
        {
            if (run[index] == '\n')
            {
                x = startX;
                y = Moved(y, lineHeight);
                glyphs = 0;
                previousRight = 0;
                continue;
            }
            const FNTMetric* metric = GlyphOrDefault(*this, style, run[index]);
            if (metric == nullptr)
            {
                continue;
            }
            if (glyphs > 0)
            {
                x = Moved(x, metric->leftOffset);
                // The pen has already moved past the previous right offset, so it is taken back
                // here. A word glyph 10 wide with a right offset of 2 leaves the pen at 12, and
                // the space starts from 10, as in MeasureRun.
                if (SpaceAfterWord(run, index))
                {
                    x = Moved(x, -int64_t(previousRight));
                }
            }
            // A glyph without width emits no quad but still moves the pen by its right offset and
            // kerning.
            if (metric->width > 0)
            {
                emit(x, y, *metric);
            }
            x = Moved(Advanced(x, metric->width, scale), metric->rightOffset);
            if (index + 1 < count)
            {
                x = Moved(x, GetKerningAmount(style, run[index], run[index + 1]));
            }
            previousRight = metric->rightOffset;
            ++glyphs;
        }
    }
    else
    {
        size_t lineStart = 0;
        // Each line is cut out first because DrawLineFromEnd needs its full extent before placing
        // a glyph. A run that ends in '\n' leaves an empty last line, which draws nothing and
        // leaves x at the start.
        while (lineStart <= count)
        {
            size_t lineEnd = lineStart;
            while (lineEnd < count && run[lineEnd] != '\n')
            {
                ++lineEnd;
            }
            DrawLineFromEnd(*this, x, y, run + lineStart, lineEnd - lineStart, style, scale, emit);
            if (lineEnd >= count)
            {
                break;
            }
            x = startX;
            y = Moved(y, lineHeight);
            lineStart = lineEnd + 1;
        }
    }
    // The drawer lives only for this run, so its quads are handed on before it goes away.
    drawer.Flush();
}

} // namespace GAME
