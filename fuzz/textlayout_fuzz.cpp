// Text over any bytes, measured and drawn with a small FNTX font: inline codes, runs and line
// breaks stay within the text, and no text draws more glyph quads than it has characters.
// Byte 0 picks the layout (bits 0-1), the flags (bits 2-6) and the size (bits 7: 12 or 30);
// the rest is the text, as narrow bytes and as 16-bit little-endian wide characters.
#include "headlessengine.h"
#include "lib/fntxwriter.h"
#include "ui/graphicscanvas.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace GAME;

namespace
{

// Whole quads, at most one a character; the canvas is emptied for the next draw.
void CheckQuads(GraphicsCanvas& canvas, size_t characters)
{
    size_t vertices = 0;
    for (const GraphicsCanvas::DrawnPrimitives& batch : canvas.GetDrawnPrimitives())
    {
        vertices += batch.vertices.size();
    }
    canvas.ClearDrawnItems();
    if (vertices % 6 != 0 || vertices / 6 > characters)
    {
        __builtin_trap();
    }
}

// The engine, and a small FNTX font drawing on a canvas of its own that keeps what it draws.
struct Setup
{
    Setup()
    {
        const std::string bytes = BuildFntx(MakeSampleFntx({12, 20}));
        if (font->Initialize("fonts/fuzz.fnt", bytes.data(), int(bytes.size())) != Resource::kInitOk)
        {
            __builtin_trap();
        }
        font->SetCanvas(&canvas);
        canvas.SetKeepDrawnItems(true);
    }

    fuzz::HeadlessEngine engine;
    GraphicsCanvas canvas{nullptr, nullptr};
    // Kept for the whole run.
    GraphicsFont2* font = new GraphicsFont2(nullptr, "fonts/fuzz.fnt");
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Started<Setup>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = fuzz::Started<Setup>();
    GraphicsCanvas& canvas = setup.canvas;
    GraphicsFont2* font = setup.font;
    if (size == 0 || size > (1u << 16))
    {
        return 0;
    }
    const auto layout = FontLayout(data[0] & 3);
    const auto flags = FontStyleFlag((data[0] >> 2) & 31);
    const uint32_t textSize = (data[0] & 0x80) != 0 ? 30 : 12;
    const std::string_view narrow(reinterpret_cast<const char*>(data + 1), size - 1);
    std::wstring wide;
    for (size_t i = 1; i + 1 < size; i += 2)
    {
        wide.push_back(wchar_t(data[i] | data[i + 1] << 8));
    }

    uint32_t width = 0;
    uint32_t height = 0;
    font->MeasureText(narrow, textSize, flags, width, height, layout);
    font->RenderText(narrow, 10, 10, textSize, Color(1, 1, 1, 1), Color(1, 1, 1, 1), flags, layout);
    CheckQuads(canvas, narrow.size());
    font->MeasureText(wide, textSize, flags, width, height, layout);
    font->RenderText(wide, -5, 400, textSize, Color(1, 0, 0, 0.5f), Color(0, 0, 1, 1), flags, layout);
    CheckQuads(canvas, wide.size());
    return 0;
}
