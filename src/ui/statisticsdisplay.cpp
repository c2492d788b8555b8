#include "ui/statisticsdisplay.h"

namespace GAME
{

void StatisticsDisplay::AddTextLine(const char* text)
{
    CriticalSectionLock lock(mLock);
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

void StatisticsDisplay::Render(GraphicsCanvas&) const
{
    mem::vector<Line> lines;
    {
        CriticalSectionLock lock(mLock);
        lines.swap(mLines);
    }
    // Drawing the lines joins here with the canvas's text and shapes.
}

} // namespace GAME
