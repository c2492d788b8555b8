// A fog store file from outside bytes (the save folder or the cloud): it is read whole, read up
// to its first damage or refused, and what was read writes back and reads again to the same
// total.
#include "fx/fowmanager.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    FOWManager store;
    store.ReadFromMemory(data, uint32_t(size));
    std::vector<uint8_t> file;
    if (!store.WriteToMemory(file))
    {
        __builtin_trap();
    }
    FOWManager again;
    if (!again.ReadFromMemory(file.data(), uint32_t(file.size())) ||
        again.GetTotalSize() != store.GetTotalSize())
    {
        __builtin_trap();
    }
    return 0;
}
