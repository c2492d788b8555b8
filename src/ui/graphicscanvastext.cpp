#include "engine/core/widetext.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"
#include "ui/graphicscanvas.h"

namespace GAME
{

void GraphicsCanvas::RenderText2d(int x, int y, const Color& color, const char* text, GraphicsFont2* font,
                                  int size, GraphicsXAlign alignX, GraphicsYAlign alignY, FontStyleFlag flags,
                                  FontLayout layout)
{
    if (text == nullptr)
    {
        return;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    if (font != nullptr && (alignX != kGraphicsXAlignLeft || alignY != kGraphicsYAlignTop))
    {
        font->MeasureText(Utf8ToWide(text), size, flags, width, height, layout);
    }
    // The far edge or the middle of the text on the anchor; any other value anchors the near edge.
    const auto anchor = [](int at, int extent, bool far, bool middle) {
        return far ? at - extent : middle ? at - extent / 2 : at;
    };
    const int left = anchor(x, width, alignX == kGraphicsXAlignRight, alignX == kGraphicsXAlignCenter);
    const int top = anchor(y, height, alignY == kGraphicsYAlignBottom, alignY == kGraphicsYAlignCenter);
    const Color noBox(0.0f, 0.0f, 0.0f, 0.0f);
    RenderText2dBox(left, top, noBox, text, font, size, false, &color, flags, layout);
}

} // namespace GAME
