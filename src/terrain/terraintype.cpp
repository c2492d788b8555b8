#include "terrain/terraintype.h"

namespace GAME
{

GAME_RTTI_DEFINE(TerrainType, Object)

TerrainType::TerrainType() = default;

TerrainType::~TerrainType() = default;

} // namespace GAME
