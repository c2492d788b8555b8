#pragma once
#include "engine/math/vec3.h"

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class ChunkedBinaryWriter;
class Region;

// A position relative to a region: float precision stays good however large the world is.
// The region is not owned; a null region means the value holds no position.
struct WorldVec3
{
    Region* region = nullptr;
    Vec3 position;

    WorldVec3() = default;
    WorldVec3(Region* r, const Vec3& p) : region(r), position(p) {}

    Region* GetRegion() const { return region; }
    const Vec3& GetRegionPosition() const { return position; }

    // The absolute position: float(region offset) + position. The only conversion to one
    // global float frame; (0, 0, 0) plus the position without a region.
    Vec3 GetWorldPosition() const;
    // Length of the position vector inside its region (not a distance between positions).
    float Length() const { return position.Length(); }

    // Re-expresses the position in the given region's frame and takes that region; nothing
    // changes for a null region.
    WorldVec3& MakeRelative(Region* target);

    // Moves the position. Unless skipPortals, the move passes through the nearest open portal
    // it crosses (strictly before its end) into the portal's far region; otherwise a position
    // that leaves its region's box is re-homed into the region containing it. False without a
    // region (nothing changes) or when no region contains the result (the moved position is
    // kept relative to the old region).
    bool Translate(const Vec3& move, bool skipPortals);
    // Adds the move; no portal or box check.
    void TranslateInRegion(const Vec3& move) { position += move; }
    // Drops the position onto the floor below it; false and unchanged when there is none.
    bool PutOnFloor();
    // Translate (portals honoured), then PutOnFloor's result.
    bool TranslateToFloor(const Vec3& move);
    // Places the value at an absolute position, starting from the given region and re-homing
    // by boxes (portals are not crossed).
    bool SetFromWorldPosition(const Vec3& worldPosition, Region* start);

    // False when the regions differ; true when the positions are equal or both have no region.
    bool operator==(const WorldVec3& o) const;
    // True when the regions or any position component differ.
    bool operator!=(const WorldVec3& o) const;

    // The stored form, 28 bytes: the position (x, y, z), then the region's id, word 0 first
    // (four zero words without a region). Both writers store the same bytes.
    void Write(BinaryWriter& writer) const;
    void Write(ChunkedBinaryWriter& writer) const;
    // Takes the stored position as it is and finds the region by id among the engine world's
    // regions; an unknown id, the zero id, no world or a failed read give a null region.
    void Read(BinaryReader& reader);
};

// The vector from b to a: position difference plus the region offsets' integer difference.
// +infinity on every axis when either has no region.
Vec3 operator-(const WorldVec3& a, const WorldVec3& b);

// a moved by (b - a) * t with portals honoured; t is not clamped.
WorldVec3 Lerp(const WorldVec3& a, const WorldVec3& b, float t);

} // namespace GAME
