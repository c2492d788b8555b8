#pragma once
// Grid regions: the random rooms of a level. A separate registry root, so never created by
// name through the object manager. First versions; their contents come with the grid work.
#include "objects/rtti.h"

namespace GAME
{

class GridBase
{
    GAME_RTTI_DECLARE_ROOT(GridBase)

public:
    GridBase();
    virtual ~GridBase();
};

class GridRegion : public GridBase
{
    GAME_RTTI_DECLARE(GridRegion)

public:
    GridRegion();
    ~GridRegion() override;
};

} // namespace GAME
