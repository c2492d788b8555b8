#include "nav/navpolysearch.h"

#include "nav/navtilecache.h"

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace GAME
{

namespace
{

bool IsFiniteBox(const float* centre, const float* halfExtents)
{
    for (int i = 0; i < 3; ++i)
    {
        if (!std::isfinite(centre[i]) || !std::isfinite(halfExtents[i]))
        {
            return false;
        }
    }
    return true;
}

// The box's corners as Detour computes them.
void Corners(const float* centre, const float* halfExtents, float* lo, float* hi)
{
    dtVsub(lo, centre, halfExtents);
    dtVadd(hi, centre, halfExtents);
}

// How a box is searched: not at all, by Detour's own walk over its tile places, or tile by tile.
enum class Walk
{
    Nothing,
    Detour,
    EachTile,
};

// Nothing for a box with a negative half extent (Detour takes it as a box turned inside out,
// which finds polygons or not by the tile places its corners fall in) or one wholly past where
// tiles can lie; Detour's walk where it is short and defined: the box within that reach and over
// no more places than the mesh has tile slots; else tile by tile.
Walk ChooseWalk(const dtNavMesh& mesh, const float* centre, const float* halfExtents)
{
    float lo[3], hi[3];
    Corners(centre, halfExtents, lo, hi);
    constexpr float kReach = NavTileCache::kMaxLayerCoordinate;
    bool within = true;
    for (int i = 0; i < 3; ++i)
    {
        if (halfExtents[i] < 0.0f || lo[i] > kReach || hi[i] < -kReach)
        {
            return Walk::Nothing;
        }
        within = within && lo[i] >= -kReach && hi[i] <= kReach;
    }
    if (!within)
    {
        return Walk::EachTile;
    }
    const dtNavMeshParams* params = mesh.getParams();
    const auto place = [](float v, float origin, float size)
    { return int64_t(std::floor((v - origin) / size)); };
    const int64_t across = place(hi[0], params->orig[0], params->tileWidth) -
                           place(lo[0], params->orig[0], params->tileWidth) + 1;
    const int64_t deep = place(hi[2], params->orig[2], params->tileHeight) -
                         place(lo[2], params->orig[2], params->tileHeight) + 1;
    return across * deep <= mesh.getMaxTiles() ? Walk::Detour : Walk::EachTile;
}

// Hands on only the polygons of one tile, and of those only the ones the caller's box overlaps,
// as Detour's walk over that box would have found them.
class OneTileQuery : public dtPolyQuery
{
public:
    OneTileQuery(dtPolyQuery& inner, const float* lo, const float* hi) : mInner(inner), mLo(lo), mHi(hi) {}
    void process(const dtMeshTile* tile, dtPoly** polys, dtPolyRef* refs, int count) override
    {
        if (tile != target)
        {
            return;
        }
        int kept = 0;
        for (int i = 0; i < count; ++i)
        {
            const dtPoly& poly = *polys[i];
            float lo[3], hi[3];
            dtVcopy(lo, &tile->verts[poly.verts[0] * 3]);
            dtVcopy(hi, lo);
            for (int j = 1; j < poly.vertCount; ++j)
            {
                dtVmin(lo, &tile->verts[poly.verts[j] * 3]);
                dtVmax(hi, &tile->verts[poly.verts[j] * 3]);
            }
            if (dtOverlapBounds(mLo, mHi, lo, hi))
            {
                polys[kept] = polys[i];
                refs[kept] = refs[i];
                ++kept;
            }
        }
        if (kept > 0)
        {
            mInner.process(tile, polys, refs, kept);
        }
    }

    const dtMeshTile* target = nullptr;

private:
    dtPolyQuery& mInner;
    const float* mLo;
    const float* mHi;
};

// A tile's polygons lie within its place: asking about the place's column this much wider keeps
// them all, whatever the rounding of its centre and half extents.
constexpr float kPlaceMargin = 0.5f;

// The polygons the box overlaps, found tile by tile over the mesh's tile slots: each tile whose
// place lies within the box's places is asked about alone, over its place.
void QueryEachTile(const dtNavMeshQuery& query, const float* centre, const float* halfExtents,
                   const dtQueryFilter& filter, dtPolyQuery& inner)
{
    const dtNavMesh& mesh = *query.getAttachedNavMesh();
    const dtNavMeshParams& params = *mesh.getParams();
    float lo[3], hi[3];
    Corners(centre, halfExtents, lo, hi);
    // In double: a corner far out names a place past any int.
    const double firstX = std::floor((double(lo[0]) - params.orig[0]) / params.tileWidth);
    const double lastX = std::floor((double(hi[0]) - params.orig[0]) / params.tileWidth);
    const double firstY = std::floor((double(lo[2]) - params.orig[2]) / params.tileHeight);
    const double lastY = std::floor((double(hi[2]) - params.orig[2]) / params.tileHeight);
    OneTileQuery oneTile(inner, lo, hi);
    for (int i = 0; i < mesh.getMaxTiles(); ++i)
    {
        const dtMeshTile* tile = mesh.getTile(i);
        if (tile->header == nullptr || tile->header->x < firstX || tile->header->x > lastX ||
            tile->header->y < firstY || tile->header->y > lastY)
        {
            continue;
        }
        // The place's whole column, a little wider so that rounding loses none of its edge
        // (its neighbours' polygons are passed over), and the caller's own vertical range. A tile
        // whose layer named a place past where layers can lie is passed over: Detour could not
        // name that place in int.
        const double placeX = params.orig[0] + (double(tile->header->x) + 0.5) * params.tileWidth;
        const double placeZ = params.orig[2] + (double(tile->header->y) + 0.5) * params.tileHeight;
        if (std::fabs(placeX) > NavTileCache::kMaxLayerCoordinate ||
            std::fabs(placeZ) > NavTileCache::kMaxLayerCoordinate)
        {
            continue;
        }
        const float placeCentre[3] = {float(placeX), centre[1], float(placeZ)};
        const float placeHalf[3] = {params.tileWidth * 0.5f + kPlaceMargin, halfExtents[1],
                                    params.tileHeight * 0.5f + kPlaceMargin};
        oneTile.target = tile;
        query.queryPolygons(placeCentre, placeHalf, &filter, &oneTile);
    }
}

// Detour's own rule for the nearest polygon: straight-line distance, except that a point over a
// polygon and within its climb of it counts as on it.
class NearestPolyQuery : public dtPolyQuery
{
public:
    NearestPolyQuery(const dtNavMeshQuery& query, const float* centre) : mQuery(query), mCentre(centre) {}
    void process(const dtMeshTile* tile, dtPoly**, dtPolyRef* refs, int count) override
    {
        for (int i = 0; i < count; ++i)
        {
            float closest[3];
            bool overPoly = false;
            mQuery.closestPointOnPoly(refs[i], mCentre, closest, &overPoly);
            float diff[3];
            dtVsub(diff, mCentre, closest);
            float d = 0.0f;
            if (overPoly)
            {
                d = dtAbs(diff[1]) - tile->header->walkableClimb;
                d = d > 0.0f ? d * d : 0.0f;
            }
            else
            {
                d = dtVlenSqr(diff);
            }
            if (d < mDistance)
            {
                dtVcopy(point, closest);
                mDistance = d;
                ref = refs[i];
            }
        }
    }

    dtPolyRef ref = 0;
    float point[3] = {};

private:
    const dtNavMeshQuery& mQuery;
    const float* mCentre;
    float mDistance = FLT_MAX;
};

// Detour's collection of the polygons found, up to the buffer's size.
class CollectPolysQuery : public dtPolyQuery
{
public:
    CollectPolysQuery(dtPolyRef* polys, int maxPolys) : mPolys(polys), mMaxPolys(maxPolys) {}
    void process(const dtMeshTile*, dtPoly**, dtPolyRef* refs, int count) override
    {
        const int taken = count < mMaxPolys - collected ? count : mMaxPolys - collected;
        overflowed = overflowed || taken < count;
        std::memcpy(mPolys + collected, refs, size_t(taken) * sizeof(dtPolyRef));
        collected += taken;
    }

    int collected = 0;
    bool overflowed = false;

private:
    dtPolyRef* mPolys;
    int mMaxPolys;
};

} // namespace

dtStatus FindNearestMeshPoly(const dtNavMeshQuery& query, const float* centre, const float* halfExtents,
                             const dtQueryFilter& filter, dtPolyRef* ref, float* nearest)
{
    const dtNavMesh* mesh = query.getAttachedNavMesh();
    if (mesh == nullptr || ref == nullptr || !IsFiniteBox(centre, halfExtents))
    {
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    const Walk walk = ChooseWalk(*mesh, centre, halfExtents);
    if (walk == Walk::Nothing)
    {
        *ref = 0;
        return DT_SUCCESS;
    }
    if (walk == Walk::Detour)
    {
        return query.findNearestPoly(centre, halfExtents, &filter, ref, nearest);
    }
    NearestPolyQuery nearestQuery(query, centre);
    QueryEachTile(query, centre, halfExtents, filter, nearestQuery);
    *ref = nearestQuery.ref;
    if (nearest != nullptr && *ref != 0)
    {
        dtVcopy(nearest, nearestQuery.point);
    }
    return DT_SUCCESS;
}

dtStatus QueryMeshPolygons(const dtNavMeshQuery& query, const float* centre, const float* halfExtents,
                           const dtQueryFilter& filter, dtPolyRef* polys, int* count, int maxPolys)
{
    const dtNavMesh* mesh = query.getAttachedNavMesh();
    if (mesh == nullptr || polys == nullptr || count == nullptr || maxPolys < 0 ||
        !IsFiniteBox(centre, halfExtents))
    {
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    const Walk walk = ChooseWalk(*mesh, centre, halfExtents);
    if (walk == Walk::Nothing)
    {
        *count = 0;
        return DT_SUCCESS;
    }
    if (walk == Walk::Detour)
    {
        return query.queryPolygons(centre, halfExtents, &filter, polys, count, maxPolys);
    }
    CollectPolysQuery collect(polys, maxPolys);
    QueryEachTile(query, centre, halfExtents, filter, collect);
    *count = collect.collected;
    return collect.overflowed ? DT_SUCCESS | DT_BUFFER_TOO_SMALL : DT_SUCCESS;
}

} // namespace GAME
