#pragma once
// The control points rivers and shore waves are laid along. Between two consecutive points the
// curve is a cubic Bezier segment whose inner handles come from the points' tangents.
#include "engine/math/vec2.h"

namespace GAME
{

class BinaryReader;
class BinaryWriter;

struct ControlPoint
{
    // Stored size of a point in path and wave-set records: the seven floats, then zero padding.
    static constexpr unsigned kRecordBytes = 64;

    Vec2 position;
    // Handle vector: the segment leaving the point uses position + tangent, the one arriving
    // position - tangent.
    Vec2 tangent;
    // The curve's left side at the point, a unit vector.
    Vec2 side;
    float width = 0.0f;

    // One 64-byte record; false (point unchanged) when fewer bytes are left.
    bool Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;
    // The side recomputed from the tangent: (-tangent.z, tangent.x), normalised; zero for a
    // zero tangent.
    void UpdateSide();
};

// The cubic Bezier curve over four x-z points at t.
inline Vec2 Bezier(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float t)
{
    const float s = 1.0f - t;
    const float a = s * s * s;
    const float b = 3.0f * t * s * s;
    const float c = 3.0f * t * t * s;
    const float d = t * t * t;
    return Vec2(a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y);
}

// The segment's centre curve between consecutive points a and b.
inline Vec2 SegmentPoint(const ControlPoint& a, const ControlPoint& b, float t)
{
    return Bezier(a.position, a.position + a.tangent, b.position - b.tangent, b.position, t);
}

} // namespace GAME
