#pragma once

namespace GAME
{

// The refresh frequency in hertz of the desktop's current display mode; false when the system
// reports no display mode (always, while the engine runs without a display).
bool GetCurrentDisplayRefreshRate(int& hertz);

} // namespace GAME
