#pragma once
// The grid regions of a level. First version: created by name; its contents come with the grid work.
#include "objects/object.h"

namespace GAME
{

class GridSystem : public Object
{
    GAME_RTTI_DECLARE(GridSystem)

public:
    GridSystem();
    ~GridSystem() override;
};

} // namespace GAME
