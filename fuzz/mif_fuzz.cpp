// The mesh information text over any bytes, read as chunk 3 of a mesh file is: the reader must
// stop inside the text, and what it keeps must obey its own rules.
#include "mesh/graphicsmesh.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GAME::GraphicsMesh::MIFData mif;
    std::string error;
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, 0xFFFFFFFFu));
    const bool ok = GAME::GraphicsMesh::ReadMIF(mif, reinterpret_cast<const char*>(data), length, &error);
    // A refusal always says why, and success never does.
    if (ok != error.empty())
    {
        __builtin_trap();
    }
    if (!mif.attachPoints.IsAllocated())
    {
        return 0;
    }
    for (int slot = mif.attachPoints.GetFirstUsedSlot();
         slot < GAME::NameSlotTable<GAME::AttachPoint>::kSlots; ++slot)
    {
        const auto& entry = mif.attachPoints.GetSlot(slot);
        if (entry.key == GAME::Name::noName)
        {
            continue;
        }
        // Stored under its own name.
        if (entry.value.name != entry.key)
        {
            __builtin_trap();
        }
    }
    return 0;
}
