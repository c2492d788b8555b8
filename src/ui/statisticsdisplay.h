#pragma once
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/math/color.h"
#include "ui/displaywidget.h"

#include <string>

namespace GAME
{

// The engine's per-frame statistics in the top right corner: text lines, optionally with a bar.
// Producers add their lines every frame; drawing forgets them.
class StatisticsDisplay : public DisplayWidget
{
public:
    struct Line
    {
        float value = 0.0f;
        Color color;
        std::string text;
    };

    static constexpr size_t kMaxLines = 50;

    StatisticsDisplay() = default;

    // Appends a text line unless 50 are waiting (any thread).
    void AddTextLine(const char* text);
    // Appends a line with a bar of value pixels unless 50 are waiting (any thread).
    void AddGraphLine(const char* name, float value, const Color& color);
    void Clear();
    // A copy of the waiting lines.
    mem::vector<Line> GetLines() const;

    void Render(GraphicsCanvas& canvas) const override;

private:
    mutable CriticalSection mLock;
    mutable mem::vector<Line> mLines;
};

} // namespace GAME
