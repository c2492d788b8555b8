/*
 * Consumes a followed path from the front as the agent advances. Corridor and corners both keep
 * the next element first, so progress is an erase at the beginning. The two lists are cut
 * independently of each other, and the request fields (serial, found, complete, pending) stay
 * untouched.
 */
#include "crowd/crowdpath.h"

#include "crowd/crowdassert.h"

namespace CROWD
{

namespace
{

constexpr float kCornerReached = 0.01f;

} // namespace

void CrowdPath::TrimToPosition(const GAME::Vec3& position)
{
    size_t first = 0;
    while (first < corners.size())
    {
        const float dx = corners[first].x - position.x;
        const float dz = corners[first].z - position.z;
        // Height is ignored, so a corner straight above or below the position counts as reached.
        if (dx * dx + dz * dz > kCornerReached * kCornerReached)
        {
            break;
        }
        ++first;
    }
    corners.erase(corners.begin(), corners.begin() + std::ptrdiff_t(first));
}

void CrowdPath::PopCorner()
{
    std::vector<GAME::Vec3>& points = corners;
    CROWD_ASSERT(!points.empty());
    if (!points.empty())
    {
        points.erase(points.begin());
    }
}

bool CrowdPath::TrimToPoly(uint32_t poly)
{
    size_t first = 0;
    // With corridor 5, 7, 9 and poly 7, first stops at 1 and 7, 9 remain; an absent poly runs to
    // the end and empties the corridor.
    while (first < corridor.size() && corridor[first] != poly)
    {
        ++first;
    }
    corridor.erase(corridor.begin(), corridor.begin() + std::ptrdiff_t(first));
    return !corridor.empty();
}

const GAME::Vec3& CrowdPath::FirstCorner() const
{
    const std::vector<GAME::Vec3>& points = corners;
    CROWD_ASSERT(points.size() >= 1);
    return points.front();
}

const GAME::Vec3& CrowdPath::SecondCorner() const
{
    const std::vector<GAME::Vec3>& points = corners;
    CROWD_ASSERT(points.size() >= 2);
    return points[1];
}

void CrowdPath::Collapse()
{
    if (corridor.size() >= 2)
    {
        corridor.erase(corridor.begin(), corridor.end() - 1);
    }
    if (corners.size() >= 2)
    {
        corners.erase(corners.begin(), corners.end() - 1);
    }
}

} // namespace CROWD
