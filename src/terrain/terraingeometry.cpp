/*
 * Turns the part of a terrain's height field under a box into triangles, either as separate faces
 * or as an indexed mesh. Both functions clamp the box to the sample grid, walk its cells row by
 * row along z and split each cell along the diagonal from (x, z) to (x + 1, z + 1). They test
 * against the box in the terrain's own coordinates and add the offset only to what they output.
 * Results are appended, so what the caller's vectors already hold stays in place.
 */
#include "terrain/terraingeometry.h"

#include "engine/core/log.h"
#include "engine/math/intvec3.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace GAME
{

namespace
{

// The first and last sample index of the box's extent along one axis, clamped to the grid.
void SampleRange(float centre, float half, unsigned samples, int& first, int& last)
{
    // The index of the last sample. With 65 samples it is 64, and a centre of 10.5 with a half
    // extent of 2 gives samples 8 to 13.
    const float top = float(samples) - 1.0f;
    // Clamped as floats first: a huge or NaN box must not overflow the conversion.
    first = int(std::clamp(std::floor(centre - half), 0.0f, top));
    last = int(std::clamp(std::ceil(centre + half), 0.0f, top));
    if (std::isnan(centre - half) || std::isnan(centre + half))
    {
        // A last index below the first makes an empty range, over which the cell loops make no
        // turn.
        first = 0;
        last = -1;
    }
}

} // namespace

void TerrainGeometryFaces(const TerrainBase& terrain, const ABBox& box,
                          mem::vector<GeometryBus::SimpleFace>& faces, const IntVec3& offset)
{
    // A cell needs two samples a side. This also keeps SampleRange's upper bound at 1 or more,
    // since std::clamp needs bounds in order.
    if (terrain.GetNumXSamples() < 2 || terrain.GetNumYSamples() < 2)
    {
        return;
    }
    int x0, x1, z0, z1;
    SampleRange(box.center.x, box.halfExtents.x, terrain.GetNumXSamples(), x0, x1);
    SampleRange(box.center.z, box.halfExtents.z, terrain.GetNumYSamples(), z0, z1);
    const Vec3 shift(float(offset.x), float(offset.y), float(offset.z));
    // Lifted a little so that geometry built on it lies on, not in, the ground.
    auto at = [&terrain](int x, int z)
    { return Vec3(float(x), terrain.GetHeight(unsigned(x), unsigned(z)) + 0.01f, float(z)); };
    // The range counts samples, so cells stop one short of it: samples 8 to 13 hold cells 8 to 12.
    // A box wholly beside the grid clamps to a single sample and yields no cell.
    for (int z = z0; z < z1; ++z)
    {
        for (int x = x0; x < x1; ++x)
        {
            const Vec3 p0 = at(x, z), p1 = at(x, z + 1), p2 = at(x + 1, z + 1), p3 = at(x + 1, z);
            for (const GeometryBus::SimpleFace& face :
                 {GeometryBus::SimpleFace{{p0, p1, p2}}, GeometryBus::SimpleFace{{p0, p2, p3}}})
            {
                if (box.IntersectsTriangle(face.corners[0], face.corners[1], face.corners[2]))
                {
                    faces.push_back(GeometryBus::SimpleFace{
                        {face.corners[0] + shift, face.corners[1] + shift, face.corners[2] + shift}});
                }
            }
        }
    }
}

void TerrainGeometryMesh(const TerrainBase& terrain, const ABBox& box,
                         mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, const IntVec3& offset)
{
    if (terrain.GetNumXSamples() < 2 || terrain.GetNumYSamples() < 2)
    {
        return;
    }
    int x0, x1, z0, z1;
    SampleRange(box.center.x, box.halfExtents.x, terrain.GetNumXSamples(), x0, x1);
    SampleRange(box.center.z, box.halfExtents.z, terrain.GetNumYSamples(), z0, z1);
    // The table below is sized from both ranges, so each must hold at least one sample.
    if (x1 < x0 || z1 < z0)
    {
        return;
    }
    const int width = x1 - x0 + 1;
    // The output index of each sample of the range, -1 until it is emitted.
    std::vector<int32_t> emitted(size_t(width) * size_t(z1 - z0 + 1), -1);
    const Vec3 shift(float(offset.x), float(offset.y), float(offset.z));
    auto at = [&terrain](int x, int z)
    { return Vec3(float(x), terrain.GetHeight(unsigned(x), unsigned(z)) + 0.01f, float(z)); };
    // Bounds overlap when, on each axis, the centres are no further apart than the two half sizes
    // together; touching counts. This can keep a triangle whose bounds meet the box though its
    // surface does not.
    auto overlaps = [&box](const Vec3& a, const Vec3& b, const Vec3& c)
    {
        const Vec3 lo = Min(Min(a, b), c);
        const Vec3 hi = Max(Max(a, b), c);
        const Vec3 centre = (lo + hi) * 0.5f;
        const Vec3 half = (hi - lo) * 0.5f;
        return std::fabs(centre.x - box.center.x) <= half.x + box.halfExtents.x &&
               std::fabs(centre.y - box.center.y) <= half.y + box.halfExtents.y &&
               std::fabs(centre.z - box.center.z) <= half.z + box.halfExtents.z;
    };
    // Adds a sample's vertex on first use, so samples of skipped triangles add none. Indices count
    // from the start of the caller's vector, which may already hold vertices.
    auto index = [&](int x, int z) -> int32_t
    {
        int32_t& slot = emitted[size_t(z - z0) * size_t(width) + size_t(x - x0)];
        if (slot < 0)
        {
            slot = int32_t(vertices.size());
            vertices.push_back(GeometryBusAdvanced::Vertex{
                at(x, z) + shift, terrain.GetNormalInterpolated(float(x), float(z)), 0});
        }
        return slot;
    };
    for (int z = z0; z < z1; ++z)
    {
        for (int x = x0; x < x1; ++x)
        {
            // The same diagonal as in TerrainGeometryFaces, but with the corners in the opposite
            // winding.
            const int cells[2][3][2] = {{{x, z}, {x + 1, z}, {x + 1, z + 1}},
                                        {{x, z}, {x + 1, z + 1}, {x, z + 1}}};
            for (const auto& triangle : cells)
            {
                if (!overlaps(at(triangle[0][0], triangle[0][1]), at(triangle[1][0], triangle[1][1]),
                              at(triangle[2][0], triangle[2][1])))
                {
                    continue;
                }
                // Faces index with 16 bits: a vertex list that has grown past them takes no more.
                if (vertices.size() + 3 > 0x10000u)
                {
                    // A triangle adds at most three vertices. With 65533 held the next still fits,
                    // its last index being 65535; with 65534 the walk ends, even if that
                    // triangle's corners were all emitted before.
                    LogRelease(kLogWarning,
                               "Terrain geometry: %u vertices fill the 16-bit indices; the triangles "
                               "from cell (%d, %d) on are left out",
                               unsigned(vertices.size()), x, z);
                    return;
                }
                GeometryBusAdvanced::Face face;
                for (int k = 0; k < 3; ++k)
                {
                    face.indices[k] = uint16_t(index(triangle[k][0], triangle[k][1]));
                }
                faces.push_back(face);
            }
        }
    }
}

} // namespace GAME
