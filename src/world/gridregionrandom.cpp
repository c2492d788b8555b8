#include "world/gridregionrandom.h"

namespace GAME
{

GAME_RTTI_DEFINE(GridRegionRandom, GridRegion)

GridRegionRandom::GridRegionRandom() = default;
GridRegionRandom::~GridRegionRandom() = default;

} // namespace GAME
