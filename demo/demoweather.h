#pragma once

namespace GAME
{
class Engine;
}

// The weather over the engine's world: adds a region whose west half the demo database's moor
// climate is painted on, walks the engine's weather manager's centre from the east edge into the
// moor and out again six seconds a step, and prints the climate, the running systems and the
// darkness and wind at each step; forces the moor's night weather last. The climate record and
// the weather are removed afterwards. False when the weather record did not load.
bool RunDemoWeather(GAME::Engine& engine);
