#pragma once
#include <limits>
#include <numbers>

namespace GAME
{

inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kHalfPi = kPi / 2.0f;
inline constexpr float kTwoPi = 2.0f * kPi;
inline constexpr float kDegreesToRadians = kPi / 180.0f;
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Stored data and tests were made with these literals: the constants must round to them exactly.
static_assert(kPi == 3.14159265f && kHalfPi == 1.5707964f && kTwoPi == 6.2831853f);
static_assert(kDegreesToRadians == 0.017453292f);

} // namespace GAME
