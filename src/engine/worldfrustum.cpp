#include "engine/worldfrustum.h"

#include "engine/math/intvec3.h"
#include "world/region.h"

namespace GAME
{

void WorldFrustum::GetRelativeFrustum(const Region* other, Frustum& out) const
{
    // Without its own region the frustum has no frame to carry from.
    if (other == nullptr || region == nullptr)
    {
        return;
    }
    const Vec3 delta = OffsetDifference(region->GetOffsetFromWorld(), other->GetOffsetFromWorld());
    const uint32_t n = frustum.GetNumPlanes();
    for (uint32_t i = 0; i < n; ++i)
    {
        const Plane& plane = frustum.planes[i];
        out.planes[i] = Plane(plane.normal, plane.d - Dot(plane.normal, delta));
    }
    out.numPlanes = n;
}

} // namespace GAME
