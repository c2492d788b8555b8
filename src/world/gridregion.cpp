#include "world/gridregion.h"

namespace GAME
{

GAME_RTTI_DEFINE_ROOT(GridBase)
GAME_RTTI_DEFINE(GridRegion, GridBase)

GridBase::GridBase() = default;
GridBase::~GridBase() = default;
GridRegion::GridRegion() = default;
GridRegion::~GridRegion() = default;

} // namespace GAME
