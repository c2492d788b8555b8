#pragma once
// The way an agent follows: the request that plans it (issued at once or on the crowd's worker),
// the polygon corridor it found and the next straight-path corners along it.
#include "engine/math/vec3.h"

#include <cstdint>
#include <vector>

namespace CROWD
{

class CrowdPath
{
public:
    // Number of the last request issued (0: none yet); a request runs only while its serial is
    // still this one.
    int32_t serial = 0;
    GAME::Vec3 start;
    GAME::Vec3 end;
    // Navigation polygons from the agent's polygon to the goal's.
    std::vector<uint32_t> corridor;
    // The next corners, at most four after a refresh.
    std::vector<GAME::Vec3> corners;
    // The last request succeeded.
    bool found = false;
    // The last request has run, whether it succeeded or not: a failed request is told apart
    // from one still running.
    bool complete = false;
    // Requests queued for this path and not yet taken by the worker; the path must outlive them.
    int32_t pending = 0;

    // Drops the corners before the first one farther than 0.01 horizontally from position.
    void TrimToPosition(const GAME::Vec3& position);
    // Drops the first corner.
    void PopCorner();
    // Drops the corridor polygons before the first `poly` (all of them when it is absent);
    // true when the corridor is not empty.
    bool TrimToPoly(uint32_t poly);
    const GAME::Vec3& FirstCorner() const;
    const GAME::Vec3& SecondCorner() const;
    // Keeps only the last polygon and the last corner.
    void Collapse();
    // The last polygon of the corridor, 0 when it is empty.
    uint32_t LastPoly() const { return corridor.empty() ? 0 : corridor.back(); }
    // True once no request for this path can still run: none issued, or all of them ran.
    bool IsSettled() const { return pending == 0 && (serial == 0 || complete); }
};

// One entry of the crowd manager's request queue.
struct PathRequest
{
    CrowdPath* path = nullptr;
    // The path's serial when the request was issued.
    uint32_t serial = 0;
    // Only the goal's polygon is wanted.
    bool direct = false;
};

} // namespace CROWD
