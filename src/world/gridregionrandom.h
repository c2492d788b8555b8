#pragma once
// A grid region whose rooms are laid out at random when it loads outside the editor.
#include "world/gridregion.h"

namespace GAME
{

class GridRegionRandom : public GridRegion
{
    GAME_RTTI_DECLARE(GridRegionRandom)

public:
    static constexpr int NUM_DOOR_TYPES = 1;
    static constexpr int NUM_ROOM_TYPES = 2;

    GridRegionRandom();
    explicit GridRegionRandom(Region* region) : GridRegion(region) {}
    ~GridRegionRandom() override;

    bool IsRandom() const override { return true; }
    // The random layout and its block of the level file join with the random grid work.
};

} // namespace GAME
