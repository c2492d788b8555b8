/*
 * Answers box queries relative to the centre: WorldVec3 subtraction absorbs region differences
 * first, so the ray and point tests run on small local vectors.
 */
#include "engine/worldabbox.h"

#include "engine/math/ray.h"
#include "engine/worldray.h"

namespace GAME
{

float WorldABBox::GetIntersection(const WorldRay& ray) const
{
    return ABBox(Vec3(), halfExtents).GetIntersection(Ray(ray.origin - center, ray.direction));
}

WorldVec3 WorldABBox::GetMin() const
{
    WorldVec3 r = center;
    r.Translate(-halfExtents, false);
    return r;
}

WorldVec3 WorldABBox::GetMax() const
{
    WorldVec3 r = center;
    r.Translate(halfExtents, false);
    return r;
}

bool WorldABBox::Contains(const WorldVec3& point) const
{
    const Vec3 d = point - center;
    for (int i = 0; i < 3; ++i)
    {
        // Written as a negated range test so that a NaN component counts as outside.
        if (!(-halfExtents[i] <= d[i] && d[i] <= halfExtents[i]))
        {
            return false;
        }
    }
    return true;
}

} // namespace GAME
