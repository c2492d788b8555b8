// TrueType data over any bytes: the name table is read only within the data, the data goes only to
// the rasteriser, and a font it accepts renders glyphs into its atlas and gives everything back
// when destroyed.
#include "fontcheck.h"
#include "headlessengine.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::HeadlessEngine setup("truetype-fuzz");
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
    fuzz::CheckFont(font, device, before);
    return 0;
}
