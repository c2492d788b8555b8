#pragma once
// Keeps the prepared tile layers of the loaded regions and the dynamic obstacles on them, and
// rebuilds a layer plus its obstacles into navigation-mesh tile data. It never touches a mesh:
// rebuilt tiles come back as changes that ApplyTileChanges hands to the mesh later.
//
// Layer references are (salt << tile bits) | slot; obstacle references (salt << 16) | record,
// so at most 65536 obstacle records exist. Salts are never 0. Statuses are Detour's words.
#include "engine/math/vec3.h"
#include "nav/navtilescratch.h"

#include <recastnavigation/DetourStatus.h>

#include <cstdint>
#include <vector>

class dtNavMesh;

namespace GAME
{

struct NavTileCacheParams
{
    float origin[3] = {};
    float cellSize = 0.25f;
    float cellHeight = 0.2f;
    int width = 128; // layer size in cells
    int height = 128;
    float walkableHeight = 2.0f; // world units
    float walkableRadius = 0.5f;
    float walkableClimb = 0.8f;
    float maxSimplificationError = 1.5f;
    int maxTiles = 4096;
};

class NavTileCache
{
public:
    static constexpr int kMaxLayersAt = 32;
    static constexpr int kMaxTouched = 8;
    static constexpr int kMaxObstacleVerts = 8;
    static constexpr uint32_t kMaxObstacles = 65536;
    static constexpr uint32_t kInitialObstacles = 16;
    // No layer's bounds lie farther than this from the origin on any axis: a layer whose do is
    // refused.
    static constexpr float kMaxLayerCoordinate = 1.0e6f;

    enum ObstacleState : uint8_t
    {
        kEmpty = 0,
        kProcessing = 1,
        kProcessed = 2,
        kRemoving = 3,
    };

    struct Obstacle
    {
        float pos[3];
        float radius;
        float height;
        uint32_t touched[kMaxTouched];
        uint16_t salt;
        uint8_t state;
        uint8_t touchedCount;
        int32_t next; // the next free record, -1 for none
        float verts[kMaxObstacleVerts * 3];
        int vertCount; // 0 for a cylinder
    };

    NavTileCache() = default;
    ~NavTileCache();
    NavTileCache(const NavTileCache&) = delete;
    NavTileCache& operator=(const NavTileCache&) = delete;

    // The cache keeps the allocator and compressor without owning them.
    dtStatus Init(const NavTileCacheParams& params, dtTileCacheAlloc* allocator,
                  dtTileCacheCompressor* compressor);

    // The layer is checked (magic, version, size, used rectangle) and borrowed: it must outlive
    // its place in the cache. A refused layer logs one line.
    dtStatus AddTile(unsigned char* data, int size, uint32_t* outRef);
    dtStatus RemoveTile(uint32_t ref);
    int GetTilesAt(int tx, int ty, uint32_t* refs, int maxRefs) const;
    uint32_t GetTileRef(int slot) const;
    // The layers whose used bounds overlap the box, at most `maxRefs`. A box over more tile places
    // than the cache has slots is searched slot by slot, so that its size bounds no loop.
    dtStatus QueryTiles(const float* bmin, const float* bmax, uint32_t* refs, int* count, int maxRefs) const;

    // Whether an obstacle fits the cell arithmetic that rasterises it: every value a number and,
    // on every axis, within the cache's reach of the origin (a cylinder: its bottom centre,
    // radius and height; a polygon: its vertices and height). Obstacles that do not are refused.
    bool CanHoldObstacle(const Vec3& pos, float radius, float height, const Vec3* verts, int count) const;
    dtStatus AddObstacle(const Vec3& pos, float radius, float height, uint32_t* outRef);
    dtStatus AddConvexObstacle(const Vec3& pos, const Vec3* verts, int count, float height, uint32_t* outRef);
    dtStatus RemoveObstacle(uint32_t ref);
    const Obstacle* GetObstacle(uint32_t ref) const;
    uint32_t GetObstacleCapacity() const { return uint32_t(mObstacles.size()); }

    // Processes the requests and rebuilds every touched layer; false when a rebuild failed.
    bool Update(float time, std::vector<NavTileChange>& changes);
    dtStatus BuildNavMeshTilesAt(int tx, int ty, std::vector<NavTileChange>& changes);
    dtStatus BuildNavMeshTile(uint32_t ref, NavTileChange& change);
    // Hands every change to the mesh (which then owns its data) and clears the changes' data.
    static void ApplyTileChanges(dtNavMesh& mesh, std::vector<NavTileChange>& changes);

    static void GetObstacleBounds(const Obstacle& obstacle, float* bmin, float* bmax);
    // Sets area 0 in the cells under the polygon whose height lies in its vertical range.
    static dtStatus MarkConvexArea(struct dtTileCacheLayer& layer, const float* origin, float cs, float ch,
                                   const float* verts, int count, float height);
    // Even-odd test in the XZ plane.
    static bool PointInPolygonXZ(int count, const float* verts, const float* point);

private:
    struct Slot
    {
        uint32_t salt = 0;
        struct dtTileCacheLayerHeader* header = nullptr;
        unsigned char* compressed = nullptr;
        int compressedSize = 0;
        unsigned char* data = nullptr;
        int dataSize = 0;
        uint32_t flags = 0;
        Slot* next = nullptr;
    };
    struct Request
    {
        uint8_t action; // 0 add, 1 remove
        uint32_t ref;
    };

    const Slot* SlotOf(uint32_t ref) const;
    uint32_t RefOf(const Slot& slot) const;
    int Hash(int tx, int ty) const;
    dtStatus CheckLayer(const unsigned char* data, int size) const;
    // One log line for every layer the cache will not keep.
    static dtStatus Refuse(dtStatus status, const char* why, int size);
    // Takes a free record (growing the records when none is left) and asks for its add.
    dtStatus AddRecord(const Vec3& pos, float radius, float height, const Vec3* verts, int count,
                       uint32_t* outRef);
    void LinkFreeObstacles(uint32_t from);
    void AppendUpdate(uint32_t ref);
    void Release();

    int mLookupSize = 0;
    int mLookupMask = 0;
    Slot** mLookup = nullptr;
    Slot* mNextFree = nullptr;
    Slot* mSlots = nullptr;
    uint32_t mSaltBits = 0;
    uint32_t mTileBits = 0;
    NavTileCacheParams mParams;
    // How far from the origin an obstacle may reach (see CanHoldObstacle).
    float mObstacleReach = 0.0f;
    dtTileCacheAlloc* mAllocator = nullptr;
    dtTileCacheCompressor* mCompressor = nullptr;
    std::vector<Obstacle> mObstacles;
    int32_t mNextFreeObstacle = -1;
    std::vector<Request> mRequests;
    std::vector<uint32_t> mUpdates;
};

} // namespace GAME
