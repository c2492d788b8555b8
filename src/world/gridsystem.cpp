#include "world/gridsystem.h"

namespace GAME
{

GAME_RTTI_DEFINE(GridSystem, Object)

GridSystem::GridSystem() = default;

GridSystem::~GridSystem() = default;

} // namespace GAME
