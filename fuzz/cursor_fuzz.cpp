// Cursor files over any bytes on a running engine's headless device: a cursor that loads keeps
// exactly the bytes after the 12-byte container head, one that does not keeps nothing, and
// destroying it gives every device texture back.
#include "headlessengine.h"
#include "render/graphicscursor.h"
#include "render/renderdevice.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    RenderDevice* device = setup.graphics->GetRenderDevice();
    const unsigned before = device->GetTextureMemoryUsage();
    GraphicsCursor cursor(nullptr, "fuzz.tex");
    const Resource::InitResult result =
        cursor.Initialize("fuzz.tex", size == 0 ? nullptr : data, static_cast<int>(size));
    if (result == Resource::kInitOk)
    {
        if (size < 12 || cursor.GetTextureData() == nullptr || cursor.GetTextureSize() != size - 12 ||
            std::memcmp(cursor.GetTextureData(), data + 12, size - 12) != 0)
        {
            __builtin_trap();
        }
    }
    else if (cursor.GetTextureData() != nullptr || cursor.GetTextureSize() != 0)
    {
        __builtin_trap();
    }
    cursor.Destroy();
    if (cursor.GetTextureData() != nullptr || device->GetTextureMemoryUsage() != before)
    {
        __builtin_trap();
    }
    return 0;
}
