#pragma once
// The plane arithmetic of crowd steering: agents move over the ground, so most lengths and dot
// products ignore height.
#include "engine/math/vec3.h"

#include <cmath>

namespace CROWD
{

inline float DotXZ(const GAME::Vec3& a, const GAME::Vec3& b)
{
    return a.x * b.x + a.z * b.z;
}

inline float LengthSquaredXZ(const GAME::Vec3& v)
{
    return v.x * v.x + v.z * v.z;
}

inline float LengthXZ(const GAME::Vec3& v)
{
    return std::sqrt(LengthSquaredXZ(v));
}

inline GAME::Vec3 FlatXZ(const GAME::Vec3& v)
{
    return GAME::Vec3(v.x, 0.0f, v.z);
}

// Unit vector of `v`, or zero for the zero vector, so that coinciding agents stay finite.
inline GAME::Vec3 NormalizeOrZero(const GAME::Vec3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v / length : GAME::Vec3();
}

inline bool IsFinite(const GAME::Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace CROWD
