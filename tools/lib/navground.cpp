/*
 * Prepares flat ground for the tile builder and takes its output apart again. Quads are collected
 * in NavGround, lent to its NavMesh by GetMesh and built into a blob by BuildNavBlob.
 * SplitNavTiles then cuts the blob into tile records, and SplitNavLayers cuts one record into
 * layers. MakeTileNavMesh supplies an empty Detour mesh on a 32-unit grid.
 */
#include "lib/navground.h"

#include "engine/math/obbox.h"
#include "nav/navtilebuilder.h"

#include <recastnavigation/DetourNavMesh.h>

#include <cstring>

namespace GAME
{

void NavGround::AddQuad(float x0, float z0, float x1, float z1, float y, bool up, uint8_t flag)
{
    // Taken before the corners are added, so the indices refer to this quad: the second quad has
    // base 4 and, facing up, gives 4, 5, 6 and 6, 7, 4. Swapping just one pair of bounds, such as
    // x0 with x1, reverses the facing.
    const int32_t base = int32_t(vertices.size());
    vertices.insert(vertices.end(), {Vec3(x0, y, z0), Vec3(x0, y, z1), Vec3(x1, y, z1), Vec3(x1, y, z0)});
    // (a, b, c) with b along +z from a and c beyond faces up under the builder's rule.
    const int32_t order[2][6] = {{0, 1, 2, 2, 3, 0}, {0, 2, 1, 2, 0, 3}};
    for (int32_t i : order[up ? 0 : 1])
    {
        indices.push_back(base + i);
    }
    // One flag for each of the two triangles.
    flags.insert(flags.end(), {flag, flag});
}

// Call this again after adding quads: the vectors may have moved their storage, and the counts
// were passed as they stood.
NavMesh* NavGround::GetMesh()
{
    mMesh.SetVertexData(vertices.data(), unsigned(vertices.size()), false);
    mMesh.SetIndexData(indices.data(), unsigned(indices.size()), false);
    mMesh.SetFaceData(flags.data(), unsigned(flags.size()), false);
    return &mMesh;
}

namespace
{

std::vector<std::vector<uint8_t>> SplitSized(const uint8_t* data, size_t size, size_t at)
{
    std::vector<std::vector<uint8_t>> parts;
    while (at < size)
    {
        uint32_t count = 0;
        if (size - at < sizeof count)
        {
            return {};
        }
        std::memcpy(&count, data + at, sizeof count);
        at += sizeof count;
        // Comparing with the bytes left, rather than adding count to at, cannot overflow. Any bad
        // size discards the parts already found, while a size of 0 gives an empty part.
        if (count > size - at)
        {
            return {};
        }
        parts.emplace_back(data + at, data + at + count);
        at += count;
    }
    return parts;
}

} // namespace

std::vector<std::vector<uint8_t>> SplitNavLayers(const uint8_t* data, size_t size)
{
    return SplitSized(data, size, 0);
}

std::vector<std::vector<uint8_t>> SplitNavTiles(const uint8_t* data, size_t size)
{
    // The records begin after a 24-byte header. A blob of just the header also gives an empty
    // list.
    return size < 24 ? std::vector<std::vector<uint8_t>>() : SplitSized(data, size, 24);
}

void NavMeshFree::operator()(dtNavMesh* mesh) const
{
    dtFreeNavMesh(mesh);
}

std::unique_ptr<dtNavMesh, NavMeshFree> MakeTileNavMesh()
{
    std::unique_ptr<dtNavMesh, NavMeshFree> mesh(dtAllocNavMesh());
    dtNavMeshParams params{};
    params.tileWidth = 32.0f;
    params.tileHeight = 32.0f;
    // With Detour's 32-bit references, 4096 tiles take 12 bits and 1024 polygons 10, leaving the
    // 10 salt bits that init requires at least. Doubling either limit makes init fail, and the
    // function returns null.
    params.maxTiles = 4096;
    params.maxPolys = 1024;
    if (mesh == nullptr || dtStatusFailed(mesh->init(&params)))
    {
        mesh.reset();
    }
    return mesh;
}

std::vector<uint8_t> BuildNavBlob(NavGround& ground, const Vec3& boundsMin, const Vec3& boundsMax,
                                  NavTileBuilder* builder)
{
    NavTileBuilder defaults;
    void* data = nullptr;
    unsigned size = 0;
    if ((builder != nullptr ? *builder : defaults)
                .BuildPathingData(boundsMin, boundsMax, {ground.GetMesh()}, {}, {}, {}, data, size) !=
            NavTileBuilder::kSuccess ||
        data == nullptr)
    {
        // The builder's buffer belongs to this function, so it is released on both paths; deleting
        // null does nothing.
        delete[] static_cast<uint8_t*>(data);
        return {};
    }
    std::vector<uint8_t> blob(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    delete[] static_cast<uint8_t*>(data);
    return blob;
}

void AddStackedFloors(NavGround& ground)
{
    ground.AddQuad(0.0f, 0.0f, 20.0f, 32.0f, 0.0f);
    // The floors overlap over x 4 to 20 and z 4 to 16; beyond x 20 the upper one has nothing
    // beneath it.
    ground.AddQuad(4.0f, 4.0f, 28.0f, 16.0f, 4.0f);
}

OBBox MakeSeedCrate()
{
    OBBox crate;
    crate.center = Vec3(16.0f, 0.0f, 16.0f);
    crate.halfExtents = Vec3(3.0f, 1.0f, 1.5f);
    return crate;
}

} // namespace GAME
