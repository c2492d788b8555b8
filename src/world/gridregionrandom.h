#pragma once
// A grid region whose floors are cut into rows and rooms at random each time it loads outside
// the editor. Only the size and the tile set are stored, so every load brings a new layout.
#include "world/gridregion.h"

#include <cstdint>

namespace GAME
{

class GridRegionRandom : public GridRegion
{
    GAME_RTTI_DECLARE(GridRegionRandom)

public:
    static constexpr int NUM_DOOR_TYPES = 1;
    static constexpr int NUM_ROOM_TYPES = 2;

    // A rectangle of cells on one floor; type 0 is open (it has a floor), 1 closed.
    struct Room
    {
        int32_t x = 0;
        int32_t z = 0;
        int32_t width = 0;
        int32_t depth = 0;
        int32_t type = 0;
    };

    // A run of lattice points on one floor: along z when x0 == x1, along x when z0 == z1.
    struct Stretch
    {
        int32_t x0 = 0;
        int32_t z0 = 0;
        int32_t x1 = 0;
        int32_t z1 = 0;
    };

    // The minimal standard generator (multiplier 16807, modulus 2^31 - 1); the first state is
    // one step from the seed.
    class Random
    {
    public:
        explicit Random(uint32_t seed);
        // Advances the state and returns it, always in [0, 2^31 - 1).
        int32_t Next();

    private:
        int64_t mState;
    };

    // One floor's layout as drawn, in the order it was drawn: row depths, rooms row by row,
    // the walls shared by two open rooms and the openings cut into them.
    struct FloorPlan
    {
        mem::vector<int32_t> rowDepths;
        mem::vector<Room> rooms;
        mem::vector<Stretch> sharedWalls;
        mem::vector<Stretch> openings;
    };

    GridRegionRandom();
    explicit GridRegionRandom(Region* region) : GridRegion(region) {}
    ~GridRegionRandom() override;

    // Version 1 only: the tile set's name and the size; lays out new rooms unless the engine
    // runs as the editor. False, grid untouched beyond the version, for another version or
    // sizes over the grid's maxima. Bytes past the size, which Save does not write, and a name
    // that did not read are named by GetLeftOut.
    bool Load(BinaryReader& reader) override;
    void Save(BinaryWriter& writer) const override;
    bool IsRandom() const override { return true; }

    // True when a cell just outside the room, on the given floor, has a floor of value 1.
    bool IsRoomConnected(const Room& room, int floor) const;

    // Draws one floor of width by depth cells, continuing the generator's state; the plan is
    // emptied first.
    static void PlanFloor(int width, int depth, Random& random, FloorPlan& plan);

private:
    // Lays out every floor from a generator seeded with the calendar second.
    void Randomize();
    // Puts one floor's plan into the lattice: floors, walls around every room, then openings.
    void ApplyFloorPlan(const FloorPlan& plan, int floor);
};

} // namespace GAME
