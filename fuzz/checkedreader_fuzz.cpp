// The checked reader over any bytes, with the table and key its seeds were written with.
#include "io/checkedstream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

GAME::CheckedTable FuzzTable()
{
    GAME::CheckedTable table{};
    uint32_t s = 0x2545F491u;
    for (uint32_t& word : table)
    {
        s = s * 1664525u + 1013904223u;
        word = s;
    }
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const GAME::CheckedTable table = FuzzTable();
    GAME::CheckedReader reader(data, static_cast<uint32_t>(size), table, 0xC0FFEE11u);
    std::string text;
    // Alternate values and strings, the way trigger tokens store their properties.
    while (!reader.IsFailed() && reader.GetRemaining() > 0)
    {
        reader.ReadUInt32();
        reader.ReadString(text);
    }
    return 0;
}
