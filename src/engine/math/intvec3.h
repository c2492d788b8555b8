#pragma once
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

// Whole-unit positions: region world offsets and grid cells.
struct IntVec3
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;

    IntVec3() = default;
    IntVec3(int32_t x_, int32_t y_, int32_t z_) : x(x_), y(y_), z(z_) {}

    bool operator==(const IntVec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const IntVec3& o) const { return !(*this == o); }
};

// a - b as floats, the difference taken in 64-bit integers first so that large offsets lose
// no precision (and cannot overflow) before the conversion.
inline Vec3 OffsetDifference(const IntVec3& a, const IntVec3& b)
{
    return Vec3(static_cast<float>(static_cast<int64_t>(a.x) - b.x),
                static_cast<float>(static_cast<int64_t>(a.y) - b.y),
                static_cast<float>(static_cast<int64_t>(a.z) - b.z));
}

} // namespace GAME
