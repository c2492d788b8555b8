#pragma once
// Polygon searches over a box a caller gives. Detour visits every tile place the box covers,
// loaded or not, and takes each place from the box's corners in int: a wide box costs time in
// proportion to its area whatever the mesh holds, and one far out is undefined. These refuse a
// box that is not finite, keep it to where the mesh can hold tiles, and past as many places as
// the mesh has tile slots walk the mesh's tiles instead. Their answers are Detour's for the box.
#include <recastnavigation/DetourNavMeshQuery.h>

namespace GAME
{

// Detour's findNearestPoly: the polygon nearest `centre` among those the box overlaps, 0 for none,
// and its nearest point when one is found. A centre or half extent that is not a number, or is
// infinite, fails as an invalid parameter; a box with a negative half extent holds nothing.
dtStatus FindNearestMeshPoly(const dtNavMeshQuery& query, const float* centre, const float* halfExtents,
                             const dtQueryFilter& filter, dtPolyRef* ref, float* nearest);
// Detour's queryPolygons: at most `maxPolys` of the polygons the box overlaps; failing likewise.
dtStatus QueryMeshPolygons(const dtNavMeshQuery& query, const float* centre, const float* halfExtents,
                           const dtQueryFilter& filter, dtPolyRef* polys, int* count, int maxPolys);

} // namespace GAME
