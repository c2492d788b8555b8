// Skin text over any bytes, read in memory without an engine: reading ends, never past the
// text, and the areas read before a bad block stay answerable.
#include "ui/interfaceskin.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    GAME::InterfaceSkin skin("");
    skin.ReadUIS(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), "fuzz.uis");
    const GAME::InterfaceSkin::Area* area = skin.GetArea("button");
    if (area != nullptr && area->texture != nullptr)
    {
        __builtin_trap();
    }
    return 0;
}
