// FNTX font files over any bytes, initialized on the headless device: every count and record is
// read within the data, a file that loads answers its queries, and destroying it gives its texture
// back.
#include "fontcheck.h"
#include "headlessengine.h"

#include <cstddef>
#include <cstdint>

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
    // Not TrueType: those bytes have their own target.
    std::string faceName;
    if (ParseFontNameTable(data, size, faceName) != 0)
    {
        return 0;
    }
    RenderDevice* device = setup.graphics->GetRenderDevice();
    const unsigned before = device->GetTextureMemoryUsage();
    GraphicsFont2 font(nullptr, "fonts/fuzz.fnt");
    const Resource::InitResult result =
        font.Initialize("fonts/fuzz.fnt", size == 0 ? nullptr : data, int(size));
    if (result != Resource::kInitOk && (result != Resource::kInitNotInitialized || !font.GetStyles().empty()))
    {
        __builtin_trap();
    }
    fuzz::CheckFont(font, device, before);
    return 0;
}
