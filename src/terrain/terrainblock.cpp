#include "terrain/terrainblock.h"

namespace GAME
{

GAME_RTTI_DEFINE_ROOT(TerrainObject)
GAME_RTTI_DEFINE(TerrainBlock, TerrainObject)

TerrainObject::TerrainObject() = default;
TerrainObject::~TerrainObject() = default;
TerrainBlock::TerrainBlock() = default;
TerrainBlock::~TerrainBlock() = default;

} // namespace GAME
