#pragma once
#include <cstdint>

namespace GAME
{

// The longest string the binary encoding holds, in bytes (UTF-16 units for a wide string):
// readers take a longer count for damage, so writers refuse to store one.
inline constexpr uint32_t kMaxBinaryStringLength = 0x100000;

} // namespace GAME
