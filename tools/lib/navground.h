#pragma once
// Navigation input and output for the tests, seeds and benchmarks: triangle soups of flat quads
// and the layers a tile record holds.
#include "engine/math/vec3.h"
#include "nav/navmesh.h"

#include <cstdint>
#include <memory>
#include <vector>

class dtNavMesh;

namespace GAME
{

// A triangle soup that lends its arrays to its NavMesh; keep it alive while the mesh is used.
class NavGround
{
public:
    // A horizontal quad from (x0, z0) to (x1, z1) at height y, wound to face up or down.
    void AddQuad(float x0, float z0, float x1, float z1, float y, bool up = true,
                 uint8_t flag = NavMesh::kWalkable);
    NavMesh* GetMesh();

    std::vector<Vec3> vertices;
    std::vector<int32_t> indices;
    std::vector<uint8_t> flags;

private:
    NavMesh mMesh;
};

class NavTileBuilder;
// The pathing blob a tile builder (null: one of the default settings) makes of the ground in the
// box; empty when it fails.
std::vector<uint8_t> BuildNavBlob(NavGround& ground, const Vec3& boundsMin, const Vec3& boundsMax,
                                  NavTileBuilder* builder = nullptr);

// The layers of one tile record (a sequence of u32 sizes, each followed by its layer), each in
// its own buffer; empty when a size runs past the record.
std::vector<std::vector<uint8_t>> SplitNavLayers(const uint8_t* data, size_t size);
// The tile records of a pathing blob in order; empty when the blob is malformed.
std::vector<std::vector<uint8_t>> SplitNavTiles(const uint8_t* data, size_t size);

// The seed writers' shapes: two floors in one 32-unit tile, the second 4 units above part of the
// first, and a crate of 6 x 2 x 3 standing at the tile's centre.
void AddStackedFloors(NavGround& ground);
struct OBBox;
OBBox MakeSeedCrate();

struct NavMeshFree
{
    void operator()(dtNavMesh* mesh) const;
};
// A navigation mesh of 32-unit tiles at the origin, as the path finder makes it: 4096 tiles of
// at most 1024 polygons.
std::unique_ptr<dtNavMesh, NavMeshFree> MakeTileNavMesh();

} // namespace GAME
