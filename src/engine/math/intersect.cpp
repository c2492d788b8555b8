/*
 * Tests rays against planes and spheres against cones, and clips polygons by planes. Both clippers
 * share one walk over the polygon's edges, which hands corners to a callback; they differ in where
 * the corners go and whether the callback can refuse them. Either way a result of fewer than three
 * corners becomes empty, so callers need only check for that.
 */
#include "engine/math/intersect.h"

#include "engine/math/plane.h"

#include <cmath>
#include <limits>

namespace GAME
{

float IntersectRayPlane(const Vec3& origin, const Vec3& direction, const Plane& plane, Vec3& hitPoint)
{
    const float dist = plane.GetDistance(origin);
    // Relative tolerance: an origin this close to the plane is on it.
    if (std::fabs(dist) <= (std::fabs(dist) + 1.0f) * 1e-7f)
    {
        hitPoint = origin;
        return 0.0f;
    }
    const float den = Dot(plane.normal, direction);
    if (den == 0.0f)
    {
        return std::numeric_limits<float>::infinity();
    }
    const float t = -dist / den;
    // Negated so that a NaN parameter counts as a miss, just like a crossing behind the origin.
    if (!(t >= 0.0f))
    {
        return std::numeric_limits<float>::infinity();
    }
    hitPoint = origin + direction * t;
    return t;
}

bool TestSphereInCone(const Vec3& apex, const Vec3& axis, float halfAngle, const Vec3& center, float radius,
                      bool straddleResult)
{
    const Vec3 v = center - apex;
    const float l = Dot(v, axis);
    // Rounding can make the squared distance from the axis slightly negative for a centre on
    // the axis; its root is then 0, not a NaN that would turn every answer into a straddle.
    const float sq = Dot(v, v) - l * l;
    const float p = sq > 0.0f ? std::sqrt(sq) : 0.0f;
    // Signed distance of the centre from the cone's side, negative inside. For a half angle of 45
    // degrees and a centre 10 along the axis, p = 0 and s is about -7.07: radius 5 is wholly
    // inside, radius 8 straddles.
    const float s = p * std::cos(halfAngle) - l * std::sin(halfAngle);
    if (std::fabs(s) > radius)
    {
        return s < 0.0f;
    }
    return straddleResult;
}

namespace
{

// +1 in front, 0 exactly on the plane, -1 behind (and for a value that is not a number).
int Side(float value)
{
    if (value > 0.0f)
    {
        return 1;
    }
    if (value == 0.0f)
    {
        return 0;
    }
    return -1;
}

// One Sutherland-Hodgman pass; `emit` receives the corners and returns false to stop.
template <class Emit> bool ClipEdges(const Plane& plane, const Vec3* input, unsigned inputCount, Emit&& emit)
{
    for (unsigned i = 0; i < inputCount; ++i)
    {
        const Vec3& p = input[i];
        const Vec3& q = input[i + 1 < inputCount ? i + 1 : 0];
        const float vp = plane.GetDistance(p);
        const float vq = plane.GetDistance(q);
        const int sp = Side(vp);
        const int sq = Side(vq);
        // An edge emits its end corner but not its start, which the previous edge has already
        // handled as its own end.
        if (sp >= 0 && sq >= 0)
        {
            if (!emit(&q, 1))
            {
                return false;
            }
        }
        if (sp != sq)
        {
            // Distances 3 and -1 give t = -3 / -4 = 0.75, three quarters of the way from p to q.
            const float t = -vp / Dot(plane.normal, q - p);
            const Vec3 pair[2] = {p * (1.0f - t) + q * t, q};
            if (sp < 0 && sq >= 0)
            {
                if (!emit(pair, 2))
                {
                    return false;
                }
            }
            else if (sp >= 0 && sq < 0)
            {
                if (!emit(pair, 1))
                {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

void ClipPolygon(mem::vector<Vec3>& polygon, const Plane& plane)
{
    mem::vector<Vec3> result;
    // A convex polygon gains at most two crossing points, so this is enough; a concave one may
    // gain more and makes the vector grow.
    result.reserve(polygon.size() + 2);
    ClipEdges(plane, polygon.data(), static_cast<unsigned>(polygon.size()),
              [&result](const Vec3* corners, int n)
              {
                  result.insert(result.end(), corners, corners + n);
                  return true;
              });
    if (result.size() < 3)
    {
        result.clear();
    }
    polygon.swap(result);
}

// output must not overlap input: corners are written while later edges, and the closing edge back
// to input[0], still have to be read. After a false return, output may hold part of the result and
// must be discarded.
bool ClipPolygonToBuffer(const Plane& plane, const Vec3* input, unsigned inputCount, Vec3* output,
                         unsigned& count)
{
    const unsigned capacity = count;
    unsigned n = 0;
    const bool fits = ClipEdges(plane, input, inputCount,
                                [&](const Vec3* corners, int k)
                                {
                                    // n never exceeds capacity, so the unsigned subtraction cannot
                                    // wrap.
                                    if (capacity - n < static_cast<unsigned>(k))
                                    {
                                        return false;
                                    }
                                    for (int i = 0; i < k; ++i)
                                    {
                                        output[n++] = corners[i];
                                    }
                                    return true;
                                });
    if (!fits)
    {
        return false;
    }
    count = n < 3 ? 0 : n;
    return true;
}

} // namespace GAME
