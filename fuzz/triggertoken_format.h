#pragma once
// The checked-stream table and key shared by the trigger-token target and its seed writer.
#include "io/checkedstream.h"

#include <cstdint>

namespace GAME::fuzz
{

inline CheckedTable TriggerTokenTable()
{
    CheckedTable table{};
    uint32_t s = 0x7F4A7C15u;
    for (uint32_t& word : table)
    {
        s = s * 1664525u + 1013904223u;
        word = s;
    }
    return table;
}

constexpr uint32_t kTriggerTokenKey = 0x5EED70C3u;

} // namespace GAME::fuzz
