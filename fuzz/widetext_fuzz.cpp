// Decoders of stored text: UTF-8 (text files) and UTF-16LE (binary streams, packets).
#include "engine/core/widetext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring fromUtf8 = GAME::Utf8ToWide(bytes);
    // Whatever was decoded encodes and decodes to itself.
    if (GAME::Utf8ToWide(GAME::WideToUtf8(fromUtf8)) != fromUtf8)
    {
        abort();
    }
    const std::wstring fromUtf16 = GAME::Utf16LEToWide(data, size);
    const std::string stored = GAME::WideToUtf16LE(fromUtf16);
    if (GAME::Utf16LEToWide(stored.data(), stored.size()) != fromUtf16)
    {
        abort();
    }
    GAME::WideToAnsi(fromUtf8);
    return 0;
}
