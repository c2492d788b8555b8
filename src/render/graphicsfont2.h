#pragma once
// A font resource. First version: it records its file's size and hands texts to the canvas;
// glyphs come with the canvas's fonts.
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "io/fileresource.h"
#include "ui/stylemanager.h"

#include <string>

namespace GAME
{

class GraphicsFont2 : public FileSizeResource
{
public:
    GraphicsFont2(BaseResourceManager* manager, const std::string& fileName);

    // The size of the text block in pixels: until glyph metrics exist, half the size per
    // character and one size per line.
    void MeasureText(const std::wstring& text, int size, FontStyleFlag flags, int& width, int& height,
                     FontLayout layout) const;
    // Draws the text with its top-left corner at (x, y), within the rectangle, on the graphics
    // engine's canvas.
    void RenderText(const std::wstring& text, int x, int y, int size, const Rect& rect, const Color& color,
                    FontStyleFlag flags, FontLayout layout);
};

} // namespace GAME
