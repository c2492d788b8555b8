#pragma once
#include "engine/math/frustum.h"

namespace GAME
{

class Region;

// A frustum whose planes are in the frame of its region.
struct WorldFrustum
{
    Region* region = nullptr;
    Frustum frustum;

    WorldFrustum() = default;
    WorldFrustum(Region* r, const Frustum& f) : region(r), frustum(f) {}

    // Copies the region and the whole frustum (count and all plane slots).
    void Initialize(Region* r, const Frustum& f)
    {
        region = r;
        frustum = f;
    }
    Region* GetRegion() const { return region; }
    const Frustum& GetFrustum() const { return frustum; }

    // The same volume with its planes expressed in another region's frame, through the
    // integer difference of the two regions' offsets. Nothing is written when either region
    // is null.
    void GetRelativeFrustum(const Region* other, Frustum& out) const;
};

} // namespace GAME
