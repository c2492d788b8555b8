#pragma once
#include "engine/math/color.h"

namespace GAME
{

inline constexpr Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
// Fully transparent black.
inline constexpr Color kClear(0.0f, 0.0f, 0.0f, 0.0f);

} // namespace GAME
