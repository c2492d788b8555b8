#include "render/graphicsfont2.h"

#include "engine/core/widetext.h"
#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "ui/graphicscanvas.h"

#include <algorithm>

namespace GAME
{

GraphicsFont2::GraphicsFont2(BaseResourceManager* manager, const std::string& fileName)
    : FileSizeResource(manager, fileName, kResourceTypeFont)
{
}

void GraphicsFont2::MeasureText(const std::wstring& text, int size, FontStyleFlag, int& width, int& height,
                                FontLayout) const
{
    // Glyph advances and kerning replace this with the font's metrics.
    int lines = 1;
    size_t longest = 0;
    size_t current = 0;
    for (wchar_t c : text)
    {
        if (c == L'\n')
        {
            ++lines;
            current = 0;
            continue;
        }
        longest = std::max(longest, ++current);
    }
    width = int(longest) * size / 2;
    height = lines * size;
}

void GraphicsFont2::RenderText(const std::wstring& text, int x, int y, int size, const Rect&,
                               const Color& color, FontStyleFlag flags, FontLayout layout)
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
    if (canvas == nullptr)
    {
        return;
    }
    const Color noBox(0.0f, 0.0f, 0.0f, 0.0f);
    canvas->RenderText2dBox(x, y, noBox, WideToUtf8(text).c_str(), this, size, false, &color, flags, layout);
}

} // namespace GAME
