/*
 * Collects text and bar lines from producers and draws them once as a block in the top right
 * corner. The adding methods append to one shared list under the lock. Render swaps that list into
 * a local one, so each line is drawn at most once and producers start again from an empty list.
 */
#include "ui/statisticsdisplay.h"

#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"
#include "render/stylenames.h"
#include "ui/graphicscanvas.h"
#include "ui/stylemanager.h"

#include <algorithm>

namespace GAME
{

void StatisticsDisplay::AddTextLine(const char* text)
{
    CriticalSectionLock lock(mLock);
    // A full list keeps its earliest lines and drops the new one.
    if (mLines.size() >= kMaxLines)
    {
        return;
    }
    Line line;
    line.text = text != nullptr ? text : "";
    mLines.push_back(std::move(line));
}

void StatisticsDisplay::AddGraphLine(const char* name, float value, const Color& color)
{
    CriticalSectionLock lock(mLock);
    if (mLines.size() >= kMaxLines)
    {
        return;
    }
    Line line;
    line.value = value;
    line.color = color;
    line.text = name != nullptr ? name : "";
    mLines.push_back(std::move(line));
}

void StatisticsDisplay::Clear()
{
    CriticalSectionLock lock(mLock);
    mLines.clear();
}

mem::vector<StatisticsDisplay::Line> StatisticsDisplay::GetLines() const
{
    CriticalSectionLock lock(mLock);
    return mLines;
}

void StatisticsDisplay::Render(GraphicsCanvas& canvas) const
{
    // The lines are taken out first, so producers on other threads never wait for the drawing.
    mem::vector<Line> lines;
    {
        CriticalSectionLock lock(mLock);
        lines.swap(mLines);
    }
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    const FontStyle* style = gEngine != nullptr && !lines.empty()
                                 ? Singleton<StyleManager>::Get()->GetStyle(gEngine->GetUtilityFontStyle())
                                 : nullptr;
    // The lines were already taken out, so without a style or graphics they are dropped rather
    // than saved for a later frame.
    if (style == nullptr || graphics == nullptr)
    {
        return;
    }
    uint32_t width = 0;
    int height = 0;
    // Each row is the font size plus 4 pixels of spacing: size 12 gives 16, so three lines make a
    // block 48 high.
    const int step = int(style->size) + 4;
    for (const Line& line : lines)
    {
        uint32_t lineWidth = 0;
        uint32_t lineHeight = 0;
        if (style->font != nullptr)
        {
            style->font->MeasureText(std::string_view(line.text), style->size, style->flags, lineWidth,
                                     lineHeight, FontLayout(0));
        }
        width = std::max(width, lineWidth);
        height += step;
    }
    const float screenWidth = float(graphics->GetWidth());
    // The block is placed by its widest text, ending 50 pixels from the right edge: on a 1920
    // screen a width of 200 gives x = 1670, with the backing from 1666 to 1874.
    const float x = screenWidth - float(width) - 50.0f;
    canvas.RenderStyledRect(Rect(x - 4.0f, 46.0f, float(width) + 8.0f, float(height) + 8.0f), kNormalStyle,
                            Color(0.0f, 0.0f, 0.0f, 0.5f));
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    int y = 50;
    for (const Line& line : lines)
    {
        // Plain text lines keep the default value 0 and so get no bar.
        if (line.value > 0.0f)
        {
            canvas.RenderStyledRect(Rect(x, float(y), line.value, float(style->size) + 2.0f), kNormalStyle,
                                    line.color);
        }
        canvas.RenderText2dBox(int(x) + 2, y, Color(0.0f, 0.0f, 0.0f, 0.0f), line.text.c_str(), style->font,
                               int(style->size), false, &white, style->flags, FontLayout(0));
        y += step;
    }
}

} // namespace GAME
