#include "nav/navtilebuilder.h"

#include "engine/math/obbox.h"
#include "nav/navmesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace GAME
{

namespace
{

struct Grid
{
    Vec3 origin;
    int width = 0;
    int depth = 0;
    std::vector<uint8_t> kinds;
    std::vector<float> heights;

    float CentreX(int x) const { return origin.x + (float(x) + 0.5f) * NavTileBuilder::kCellSize; }
    float CentreZ(int z) const { return origin.z + (float(z) + 0.5f) * NavTileBuilder::kCellSize; }
    // The cells whose centres may lie in [lo, hi] along one axis.
    static void Span(float lo, float hi, float start, int count, int& first, int& last)
    {
        first = std::max(0, int(std::floor((lo - start) / NavTileBuilder::kCellSize - 0.5f)));
        last = std::min(count - 1, int(std::ceil((hi - start) / NavTileBuilder::kCellSize - 0.5f)));
    }

    void AddTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint8_t kind)
    {
        // Barycentric weights of a cell centre in the triangle's xz projection.
        const float area = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
        if (std::fabs(area) < 1e-8f)
        {
            return; // upright: no footprint of its own
        }
        int x0, x1, z0, z1;
        Span(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), origin.x, width, x0, x1);
        Span(std::min({a.z, b.z, c.z}), std::max({a.z, b.z, c.z}), origin.z, depth, z0, z1);
        for (int z = z0; z <= z1; ++z)
        {
            for (int x = x0; x <= x1; ++x)
            {
                const float px = CentreX(x);
                const float pz = CentreZ(z);
                const float u = ((b.x - px) * (c.z - pz) - (c.x - px) * (b.z - pz)) / area;
                const float v = ((c.x - px) * (a.z - pz) - (a.x - px) * (c.z - pz)) / area;
                const float w = 1.0f - u - v;
                if (u < 0.0f || v < 0.0f || w < 0.0f)
                {
                    continue;
                }
                Mark(x, z, kind, u * a.y + v * b.y + w * c.y);
            }
        }
    }

    void AddBox(const OBBox& box)
    {
        Vec3 corners[8];
        box.GetCorners(corners);
        float lo[2] = {corners[0].x, corners[0].z};
        float hi[2] = {corners[0].x, corners[0].z};
        for (const Vec3& corner : corners)
        {
            lo[0] = std::min(lo[0], corner.x), hi[0] = std::max(hi[0], corner.x);
            lo[1] = std::min(lo[1], corner.z), hi[1] = std::max(hi[1], corner.z);
        }
        int x0, x1, z0, z1;
        Span(lo[0], hi[0], origin.x, width, x0, x1);
        Span(lo[1], hi[1], origin.z, depth, z0, z1);
        for (int z = z0; z <= z1; ++z)
        {
            for (int x = x0; x <= x1; ++x)
            {
                if (box.Contains(CentreX(x), box.center.y, CentreZ(z)))
                {
                    Mark(x, z, NavTileBuilder::kCellBlocked, 0.0f);
                }
            }
        }
    }

    void Mark(int x, int z, uint8_t kind, float height)
    {
        const size_t i = size_t(z) * size_t(width) + size_t(x);
        if (kind == NavTileBuilder::kCellBlocked || kinds[i] == NavTileBuilder::kCellBlocked)
        {
            kinds[i] = NavTileBuilder::kCellBlocked;
            return;
        }
        // The highest walkable surface of the column is the one walked on.
        if (kinds[i] == NavTileBuilder::kCellEmpty || height > heights[i])
        {
            heights[i] = height;
        }
        kinds[i] = NavTileBuilder::kCellWalkable;
    }
};

void Put(uint8_t*& cursor, const void* value, size_t size)
{
    // Little-endian hosts only, as every stored form of the engine.
    std::memcpy(cursor, value, size);
    cursor += size;
}

} // namespace

int NavTileBuilder::BuildPathingData(const Vec3& worldMin, const Vec3& worldMax,
                                     const std::vector<NavMesh*>& meshes, const std::vector<OBBox>& boxes,
                                     const std::vector<NavArea>&, const std::vector<NavPortal>&,
                                     void*& outData, unsigned& outSize)
{
    const double spanX = double(worldMax.x) - double(worldMin.x);
    const double spanZ = double(worldMax.z) - double(worldMin.z);
    if (!(spanX > 0.0) || !(spanZ > 0.0) || !std::isfinite(spanX) || !std::isfinite(spanZ))
    {
        return kNothingBuilt;
    }
    const double width = std::ceil(spanX / kCellSize);
    const double depth = std::ceil(spanZ / kCellSize);
    if (width * depth > double(kMaxCells))
    {
        return kOutOfMemory;
    }
    Grid grid;
    grid.origin = worldMin;
    grid.width = int(width);
    grid.depth = int(depth);
    const size_t cells = size_t(grid.width) * size_t(grid.depth);
    grid.kinds.assign(cells, kCellEmpty);
    grid.heights.assign(cells, 0.0f);

    // Walkable surfaces first, so that a blocked solid anywhere in a column wins.
    for (const uint8_t pass : {uint8_t(kCellWalkable), uint8_t(kCellBlocked)})
    {
        for (const NavMesh* mesh : meshes)
        {
            if (mesh == nullptr)
            {
                continue;
            }
            const uint32_t triangles = std::min(mesh->indexCount / 3, mesh->faceKindCount);
            for (uint32_t t = 0; t < triangles; ++t)
            {
                const uint8_t kind = mesh->faceKinds[t] == NavMesh::kWalkable ? kCellWalkable : kCellBlocked;
                const int32_t* index = mesh->indices + size_t(t) * 3;
                if (kind != pass ||
                    std::any_of(index, index + 3,
                                [mesh](int32_t i) { return i < 0 || uint32_t(i) >= mesh->vertexCount; }))
                {
                    continue;
                }
                grid.AddTriangle(mesh->vertices[index[0]], mesh->vertices[index[1]], mesh->vertices[index[2]],
                                 kind);
            }
        }
    }
    for (const OBBox& box : boxes)
    {
        grid.AddBox(box);
    }

    if (std::all_of(grid.kinds.begin(), grid.kinds.end(), [](uint8_t k) { return k == kCellEmpty; }))
    {
        outData = nullptr;
        outSize = 0;
        return kSuccess;
    }
    const size_t size = kHeaderSize + cells * (1 + sizeof(float));
    uint8_t* data = new (std::nothrow) uint8_t[size];
    if (data == nullptr)
    {
        return kOutOfMemory;
    }
    uint8_t* cursor = data;
    const uint32_t header[] = {kMagic, kVersion};
    Put(cursor, header, sizeof header);
    const float box[] = {worldMin.x, worldMin.y, worldMin.z, kCellSize};
    Put(cursor, box, sizeof box);
    const uint32_t sizes[] = {uint32_t(grid.width), uint32_t(grid.depth)};
    Put(cursor, sizes, sizeof sizes);
    Put(cursor, grid.kinds.data(), cells);
    Put(cursor, grid.heights.data(), cells * sizeof(float));
    outData = data;
    outSize = unsigned(size);
    return kSuccess;
}

} // namespace GAME
