// TrueType data over any bytes: the name table is read only within the data, the data goes only to
// the rasteriser, and a font it accepts renders glyphs into its atlas, at the checked sizes and at
// up to three styles of the size the input's last two bytes give, and gives everything back when
// destroyed.
#include "fontcheck.h"
#include "headlessengine.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace GAME;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HeadlessEngine& setup = fuzz::Started();
    if (size > (1u << 22))
    {
        return 0;
    }
    std::string faceName;
    const int kind = ParseFontNameTable(data, size, faceName);
    if (kind < 0 || kind > 3 || faceName.size() > size)
    {
        __builtin_trap();
    }
    if (kind == 0)
    {
        return 0;
    }
    RenderDevice* device = setup.graphics->GetRenderDevice();
    const unsigned before = device->GetTextureMemoryUsage();
    GraphicsFont2 font(nullptr, "fonts/fuzz.ttf");
    const Resource::InitResult result = font.Initialize("fonts/fuzz.ttf", data, int(size));
    if (result != Resource::kInitOk && result != Resource::kInitNotInitialized)
    {
        __builtin_trap();
    }
    if (result == Resource::kInitOk && (!font.IsTrueType() || font.GetFaceName() != faceName))
    {
        __builtin_trap();
    }
    // A style record may ask for any size; the face's metrics at that size are the data's own.
    // One to three styles of that size, their bold, italic, underline and strike-out flags
    // overlapping windows of the byte before the size.
    if (result == Resource::kInitOk && size >= 3)
    {
        const uint32_t asked = 1 + (uint32_t(data[size - 2]) << 8 | data[size - 1]);
        const uint32_t styleByte = data[size - 3];
        const uint32_t count = 1 + (styleByte >> 6) % 3;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t flags = (styleByte >> (2 * i)) & 0xFu;
            if (GraphicsFont2::Style* style = font.GetStyle(asked, flags))
            {
                font.GetMetric(style, 'W');
                fuzz::MeasureAndDraw(font, asked, flags);
            }
        }
    }
    fuzz::CheckFont(font, device, before);
    return 0;
}
