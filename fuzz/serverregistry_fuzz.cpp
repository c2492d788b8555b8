// A game server's record as another process left it in the shared server folder. The reader
// must refuse lengths and counts past the bytes, and anything after the last rule.
#include "platform/steam/serverregistry.h"

#include <cstddef>
#include <cstdint>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ServerRecord record;
    if (ServerRegistry::Decode(data, size, record))
    {
        // What decodes encodes back to the same bytes.
        if (ServerRegistry::Encode(record) != std::string(reinterpret_cast<const char*>(data), size))
        {
            __builtin_trap();
        }
    }
    return 0;
}
