#pragma once
// The ids the online tests give the game and its hosted server.
#include <cstdint>

namespace GAME::test
{

// The game's application id at the matchmaking service.
inline constexpr uint32_t kApplicationId = 0x00A1B2C3;

// The platform id of the hosted game server.
inline constexpr uint64_t kHostId = 0x0110000100000457ull;

} // namespace GAME::test
