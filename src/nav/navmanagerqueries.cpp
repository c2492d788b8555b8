// The point and path questions of game code, asked on the main thread against the path finder's
// query. The path finder changes the mesh only on the main thread, so these need no lock.
#include "engine/core/random.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/mathconstants.h"
#include "engine/worldray.h"
#include "nav/navmanager.h"
#include "nav/navpolysearch.h"
#include "objects/entity.h"
#include "world/region.h"
#include "world/world.h"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <cfloat>
#include <climits>
#include <cmath>

namespace GAME
{

namespace
{

// Room for the polygons a straight move crosses. Detour stops recording them when the array is
// full but carries the ray on, so a longer move still gets its true hit distance.
constexpr int kRaycastPolys = 32;
// Each try draws a fresh point. The limit makes a request end in false when its circle lies wholly
// off the mesh or is fully blocked.
constexpr int kRandomTries = 100;
// Rings out to some 290 spacings from the centre.
constexpr int kMaxNearPointProbes = 1 << 18;
// The box around a point set's centre whose regions must have their levels (and pathing) in.
constexpr float kPointSetReach = 17.0f;
// Holds the slope walk's points half a unit above the floor, so that the ray between two of them
// runs over the ground and not along it.
const Vec3 kRaise(0.0f, 0.5f, 0.0f);
// Past 2^24 a float coordinate no longer moves by a whole step, so no walk can go farther.
constexpr int kMaxSlopeSteps = 1 << 24;

float RandomAngle()
{
    return float(Rand()) * kTwoPi / float(kRandMax);
}

// Also handed to Detour as the random source of FindRandomPointInRadius, so it must keep this
// signature and stay within 0 to 1.
float RandomFraction()
{
    return float(Rand()) / float(kRandMax);
}

// Null while there is no engine. Both callers test for that and go on without the world's part of
// their work.
World* NavQueryWorld()
{
    return gEngine != nullptr ? gEngine->GetWorld() : nullptr;
}

// `from` moved by a world-space difference and dropped onto the floor below when there is one.
WorldVec3 MovedOnFloor(const WorldVec3& from, const Vec3& delta, bool skipPortals)
{
    WorldVec3 moved = from;
    moved.Translate(delta, skipPortals);
    moved.PutOnFloor();
    return moved;
}

// A point in the region of `position` (in the world frame without one), at world position `world`.
WorldVec3 InRegionOf(const WorldVec3& position, const Vec3& world)
{
    Region* region = position.GetRegion();
    if (region == nullptr)
    {
        return WorldVec3(nullptr, world);
    }
    // Starts at the region's origin and moves by what is left to the target. With that origin at
    // world (100, 0, 200) and `world` at (103, 2, 205), the move is (3, 2, 5).
    WorldVec3 out(region, Vec3());
    out.Translate(world - out.GetWorldPosition(), true);
    return out;
}

} // namespace

void NavManager::AgentHandlerRelease::operator()(AgentHandler* handler) const
{
    // Must come before the delete: the path finder holds pointers to the handler and to the object
    // from BeginNavMeshUpdate.
    pathFinder->SetAgentHandler(nullptr, nullptr);
    delete handler;
}

// Runs as a default member initialiser, so only mConfig and mPathFinder exist yet. The members
// declared after mAgentHandler must not be touched here.
std::unique_ptr<AgentHandler, NavManager::AgentHandlerRelease> NavManager::MakeAgentHandler()
{
    auto* handler = new AgentHandler(mPathFinder.GetNavMesh(), &mPathFinder.GetQueryHalfExtents());
    mPathFinder.SetAgentHandler(handler, &handler->BeginNavMeshUpdate());
    // The deleter keeps a plain pointer to mPathFinder. It stays valid because a NavManager cannot
    // be copied or moved.
    return std::unique_ptr<AgentHandler, AgentHandlerRelease>(handler, AgentHandlerRelease{&mPathFinder});
}

// The lookup behind the path, acceptance and closest-point queries, with 0 standing for every kind
// of failure. The coordinates go out as the address of x, which relies on Vec3 holding x, y and z
// next to each other as floats.
uint32_t NavManager::LookupPoly(const Vec3& world, const Vec3& halfExtents, Vec3* nearest)
{
    dtNavMeshQuery* query = mPathFinder.GetQuery();
    if (query == nullptr)
    {
        return 0;
    }
    dtPolyRef ref = 0;
    Vec3 point;
    const dtStatus status = FindNearestMeshPoly(*query, &world.x, &halfExtents.x, mPathFinder.GetFilter(),
                                                &ref, nearest != nullptr ? &point.x : nullptr);
    // A successful status alone is not enough: `ref` may still be 0. The point goes through a
    // local, so that a refused lookup leaves the caller's value as it was.
    if (!dtStatusSucceed(status) || ref == 0)
    {
        return 0;
    }
    if (nearest != nullptr)
    {
        *nearest = point;
    }
    return ref;
}

// Casts a ray over the mesh from the start's polygon and turns the fraction at which it meets a
// wall into a point on the way to `to`.
NavResult NavManager::FindStraightMovePoint(const WorldVec3& from, const WorldVec3& to, WorldVec3& out)
{
    const Vec3 f = from.GetWorldPosition();
    const Vec3 t = to.GetWorldPosition();
    const float d = (t - f).Length();
    dtNavMeshQuery* query = mPathFinder.GetQuery();
    if (query == nullptr)
    {
        return kNavStartNotFound;
    }
    dtPolyRef start = 0;
    if (!dtStatusSucceed(FindNearestMeshPoly(*query, &f.x, &mPathFinder.GetQueryHalfExtents().x,
                                             mPathFinder.GetFilter(), &start, nullptr)))
    {
        return kNavStartNotFound;
    }
    // A distance float cannot hold (past about 1.8e19, or from an end that is not a number)
    // would scale the hit into not-a-number: refused as the searches refuse a box they cannot
    // place.
    if (!std::isfinite(d))
    {
        return kNavNotFound;
    }
    dtPolyRef visited[kRaycastPolys];
    dtRaycastHit hit{};
    hit.path = visited;
    hit.maxPath = kRaycastPolys;
    if (!dtStatusSucceed(query->raycast(start, &f.x, &t.x, &mPathFinder.GetFilter(), 0, &hit)))
    {
        return kNavNotFound;
    }
    // Detour sets t to FLT_MAX when the ray reaches its end without meeting a wall. The test on d
    // also keeps the division below from dividing by zero.
    if (hit.t == FLT_MAX || d <= 0.0f)
    {
        out = to;
        return kNavFound;
    }
    // With d = 10 and a wall at t = 0.4 the factor is min(4, 10) / 10 = 0.4, so the move ends 4
    // units along. The minimum keeps the result from passing `to`.
    out = MovedOnFloor(from, (t - f) * (std::fmin(d * hit.t, d) / d), true);
    return kNavFound;
}

// Steps a candidate ahead of the last accepted point and takes it over only when it passes the
// checks, so a stopped walk ends on the last good point. The start itself is not checked: if the
// first step fails, the result is `from` on its floor.
void NavManager::FindStraightMovePointOnSlopes(const WorldVec3& from, const WorldVec3& to, WorldVec3& out,
                                               bool checkNavMesh)
{
    Vec3 dir = to - from;
    const float d = dir.Length();
    // An end without a region (or a coordinate that is not a number) has no distance to walk.
    if (!std::isfinite(d))
    {
        out = from;
        out.PutOnFloor();
        return;
    }
    // The unit direction keeps its vertical part, so a target 3 up and 4 across is approached 0.8
    // horizontally a step. Dropping each candidate onto the floor then sets its height.
    dir = d > 0.0f ? dir * (1.0f / d) : Vec3();
    WorldVec3 cur = from;
    cur.PutOnFloor();
    cur.Translate(kRaise, true);
    WorldVec3 last = cur;
    World* world = NavQueryWorld();
    for (int steps = 1;; ++steps)
    {
        WorldVec3 cand = last;
        cand.TranslateInRegion(dir);
        cand.PutOnFloor();
        cand.Translate(kRaise, true);
        bool stopped = false;
        if (checkNavMesh)
        {
            // A narrow, tall box: the candidate must be practically over the mesh, while the mesh
            // height may differ from the floor by up to 5 units.
            if (LookupPoly(cand.GetWorldPosition(), Vec3(0.05f, 5.0f, 0.05f), nullptr) == 0)
            {
                break;
            }
            mem::vector<Entity*> hits;
            if (world != nullptr)
            {
                // Taken from the two raised points and not from `dir`, because the floor between
                // them may rise or fall. Equal points give a zero direction instead of a division
                // by zero.
                Vec3 ray = cand.GetWorldPosition() - last.GetWorldPosition();
                const float length = ray.Length();
                ray = length > 0.0f ? ray * (1.0f / length) : Vec3();
                world->GetAllIntersections(WorldRay(last, ray), hits, true, 1.0f);
            }
            for (Entity* entity : hits)
            {
                if (entity != nullptr && entity->IsStatic() && entity->GetIsPartOfLevel())
                {
                    stopped = true;
                    break;
                }
            }
        }
        if (stopped)
        {
            last.PutOnFloor();
            break;
        }
        last = cand;
        // The count is compared after the step is taken: a distance of 2.5 ends after step 3, and
        // a distance of exactly 3 after step 4.
        if (float(steps) > d || steps >= kMaxSlopeSteps)
        {
            break;
        }
    }
    out = last;
    // `last` usually still carries the raise from the loop, and this takes it off.
    out.PutOnFloor();
}

// Looks up both end polygons, lets Detour find the chain of polygons between them, then pulls that
// chain into straight corners. Each output pointer may be null, and a false return leaves all the
// outputs as they were. The polygon and corner buffers belong to the path finder, so what is
// needed is copied out before returning.
bool NavManager::FindPath(const WorldVec3& from, const WorldVec3& to, float maxDistance, WorldVec3* outEnd,
                          unsigned* polyInOut, float* outLength, std::vector<WorldVec3>* outPoints,
                          Vec3* outDirection, bool allowPartial)
{
    // Needs no null test of its own: without a query LookupPoly gives 0, and the function returns
    // before using it.
    dtNavMeshQuery* query = mPathFinder.GetQuery();
    const Vec3 s = from.GetWorldPosition();
    const Vec3 e = to.GetWorldPosition();
    Vec3 sn, en;
    const uint32_t startRef = LookupPoly(s, mPathFinder.GetQueryHalfExtents(), &sn);
    const uint32_t endRef =
        startRef != 0
            ? LookupPoly(e, Vec3(maxDistance, mPathFinder.GetQueryHalfExtents().y, maxDistance), &en)
            : 0;
    // The lookup box is square, so its corners lie beyond the allowed distance. With a maximum of
    // 4, a nearest point 3 off in both x and z is about 4.24 away and is refused.
    if (endRef == 0 || std::hypot(e.x - en.x, e.z - en.z) > maxDistance)
    {
        return false;
    }
    // Lets a caller that keeps the polygon of its last path skip a new search while the goal stays
    // in it. The two lookups have been done by then, but no path request is counted.
    if (polyInOut != nullptr && *polyInOut == endRef)
    {
        if (outEnd != nullptr)
        {
            *outEnd = MovedOnFloor(from, en - s, true);
        }
        return true;
    }
    mPathFinder.CountPathRequest();
    dtPolyRef* polys = mPathFinder.GetPolygonBuffer();
    int n = 0;
    if (!dtStatusSucceed(query->findPath(startRef, endRef, &s.x, &e.x, &mPathFinder.GetFilter(), polys, &n,
                                         PathFinder::kMaxPathPolys)) ||
        n == 0)
    {
        return false;
    }
    float* corners = mPathFinder.GetCornerBuffer();
    int m = 0;
    // Writes three floats a corner. Corner 0 is the start on the mesh, which is why the loops
    // below begin at 1.
    if (!dtStatusSucceed(query->findStraightPath(&sn.x, &en.x, polys, n, corners,
                                                 mPathFinder.GetCornerFlags(), nullptr, &m,
                                                 PathFinder::kMaxCorners, 0)) ||
        m == 0)
    {
        return false;
    }
    // Detour also reports success for a path that cannot reach the goal, and ends it in the
    // polygon it got nearest with. Only the last polygon tells the two apart.
    if (polys[n - 1] != endRef && !allowPartial)
    {
        return false;
    }
    const auto corner = [corners](int i)
    { return Vec3(corners[i * 3], corners[i * 3 + 1], corners[i * 3 + 2]); };
    // Corners are in world space, so each is applied as a difference from `s` to keep the result
    // tied to the region of `from`.
    if (outEnd != nullptr)
    {
        *outEnd = MovedOnFloor(from, corner(m - 1) - s, true);
    }
    if (polyInOut != nullptr)
    {
        *polyInOut = polys[n - 1];
    }
    if (outLength != nullptr)
    {
        float length = 0.0f;
        // Sums the straight pieces between mesh corners, before any drop onto the floor: (0,0,0),
        // (3,0,4), (3,0,10) gives 5 + 6 = 11.
        for (int i = 1; i < m; ++i)
        {
            length += (corner(i) - corner(i - 1)).Length();
        }
        *outLength = length;
    }
    if (outPoints != nullptr)
    {
        outPoints->reserve(size_t(m));
        // The caller's own position stands in for corner 0, so a path of one corner adds just this
        // point.
        outPoints->push_back(from);
        for (int i = 1; i < m; ++i)
        {
            outPoints->push_back(MovedOnFloor(from, corner(i) - s, true));
        }
    }
    // Measured from the real start `s` and not from corner 0, so it also leads a start lying off
    // the mesh towards the path.
    if (outDirection != nullptr)
    {
        // A single corner means the start is the goal: no direction.
        Vec3 direction = m > 1 ? corner(1) - s : Vec3();
        const float length = direction.Length();
        *outDirection = length > 0.0f ? direction * (1.0f / length) : Vec3();
    }
    return true;
}

bool NavManager::AcceptPoint(const Vec3& p, float blockRadius, bool testNearest, Vec3& nearest)
{
    // The exact float comparison is intended: over a polygon Detour keeps x and z and changes only
    // the height, while beside the mesh it moves the point to an edge. The lookup must stay first,
    // since it writes `nearest`.
    return LookupPoly(p, mPathFinder.GetQueryHalfExtents(), &nearest) != 0 && nearest.x == p.x &&
           nearest.z == p.z && !IsBlocked(testNearest ? nearest : p, blockRadius);
}

bool NavManager::RequestAndBlockNearPoint(const WorldVec3& centre, float maxRadius, WorldVec3& out,
                                          float blockRadius)
{
    const Vec3 c = centre.GetWorldPosition();
    // Slightly more than two blocked radii, so points of equal radius on neighbouring rings do not
    // block each other: a radius of 0.5 gives 1.1 against a sum of 1.0.
    const float spacing = 2.0f * blockRadius + 0.1f;
    // Rings that do not move outwards, or an edge they never reach, would be walked for ever.
    if (!(spacing > 0.0f) || !std::isfinite(spacing) || !std::isfinite(maxRadius))
    {
        return false;
    }
    float angle = RandomAngle();
    float r = 0.0f;
    // The first ring has radius 0 and one point, the centre itself.
    int points = 1;
    float step = 0.0f;
    // Each ring holds more points than the last, and far out a ring no longer moves outwards in
    // float: a huge radius gives up after a bounded search instead of stalling the frame.
    int probes = 0;
    // The edge is excluded, and a radius of zero or less tries nothing and returns false.
    while (maxRadius > 0.0f && r < maxRadius)
    {
        for (int i = 0; i < points; ++i)
        {
            if (++probes > kMaxNearPointProbes)
            {
                return false;
            }
            const Vec3 p(c.x + r * std::sin(angle), c.y, c.z + r * std::cos(angle));
            Vec3 n;
            if (AcceptPoint(p, blockRadius, false, n))
            {
                mPathFinder.GetBlockedPoints().push_back({p.x, p.y, p.z, blockRadius});
                out = MovedOnFloor(centre, n - c, false);
                return true;
            }
            angle += step;
        }
        r += spacing;
        // Keeps neighbours on a ring about one spacing apart: the first rings hold 6, 12 and 18
        // points. The minimum keeps the cast within int.
        points = int(std::fmin(double(kTwoPi) * r / spacing, double(INT_MAX)));
        step = points > 0 ? kTwoPi / float(points) : 0.0f;
    }
    return false;
}

bool NavManager::RequestRandomPoint(const WorldVec3& centre, float radius, WorldVec3& out, float blockRadius,
                                    bool onRadius)
{
    const Vec3 c = centre.GetWorldPosition();
    for (int attempt = 0; attempt < kRandomTries; ++attempt)
    {
        const float a = RandomAngle();
        // The distance is drawn evenly, not the area, so points gather towards the centre: about
        // half of the draws fall within half the radius, a quarter of the area.
        const float dist = onRadius ? radius : RandomFraction() * radius;
        const Vec3 p(c.x + std::cos(a) * dist, c.y, c.z + std::sin(a) * dist);
        Vec3 n;
        if (AcceptPoint(p, blockRadius, true, n))
        {
            mPathFinder.GetBlockedPoints().push_back({n.x, n.y, n.z, blockRadius});
            out = MovedOnFloor(centre, n - c, false);
            return true;
        }
    }
    return false;
}

bool NavManager::RequestAndBlockRandomPointInRadius(const WorldVec3& centre, float radius, WorldVec3& out,
                                                    float blockRadius)
{
    return RequestRandomPoint(centre, radius, out, blockRadius, false);
}

bool NavManager::RequestAndBlockRandomPointOnRadius(const WorldVec3& centre, float radius, WorldVec3& out,
                                                    float blockRadius)
{
    return RequestRandomPoint(centre, radius, out, blockRadius, true);
}

// Compares horizontal distance only, so points on different floors block each other too. Radii of
// 0.5 and 1.0 block at a distance of 1.5 but not at 1.6. The cast is there only to reach the list,
// which is not changed.
bool NavManager::IsBlocked(const Vec3& worldPosition, float radius) const
{
    for (const NavBlockedPoint& b : const_cast<PathFinder&>(mPathFinder).GetBlockedPoints())
    {
        if (radius + b.radius >= std::hypot(worldPosition.x - b.x, worldPosition.z - b.z))
        {
            return true;
        }
    }
    return false;
}

// Refuses a point that overlaps a blocked one and then adds nothing. Whether the point is on the
// mesh is not asked.
bool NavManager::BlockPoint(const WorldVec3& position, float radius)
{
    const Vec3 w = position.GetWorldPosition();
    if (IsBlocked(w, radius))
    {
        return false;
    }
    mPathFinder.GetBlockedPoints().push_back({w.x, w.y, w.z, radius});
    return true;
}

void NavManager::ClearRequestPointData()
{
    // The list is shared by all requests, so this also frees points blocked by other callers.
    mPathFinder.GetBlockedPoints().clear();
}

unsigned NavManager::GetNumBlockedPoints() const
{
    return unsigned(const_cast<PathFinder&>(mPathFinder).GetBlockedPoints().size());
}

bool NavManager::FillPointSet(std::vector<WorldVec3>& points, const WorldVec3& centre, float radius,
                              const std::vector<float>& radii, bool clearBlocks, bool random)
{
    // Comes before the requests, which can only find points where pathing data is in. A centre
    // without a region skips it.
    if (World* world = NavQueryWorld(); world != nullptr && centre.GetRegion() != nullptr)
    {
        mem::vector<Region*> regions;
        const Vec3 reach(kPointSetReach, kPointSetReach, kPointSetReach);
        world->GetRegionsInBox(regions, centre.GetRegion(), ABBox(centre.GetRegionPosition(), reach));
        for (Region* region : regions)
        {
            region->LoadLevel(false, false);
            region->MarkAsUsedThisFrame();
        }
    }
    // Each point found is blocked before the next is sought, which keeps the set apart. Without
    // `clearBlocks`, points blocked before a failure stay blocked. An empty `radii` adds nothing
    // and succeeds.
    for (float blockRadius : radii)
    {
        WorldVec3 out;
        const bool found = random ? RequestAndBlockRandomPointInRadius(centre, radius, out, blockRadius)
                                  : RequestAndBlockNearPoint(centre, radius, out, blockRadius);
        if (!found)
        {
            // The failure line goes to the uncategorised log at a priority that writes nothing.
            points.clear();
            if (clearBlocks)
            {
                ClearRequestPointData();
            }
            return false;
        }
        points.push_back(out);
    }
    if (clearBlocks)
    {
        ClearRequestPointData();
    }
    return true;
}

bool NavManager::IsPointOnPathMesh(const WorldVec3& position)
{
    return position.GetRegion() != nullptr &&
           LookupPoly(position.GetWorldPosition(), Vec3(0.05f, 5.0f, 0.05f), nullptr) != 0;
}

NavResult NavManager::FindClosestPointOnPathMesh(const WorldVec3& position, WorldVec3& out,
                                                 float searchRadius)
{
    Vec3 n;
    // The search area is a box, not a circle, so the point found may lie farther off than
    // `searchRadius`.
    if (LookupPoly(position.GetWorldPosition(), Vec3(searchRadius, 10.0f, searchRadius), &n) == 0)
    {
        return kNavNotFound;
    }
    out = InRegionOf(position, n);
    return kNavFound;
}

NavResult NavManager::FindRandomPointInRadius(const WorldVec3& centre, float radius, WorldVec3& out)
{
    const Vec3 c = centre.GetWorldPosition();
    Vec3 n;
    const uint32_t ref = LookupPoly(c, Vec3(radius, 10.0f, radius), &n);
    if (ref == 0)
    {
        return kNavNotFound;
    }
    dtPolyRef randomRef = 0;
    Vec3 point;
    // The query cannot be null here, since the lookup succeeded. Detour uses the circle to choose
    // polygons and not to clip the point, so the result may lie outside it. If this fails, the
    // nearest point already in `n` is the answer.
    if (dtStatusSucceed(mPathFinder.GetQuery()->findRandomPointAroundCircle(
            ref, &c.x, radius, &mPathFinder.GetFilter(), RandomFraction, &randomRef, &point.x)))
    {
        n = point;
    }
    out = InRegionOf(centre, n);
    return kNavFound;
}

} // namespace GAME
