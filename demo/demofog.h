#pragma once

namespace GAME
{
class Engine;
class FogOfWar;
} // namespace GAME

// The share of the grid's cells that are no longer fog, in per cent.
int ExploredPercent(const GAME::FogOfWar& fog);

// The fog of war of a saved game: two regions' grids are explored along a walk, mirrored into
// their textures, kept in a fog store, saved to the save folder on the save writer's thread and
// read back into a fresh store, whose grids must match. False when the round trip did not.
bool RunDemoFog(GAME::Engine& engine);
