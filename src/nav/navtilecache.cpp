/*
 * Holds stored tile layers in a hashed slot table and rebuilds navigation mesh tiles from them as
 * obstacles come and go. Init makes the tables, and AddTile then checks and files each layer.
 * Adding or removing an obstacle only queues a request. Update turns the queue into a list of
 * touched layers, runs each through BuildNavMeshTile and hands back change records, which
 * ApplyTileChanges later swaps into the dtNavMesh. Layers and obstacles are named by refs that
 * carry a salt above an index, so a ref stops resolving once its target is removed.
 */
#include "nav/navtilecache.h"

#include "engine/core/log.h"
#include "nav/navalloc.h"

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace GAME
{

namespace
{

// Rounded up to a multiple of four bytes. The grids start at this offset, and CheckLayer's size
// test counts from it.
constexpr int kLayerHeaderSize = (sizeof(dtTileCacheLayerHeader) + 3) & ~3;
static_assert(kLayerHeaderSize == 56, "the stored layer header is 56 bytes");

// Smears the highest set bit of v - 1 over all the lower ones, then adds one: 5 gives 4, then 7,
// then 8, while 8 stays 8. Zero wraps round and comes back as 0, so Init raises the lookup size to
// at least 1.
int NextPow2(unsigned v)
{
    v--;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return int(v + 1);
}

// Rounds down, so it is exact only for powers of two, which is what Init passes; 0 and 1 both give
// 0.
uint32_t Log2(unsigned v)
{
    uint32_t bits = 0;
    while (v > 1)
    {
        v >>= 1;
        ++bits;
    }
    return bits;
}

// Boxes that merely touch count as overlapping, since only a strict gap on some axis rules them
// out.
bool BoundsOverlap(const float* amin, const float* amax, const float* bmin, const float* bmax)
{
    for (int i = 0; i < 3; ++i)
    {
        if (amin[i] > bmax[i] || amax[i] < bmin[i])
        {
            return false;
        }
    }
    return true;
}

// A tile coordinate that any float maps to without overflow; NaN gives 0.
int TileOf(float position)
{
    // Below int's largest value, 2147483647, so the cast is defined even for infinity, which the
    // clamp brings to this limit first.
    constexpr float kLimit = 1.0e9f;
    return position == position ? int(std::floor(std::clamp(position, -kLimit, kLimit))) : 0;
}

// Layer corners the cell arithmetic can take: finite, ordered and within the cache's bound.
bool SaneBounds(const dtTileCacheLayerHeader& header)
{
    for (int i = 0; i < 3; ++i)
    {
        // Written as a negated "all hold" because a comparison with not-a-number is false: such a
        // corner fails here instead of slipping through.
        if (!(std::fabs(header.bmin[i]) <= NavTileCache::kMaxLayerCoordinate &&
              std::fabs(header.bmax[i]) <= NavTileCache::kMaxLayerCoordinate &&
              header.bmin[i] <= header.bmax[i]))
        {
            return false;
        }
    }
    return true;
}

// The bounds of a layer's tile: the stored ones, widened to every polygon vertex. The vertices lie
// where the layer's cells are (the stored corner plus cells and height steps, as the mesh data
// places them), which a stored layer can put past its own stored bounds.
void TileBounds(const dtTileCachePolyMesh& mesh, const dtTileCacheLayerHeader& header, float cs, float ch,
                float* bmin, float* bmax)
{
    // Only the maximum can need widening: the vertices are unsigned steps counted up from the
    // stored minimum. With a corner at 64 and cells of 0.25, a vertex at step 40 lies at 74, and a
    // stored maximum of 72 becomes 74.
    dtVcopy(bmin, header.bmin);
    dtVcopy(bmax, header.bmax);
    const float steps[3] = {cs, ch, cs};
    for (int i = 0; i < mesh.nverts; ++i)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            bmax[axis] =
                std::max(bmax[axis], header.bmin[axis] + float(mesh.verts[i * 3 + axis]) * steps[axis]);
        }
    }
}

// Frees the scratch of one rebuild through the allocator, whatever step it stopped at.
struct Scratch
{
    // Set when the record is made; the pointers below stay null until their build step has run, so
    // an early return releases only what exists.
    dtTileCacheAlloc* allocator;
    dtTileCacheLayer* layer = nullptr;
    dtTileCacheContourSet* contours = nullptr;
    dtTileCachePolyMesh* mesh = nullptr;

    ~Scratch()
    {
        // A contour build that ran out of memory for its list leaves the count set without it,
        // and the library's release walks that count.
        if (contours != nullptr && contours->conts == nullptr)
        {
            contours->nconts = 0;
        }
        dtFreeTileCacheLayer(allocator, layer);
        dtFreeTileCacheContourSet(allocator, contours);
        dtFreeTileCachePolyMesh(allocator, mesh);
    }
};

// A zeroed record from the scratch memory, or null when it is full. The library's own makers of
// the contour set and polygon mesh write to what they got without looking, so they are not used.
template <class T> T* AllocZeroed(dtTileCacheAlloc* allocator)
{
    // The zeroing matters for cleanup as well: a build that stops halfway leaves the record's
    // unset pointers null, not random, when Scratch releases it. T must be plain data, as no
    // constructor runs.
    void* memory = allocator->alloc(sizeof(T));
    if (memory == nullptr)
    {
        return nullptr;
    }
    std::memset(memory, 0, sizeof(T));
    return static_cast<T*>(memory);
}

// The library follows a cell's connections without looking at the layer's edge: a stored layer
// claiming a neighbour past its edge would make it read outside the grids.
void CutOuterConnections(dtTileCacheLayer& layer)
{
    // Works on the unpacked layer, not the stored bytes. Each mask clears one direction and keeps
    // the other seven bits. In a grid wider and deeper than one cell, the cell at x 0, z 0 with
    // connections 0x0F loses bit 1 and then bit 8, leaving 0x06.
    const int w = layer.header->width;
    const int h = layer.header->height;
    // Direction bits: 1 towards -x, 2 towards +z, 4 towards +x, 8 towards -z.
    for (int z = 0; z < h; ++z)
    {
        layer.cons[z * w] &= uint8_t(~1u);
        layer.cons[z * w + w - 1] &= uint8_t(~4u);
    }
    for (int x = 0; x < w; ++x)
    {
        layer.cons[x] &= uint8_t(~8u);
        layer.cons[(h - 1) * w + x] &= uint8_t(~2u);
    }
}

} // namespace

NavTileCache::~NavTileCache()
{
    Release();
}

// Nulling the pointers lets this run again from Init or the destructor. Afterwards the lookups
// find nothing and AddTile sees no free slot. The obstacle records are left alone.
void NavTileCache::Release()
{
    // The layers are borrowed (their flags never ask for release): only the tables go.
    delete[] mSlots;
    delete[] mLookup;
    mSlots = nullptr;
    mLookup = nullptr;
    mNextFree = nullptr;
}

// Starts over: old tables, obstacles and pending work are dropped. Salts restart at 1, so refs
// handed out before this call must not be used after it. The allocator and compressor are kept as
// pointers and must outlive the rebuilds.
dtStatus NavTileCache::Init(const NavTileCacheParams& params, dtTileCacheAlloc* allocator,
                            dtTileCacheCompressor* compressor)
{
    InstallNavAllocators();
    Release();
    mParams = params;
    // At least one slot, so the tables are not empty and the bit count below is well defined.
    mParams.maxTiles = std::max(params.maxTiles, 1);
    mAllocator = allocator;
    mCompressor = compressor;
    mObstacles.clear();
    mRequests.clear();
    mUpdates.clear();
    mNextFreeObstacle = -1;
    // The slot count alone decides the salt bits: a count that leaves too few is refused before
    // anything is made for it.
    mTileBits = Log2(unsigned(NextPow2(unsigned(mParams.maxTiles))));
    // A ref has 32 bits: the slot index below, the salt above. For 1000 tiles the count rounds up
    // to 1024, giving 10 index bits and 22 salt bits. The cap of 31 is for a single slot with no
    // index bits, since SlotOf shifts by this number and a shift by 32 is undefined.
    mSaltBits = std::min(31u, 32u - mTileBits);
    if (mSaltBits < 10)
    {
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    // An obstacle is rasterised in cells from a layer's corner, in int: half the int range of the
    // smaller cell side, less the farthest a layer's corner can lie.
    mObstacleReach = float(1 << 30) * std::min(mParams.cellSize, mParams.cellHeight) - kMaxLayerCoordinate;
    mObstacles.resize(kInitialObstacles);
    LinkFreeObstacles(0);

    // About a quarter as many chains as slots, rounded up to a power of two because Hash picks a
    // chain by masking: 1000 tiles give 250, then 256. Fewer than four tiles would give 0, hence
    // the lower limit.
    mLookupSize = std::max(1, NextPow2(unsigned(mParams.maxTiles / 4)));
    mLookupMask = mLookupSize - 1;
    mSlots = new (std::nothrow) Slot[mParams.maxTiles];
    // The empty braces set each chain head to null, which is where the walk in GetTilesAt ends.
    mLookup = new (std::nothrow) Slot* [mLookupSize] {};
    if (mSlots == nullptr || mLookup == nullptr)
    {
        // One of the two tables may have been made, and Release copes with the other being null.
        Release();
        return DT_FAILURE | DT_OUT_OF_MEMORY;
    }
    // Going backwards leaves slot 0 at the head of the free list. The salt starts at 1 because
    // slot 0 with salt 0 would have ref 0, the value that stands for no tile.
    for (int i = mParams.maxTiles - 1; i >= 0; --i)
    {
        mSlots[i].salt = 1;
        mSlots[i].next = mNextFree;
        mNextFree = &mSlots[i];
    }
    return DT_SUCCESS;
}

void NavTileCache::LinkFreeObstacles(uint32_t from)
{
    // New records only, the first of them at the head of the free list.
    for (uint32_t i = uint32_t(mObstacles.size()); i-- > from;)
    {
        // Salt 1 keeps the ref of record 0 at 0x00010000 rather than 0, which RemoveObstacle
        // ignores.
        Obstacle& obstacle = mObstacles[i];
        std::memset(&obstacle, 0, sizeof obstacle);
        obstacle.salt = 1;
        obstacle.next = mNextFreeObstacle;
        mNextFreeObstacle = int32_t(i);
    }
}

// The products wrap in unsigned arithmetic, so negative tile coordinates are fine. Different tiles
// can share a chain, which is why GetTilesAt compares the coordinates again.
int NavTileCache::Hash(int tx, int ty) const
{
    const uint32_t h = 0x8da6b343u * uint32_t(tx) + 0xd8163841u * uint32_t(ty);
    return int(h & uint32_t(mLookupMask));
}

// With 10 index bits, slot 5 at salt 3 gives 3 * 1024 + 5 = 3077.
uint32_t NavTileCache::RefOf(const Slot& slot) const
{
    return (slot.salt << mTileBits) | uint32_t(&slot - mSlots);
}

// The index needs its own check because the bits are rounded up: 1000 slots use 10 bits, which can
// spell 1023. A free slot can still match on salt, so callers given a ref from outside must also
// test the header.
const NavTileCache::Slot* NavTileCache::SlotOf(uint32_t ref) const
{
    const uint32_t index = ref & ((1u << mTileBits) - 1);
    const uint32_t salt = (ref >> mTileBits) & ((1u << mSaltBits) - 1);
    if (ref == 0 || mSlots == nullptr || index >= uint32_t(mParams.maxTiles) || mSlots[index].salt != salt)
    {
        return nullptr;
    }
    return &mSlots[index];
}

// Lets a caller walk the slots by number; a free slot, like a number out of range, gives 0.
uint32_t NavTileCache::GetTileRef(int slot) const
{
    if (mSlots == nullptr || slot < 0 || slot >= mParams.maxTiles || mSlots[slot].header == nullptr)
    {
        return 0;
    }
    return RefOf(mSlots[slot]);
}

// AddTile puts new slots at the head of a chain, so later layers come first. Whatever does not fit
// in maxRefs is left out without a sign.
int NavTileCache::GetTilesAt(int tx, int ty, uint32_t* refs, int maxRefs) const
{
    int count = 0;
    if (mLookup == nullptr)
    {
        return 0;
    }
    for (const Slot* slot = mLookup[Hash(tx, ty)]; slot != nullptr && count < maxRefs; slot = slot->next)
    {
        if (slot->header->tx == tx && slot->header->ty == ty)
        {
            refs[count++] = RefOf(*slot);
        }
    }
    return count;
}

// The order matters: the length is checked before the header is read, and the magic and version
// before its other fields are believed. Alignment is required because AddTile uses the bytes in
// place as a header.
dtStatus NavTileCache::CheckLayer(const unsigned char* data, int size) const
{
    if (data == nullptr || size < kLayerHeaderSize || reinterpret_cast<uintptr_t>(data) % alignof(int) != 0)
    {
        return Refuse(DT_FAILURE | DT_INVALID_PARAM, "too short or misplaced for its header", size);
    }
    dtTileCacheLayerHeader header;
    std::memcpy(&header, data, sizeof header);
    if (header.magic != DT_TILECACHE_MAGIC)
    {
        return Refuse(DT_FAILURE | DT_WRONG_MAGIC, "not a tile layer", size);
    }
    if (header.version != DT_TILECACHE_VERSION)
    {
        return Refuse(DT_FAILURE | DT_WRONG_VERSION, "a layer version it cannot read", size);
    }
    if (header.width == 0 || header.height == 0 || header.width > mParams.width ||
        header.height > mParams.height)
    {
        return Refuse(DT_FAILURE | DT_INVALID_PARAM, "larger than the cache's layers", size);
    }
    if (!SaneBounds(header))
    {
        return Refuse(DT_FAILURE | DT_INVALID_PARAM, "bounds out of reach", size);
    }
    // QueryTiles builds a layer's box from these used cells, so they must be ordered and lie
    // inside the grid.
    if (header.minx > header.maxx || header.maxx >= header.width || header.miny > header.maxy ||
        header.maxy >= header.height)
    {
        return Refuse(DT_FAILURE | DT_INVALID_PARAM, "using cells outside itself", size);
    }
    // Three grids of one byte per cell follow the header, so a layer of 48 by 48 cells must be 56
    // + 3 * 2304 = 6968 bytes. Width and height are single bytes, so the product cannot overflow
    // an int.
    if (size != kLayerHeaderSize + 3 * int(header.width) * int(header.height))
    {
        return Refuse(DT_FAILURE | DT_INVALID_PARAM, "not the size of its grids", size);
    }
    return DT_SUCCESS;
}

// Hands the status straight back, so a check can log and return in one statement.
dtStatus NavTileCache::Refuse(dtStatus status, const char* why, int size)
{
    LogRelease(kLogError, "Navigation tile layer refused: %s (%d bytes)", why, size);
    return status;
}

// The bytes are borrowed, not copied: the caller keeps them alive and unchanged while the layer is
// in the cache, and frees them itself. On a refusal the table is unchanged and outRef is not
// written.
dtStatus NavTileCache::AddTile(unsigned char* data, int size, uint32_t* outRef)
{
    const dtStatus checked = CheckLayer(data, size);
    if (dtStatusFailed(checked))
    {
        return checked;
    }
    auto* header = reinterpret_cast<dtTileCacheLayerHeader*>(data);
    uint32_t existing[kMaxLayersAt];
    const int count = GetTilesAt(header->tx, header->ty, existing, kMaxLayersAt);
    for (int i = 0; i < count; ++i)
    {
        if (SlotOf(existing[i])->header->tlayer == header->tlayer)
        {
            return Refuse(DT_FAILURE, "its tile and layer are taken", size);
        }
    }
    if (mNextFree == nullptr)
    {
        return Refuse(DT_FAILURE | DT_OUT_OF_MEMORY, "no free layer slot", size);
    }
    Slot* slot = mNextFree;
    // One link field serves both the free list and the hash chain, so the free list has to move on
    // before the link is overwritten below.
    mNextFree = slot->next;
    const int h = Hash(header->tx, header->ty);
    slot->next = mLookup[h];
    mLookup[h] = slot;
    slot->header = header;
    slot->data = data;
    slot->dataSize = size;
    slot->compressed = data + kLayerHeaderSize;
    slot->compressedSize = size - kLayerHeaderSize;
    slot->flags = 0;
    if (outRef != nullptr)
    {
        *outRef = RefOf(*slot);
    }
    return DT_SUCCESS;
}

// Finds the chain from the coordinates in the borrowed header, so the layer's bytes must still
// exist at this point; free them only afterwards.
dtStatus NavTileCache::RemoveTile(uint32_t ref)
{
    Slot* slot = const_cast<Slot*>(SlotOf(ref));
    if (slot == nullptr || slot->header == nullptr)
    {
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    // Following the address of each link lets the chain's head and its inner slots be unhooked the
    // same way. A slot with a header is in its chain, so the walk ends.
    Slot** link = &mLookup[Hash(slot->header->tx, slot->header->ty)];
    while (*link != slot)
    {
        link = &(*link)->next;
    }
    *link = slot->next;
    // Taken before the slot is blanked. The new salt makes old refs to this slot fail in SlotOf.
    // With 10 salt bits 1023 wraps to 0, which is replaced by 1 to keep ref 0 unused.
    const uint32_t salt = (slot->salt + 1) & ((1u << mSaltBits) - 1);
    *slot = Slot();
    slot->salt = salt == 0 ? 1 : salt;
    slot->next = mNextFree;
    mNextFree = slot;
    return DT_SUCCESS;
}

// Collects the layers whose used cells overlap the box. It reports success even when the list
// fills up, so a count equal to maxRefs may mean that some were left out.
dtStatus NavTileCache::QueryTiles(const float* bmin, const float* bmax, uint32_t* refs, int* count,
                                  int maxRefs) const
{
    *count = 0;
    const float tw = float(mParams.width) * mParams.cellSize;
    const float th = float(mParams.height) * mParams.cellSize;
    // Rounding down, not towards zero, keeps tiles before the origin apart: with 40 cells of 0.5 a
    // tile is 20 units wide, and an offset of -5 gives -0.25 and so tile -1.
    const int tx0 = TileOf((bmin[0] - mParams.origin[0]) / tw);
    const int tx1 = TileOf((bmax[0] - mParams.origin[0]) / tw);
    const int ty0 = TileOf((bmin[2] - mParams.origin[2]) / th);
    const int ty1 = TileOf((bmax[2] - mParams.origin[2]) / th);
    const auto take = [&](uint32_t ref, const dtTileCacheLayerHeader& h)
    {
        // The box covers only the used cells, with one added so that the last cell's far edge is
        // included: from a corner at 0 with cells of 0.5, used cells 4 to 9 span 2 to 5.
        const float cs = mParams.cellSize;
        const float lo[3] = {h.bmin[0] + float(h.minx) * cs, h.bmin[1], h.bmin[2] + float(h.miny) * cs};
        const float hi[3] = {h.bmin[0] + float(h.maxx + 1) * cs, h.bmax[1],
                             h.bmin[2] + float(h.maxy + 1) * cs};
        if (*count < maxRefs && BoundsOverlap(bmin, bmax, lo, hi))
        {
            refs[(*count)++] = ref;
        }
    };
    // A box over more tile places than there are slots is searched slot by slot: its places
    // would cost time in proportion to its area, whatever the cache holds.
    const int64_t places = (int64_t(tx1) - tx0 + 1) * (int64_t(ty1) - ty0 + 1);
    // TileOf's limit keeps each span near 2e9, so the product stays near 4e18 and fits in 64 bits.
    // A box over 200 by 200 places with 1024 slots takes this path, looking at 1024 slots instead
    // of 40000 places.
    if (places > mParams.maxTiles)
    {
        for (int i = 0; mSlots != nullptr && i < mParams.maxTiles && *count < maxRefs; ++i)
        {
            const dtTileCacheLayerHeader* h = mSlots[i].header;
            if (h != nullptr && h->tx >= tx0 && h->tx <= tx1 && h->ty >= ty0 && h->ty <= ty1)
            {
                take(RefOf(mSlots[i]), *h);
            }
        }
        return DT_SUCCESS;
    }
    for (int ty = ty0; ty <= ty1 && *count < maxRefs; ++ty)
    {
        for (int tx = tx0; tx <= tx1 && *count < maxRefs; ++tx)
        {
            uint32_t at[kMaxLayersAt];
            const int n = GetTilesAt(tx, ty, at, kMaxLayersAt);
            for (int i = 0; i < n; ++i)
            {
                take(at[i], *SlotOf(at[i])->header);
            }
        }
    }
    return DT_SUCCESS;
}

bool NavTileCache::CanHoldObstacle(const Vec3& pos, float radius, float height, const Vec3* verts,
                                   int count) const
{
    // Not-a-number compares false, and infinity lies beyond any reach.
    const float reach = mObstacleReach;
    // The extent is added to the distance from zero, which covers both ends of the obstacle, and
    // its sign is ignored. A convex record's position must pass too, though its bounds come from
    // the vertices.
    const auto within = [reach](float v, float extent) { return std::fabs(v) + std::fabs(extent) <= reach; };
    if (!within(pos.x, radius) || !within(pos.z, radius) || !within(pos.y, height))
    {
        return false;
    }
    for (int i = 0; i < count; ++i)
    {
        if (!within(verts[i].x, 0.0f) || !within(verts[i].z, 0.0f) || !within(verts[i].y, height))
        {
            return false;
        }
    }
    return true;
}

// Shared by both obstacle kinds; a vertex count of 0 marks a cylinder from here on. It fills a
// record and queues it, and the mesh is unaffected until Update has run and its changes are
// applied.
dtStatus NavTileCache::AddRecord(const Vec3& pos, float radius, float height, const Vec3* verts, int count,
                                 uint32_t* outRef)
{
    if (!CanHoldObstacle(pos, radius, height, verts, count))
    {
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    if (mNextFreeObstacle < 0 && mObstacles.size() < kMaxObstacles)
    {
        // Grows by a quarter, but by at least one: 64 records become 80, and 3 become 4. Growing
        // can move the records, so a pointer from GetObstacle must not be held across an add.
        const uint32_t from = uint32_t(mObstacles.size());
        const uint32_t grown = std::min<uint32_t>(from + std::max(from / 4, 1u), kMaxObstacles);
        mObstacles.resize(grown);
        LinkFreeObstacles(from);
    }
    if (mNextFreeObstacle < 0)
    {
        return DT_FAILURE | DT_OUT_OF_MEMORY;
    }
    const uint32_t index = uint32_t(mNextFreeObstacle);
    Obstacle& obstacle = mObstacles[index];
    mNextFreeObstacle = obstacle.next;
    // The salt has to survive the wipe, because it tells this use of the record from earlier ones.
    const uint16_t salt = obstacle.salt;
    std::memset(&obstacle, 0, sizeof obstacle);
    obstacle.salt = salt;
    obstacle.next = -1;
    // The touched list is still empty, so a rebuild before the next Update does not mark this
    // obstacle yet.
    obstacle.state = kProcessing;
    obstacle.pos[0] = pos.x, obstacle.pos[1] = pos.y, obstacle.pos[2] = pos.z;
    obstacle.radius = radius;
    obstacle.height = height;
    obstacle.vertCount = count;
    for (int i = 0; i < count; ++i)
    {
        obstacle.verts[i * 3 + 0] = verts[i].x;
        obstacle.verts[i * 3 + 1] = verts[i].y;
        obstacle.verts[i * 3 + 2] = verts[i].z;
    }
    // Salt above, 16-bit index below: record 5 at salt 2 is 0x00020005. In the request, action 0
    // adds and 1 removes.
    const uint32_t ref = (uint32_t(salt) << 16) | index;
    mRequests.push_back({0, ref});
    if (outRef != nullptr)
    {
        *outRef = ref;
    }
    return DT_SUCCESS;
}

// The position is the centre of the cylinder's base, and the height goes up from it.
dtStatus NavTileCache::AddObstacle(const Vec3& pos, float radius, float height, uint32_t* outRef)
{
    return AddRecord(pos, radius, height, nullptr, 0, outRef);
}

dtStatus NavTileCache::AddConvexObstacle(const Vec3& pos, const Vec3* verts, int count, float height,
                                         uint32_t* outRef)
{
    // A count of 0 would be read later as a cylinder, and the upper limit is what the record's
    // vertex array holds.
    if (verts == nullptr || count < 1 || count > kMaxObstacleVerts)
    {
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    return AddRecord(pos, 0.0f, height, verts, count, outRef);
}

// The ref is not looked up here: Update skips one that is stale by then. Ref 0 is accepted and
// does nothing, so callers need not test for it.
dtStatus NavTileCache::RemoveObstacle(uint32_t ref)
{
    if (ref != 0)
    {
        mRequests.push_back({1, ref});
    }
    return DT_SUCCESS;
}

// Removal changes the salt, so a ref kept past it gives null even when the record is in use again.
const NavTileCache::Obstacle* NavTileCache::GetObstacle(uint32_t ref) const
{
    const uint32_t index = ref & 0xffffu;
    if (index >= mObstacles.size() || mObstacles[index].salt != (ref >> 16))
    {
        return nullptr;
    }
    return &mObstacles[index];
}

void NavTileCache::GetObstacleBounds(const Obstacle& obstacle, float* bmin, float* bmax)
{
    if (obstacle.vertCount == 0)
    {
        bmin[0] = obstacle.pos[0] - obstacle.radius;
        bmin[1] = obstacle.pos[1];
        bmin[2] = obstacle.pos[2] - obstacle.radius;
        bmax[0] = obstacle.pos[0] + obstacle.radius;
        bmax[1] = obstacle.pos[1] + obstacle.height;
        bmax[2] = obstacle.pos[2] + obstacle.radius;
        return;
    }
    bmin[0] = bmax[0] = obstacle.verts[0];
    bmin[2] = bmax[2] = obstacle.verts[2];
    for (int i = 1; i < obstacle.vertCount; ++i)
    {
        bmin[0] = std::min(bmin[0], obstacle.verts[i * 3]);
        bmax[0] = std::max(bmax[0], obstacle.verts[i * 3]);
        bmin[2] = std::min(bmin[2], obstacle.verts[i * 3 + 2]);
        bmax[2] = std::max(bmax[2], obstacle.verts[i * 3 + 2]);
    }
    bmin[1] = obstacle.verts[1];
    bmax[1] = obstacle.verts[1] + obstacle.height;
}

// Several obstacles can touch one layer, which needs just one rebuild because BuildNavMeshTile
// looks at all of them.
void NavTileCache::AppendUpdate(uint32_t ref)
{
    if (std::find(mUpdates.begin(), mUpdates.end(), ref) == mUpdates.end())
    {
        mUpdates.push_back(ref);
    }
}

// Works in three stages: requests become touched layers, each layer is rebuilt, and then the
// obstacle states move on. The changes are appended, and their data belongs to the caller until
// ApplyTileChanges takes it. False means at least one layer failed, though the others are still in
// the list.
bool NavTileCache::Update(float, std::vector<NavTileChange>& changes)
{
    if (mUpdates.empty())
    {
        for (const Request& request : mRequests)
        {
            const uint32_t index = request.ref & 0xffffu;
            if (index >= mObstacles.size() || mObstacles[index].salt != (request.ref >> 16))
            {
                continue;
            }
            Obstacle& obstacle = mObstacles[index];
            if (obstacle.state == kEmpty)
            {
                continue; // a free record is on the free list already
            }
            if (request.action == 0)
            {
                // The layers found are stored in the record, and the later removal rebuilds this
                // same list. Requests run in the order they were made, so an obstacle added and
                // removed in one batch has its list filled before the removal reads it.
                float bmin[3], bmax[3];
                GetObstacleBounds(obstacle, bmin, bmax);
                int touched = 0;
                QueryTiles(bmin, bmax, obstacle.touched, &touched, kMaxTouched);
                obstacle.touchedCount = uint8_t(touched);
            }
            else
            {
                // Set before any rebuild, so BuildNavMeshTile leaves the obstacle out and its
                // ground comes back.
                obstacle.state = kRemoving;
            }
            for (int i = 0; i < obstacle.touchedCount; ++i)
            {
                AppendUpdate(obstacle.touched[i]);
            }
        }
        mRequests.clear();
    }
    if (mUpdates.empty())
    {
        return true;
    }
    bool ok = true;
    for (uint32_t ref : mUpdates)
    {
        NavTileChange change;
        if (dtStatusSucceed(BuildNavMeshTile(ref, change)))
        {
            changes.push_back(change);
        }
        else
        {
            ok = false;
        }
    }
    mUpdates.clear();
    // States change only after all rebuilds, since those read the records. A removed record gets a
    // new salt, with 65535 going to 1 and not 0, and returns to the free list.
    for (uint32_t i = 0; i < mObstacles.size(); ++i)
    {
        Obstacle& obstacle = mObstacles[i];
        if (obstacle.state == kProcessing)
        {
            obstacle.state = kProcessed;
        }
        else if (obstacle.state == kRemoving)
        {
            obstacle.salt = uint16_t(obstacle.salt + 1) == 0 ? 1 : uint16_t(obstacle.salt + 1);
            obstacle.state = kEmpty;
            obstacle.next = mNextFreeObstacle;
            mNextFreeObstacle = int32_t(i);
        }
    }
    return ok;
}

// Stops at the first failure; the changes of layers built before it stay in the list and still own
// their data.
dtStatus NavTileCache::BuildNavMeshTilesAt(int tx, int ty, std::vector<NavTileChange>& changes)
{
    uint32_t refs[kMaxLayersAt];
    const int count = GetTilesAt(tx, ty, refs, kMaxLayersAt);
    for (int i = 0; i < count; ++i)
    {
        NavTileChange change;
        const dtStatus status = BuildNavMeshTile(refs[i], change);
        if (dtStatusFailed(status))
        {
            return status;
        }
        changes.push_back(change);
    }
    return DT_SUCCESS;
}

// Unpacks the layer, blanks the cells under obstacles, then builds regions, contours, polygons and
// mesh data in turn, each from the one before. Success with null data means that nothing walkable
// is left. It does not touch the dtNavMesh.
dtStatus NavTileCache::BuildNavMeshTile(uint32_t ref, NavTileChange& change)
{
    change = NavTileChange();
    const Slot* slot = SlotOf(ref);
    if (slot == nullptr || slot->header == nullptr)
    {
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    // Starts each rebuild with the whole scratch memory, so nothing taken from this allocator may
    // be kept from one rebuild to the next.
    mAllocator->reset();
    // Height steps, rounded down: a climb of 0.9 with cells 0.2 high is 4.5 and becomes 4.
    const int climb = int(mParams.walkableClimb / mParams.cellHeight);
    Scratch scratch{mAllocator};
    dtStatus status =
        dtDecompressTileCacheLayer(mAllocator, mCompressor, slot->data, slot->dataSize, &scratch.layer);
    if (dtStatusFailed(status))
    {
        return status;
    }
    const dtTileCacheLayerHeader& header = *slot->header;
    CutOuterConnections(*scratch.layer);
    // Marks go on the unpacked copy, so the stored layer keeps its original ground and a removed
    // obstacle needs only another rebuild. This must come before the regions, which are grown from
    // the cells still walkable.
    for (const Obstacle& obstacle : mObstacles)
    {
        if (obstacle.state == kEmpty || obstacle.state == kRemoving ||
            std::find(obstacle.touched, obstacle.touched + obstacle.touchedCount, ref) ==
                obstacle.touched + obstacle.touchedCount)
        {
            continue;
        }
        if (obstacle.vertCount == 0)
        {
            dtMarkCylinderArea(*scratch.layer, header.bmin, mParams.cellSize, mParams.cellHeight,
                               obstacle.pos, obstacle.radius, obstacle.height, 0);
        }
        else
        {
            MarkConvexArea(*scratch.layer, header.bmin, mParams.cellSize, mParams.cellHeight, obstacle.verts,
                           obstacle.vertCount, obstacle.height);
        }
    }
    status = dtBuildTileCacheRegions(mAllocator, *scratch.layer, climb);
    if (dtStatusFailed(status))
    {
        return status;
    }
    // Running out of scratch memory is a failure like any other: the layer keeps its old tile.
    scratch.contours = AllocZeroed<dtTileCacheContourSet>(mAllocator);
    if (scratch.contours == nullptr)
    {
        return DT_FAILURE | DT_OUT_OF_MEMORY;
    }
    status = dtBuildTileCacheContours(mAllocator, *scratch.layer, climb, mParams.maxSimplificationError,
                                      *scratch.contours);
    if (dtStatusFailed(status))
    {
        return status;
    }
    scratch.mesh = AllocZeroed<dtTileCachePolyMesh>(mAllocator);
    if (scratch.mesh == nullptr)
    {
        return DT_FAILURE | DT_OUT_OF_MEMORY;
    }
    status = dtBuildTileCachePolyMesh(mAllocator, *scratch.contours, *scratch.mesh);
    if (dtStatusFailed(status))
    {
        return status;
    }
    // Filled in before the empty case returns, because ApplyTileChanges needs the place to remove
    // the old tile.
    change.tileX = header.tx;
    change.tileY = header.ty;
    change.layer = header.tlayer;
    dtTileCachePolyMesh& mesh = *scratch.mesh;
    if (mesh.npolys == 0)
    {
        return DT_SUCCESS; // no data: applying it removes the tile
    }
    // A Detour query filter passes a polygon only when they share a flag, so one left at 0 could
    // not be used by any path.
    for (int i = 0; i < mesh.npolys; ++i)
    {
        mesh.flags[i] = mesh.areas[i] != 0 ? 1 : 0;
    }
    dtNavMeshCreateParams params{};
    params.verts = mesh.verts;
    params.vertCount = mesh.nverts;
    params.polys = mesh.polys;
    params.polyAreas = mesh.areas;
    params.polyFlags = mesh.flags;
    params.polyCount = mesh.npolys;
    params.nvp = DT_VERTS_PER_POLYGON;
    params.walkableHeight = mParams.walkableHeight;
    params.walkableRadius = mParams.walkableRadius;
    params.walkableClimb = mParams.walkableClimb;
    params.tileX = header.tx;
    params.tileY = header.ty;
    params.tileLayer = header.tlayer;
    TileBounds(mesh, header, mParams.cellSize, mParams.cellHeight, params.bmin, params.bmax);
    params.cs = mParams.cellSize;
    params.ch = mParams.cellHeight;
    // Without the tree, queries test a tile's polygons one after another.
    params.buildBvTree = false;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size))
    {
        return DT_FAILURE;
    }
    // This memory comes from Detour's own allocator, not the scratch, so it outlives the next
    // reset; it is released with dtFree or by the mesh.
    change.data = data;
    change.dataSize = uint32_t(size);
    return DT_SUCCESS;
}

// Uses up the list: afterwards the records hold no data, which a second pass would take as an
// order to remove the tiles, so apply a list once.
void NavTileCache::ApplyTileChanges(dtNavMesh& mesh, std::vector<NavTileChange>& changes)
{
    for (NavTileChange& change : changes)
    {
        // The old tile goes first because addTile refuses a place that is already taken.
        if (const dtTileRef old = mesh.getTileRefAt(change.tileX, change.tileY, change.layer))
        {
            mesh.removeTile(old, nullptr, nullptr);
        }
        // With DT_TILE_FREE_DATA the mesh owns the data once the tile is added; if adding fails,
        // ownership stays here and the data is freed at once.
        if (change.data != nullptr &&
            dtStatusFailed(mesh.addTile(change.data, int(change.dataSize), DT_TILE_FREE_DATA, 0, nullptr)))
        {
            dtFree(change.data);
        }
        change.data = nullptr;
    }
}

dtStatus NavTileCache::MarkConvexArea(dtTileCacheLayer& layer, const float* origin, float cs, float ch,
                                      const float* verts, int count, float height)
{
    float lo[3] = {verts[0], verts[1], verts[2]};
    float hi[3] = {verts[0], verts[1], verts[2]};
    for (int i = 1; i < count; ++i)
    {
        dtVmin(lo, &verts[i * 3]);
        dtVmax(hi, &verts[i * 3]);
    }
    const int w = layer.header->width;
    const int h = layer.header->height;
    // These casts to int rely on CanHoldObstacle having kept the vertices within reach.
    int minx = int(std::floor((lo[0] - origin[0]) / cs));
    int maxx = int(std::floor((hi[0] - origin[0]) / cs));
    int minz = int(std::floor((lo[2] - origin[2]) / cs));
    int maxz = int(std::floor((hi[2] - origin[2]) / cs));
    // Both ends are inclusive and measured from the lowest vertex: with the origin at 0, steps of
    // 0.5, a lowest vertex at 1.2 and a height of 2, cells at heights 2 to 6 are marked.
    const int miny = int(std::floor((lo[1] - origin[1]) / ch));
    const int maxy = int(std::floor((lo[1] + height - origin[1]) / ch));
    if (maxx < 0 || minx >= w || maxz < 0 || minz >= h)
    {
        return DT_SUCCESS;
    }
    minx = std::max(minx, 0), maxx = std::min(maxx, w - 1);
    minz = std::max(minz, 0), maxz = std::min(maxz, h - 1);
    for (int z = minz; z <= maxz; ++z)
    {
        for (int x = minx; x <= maxx; ++x)
        {
            const int cell = x + z * w;
            const int y = layer.heights[cell];
            // A cell is judged by its centre alone, so one that the outline only clips stays
            // walkable. The y value is not read.
            const float point[3] = {(float(x) + 0.5f) * cs + origin[0], 0.0f,
                                    (float(z) + 0.5f) * cs + origin[2]};
            if (y >= miny && y <= maxy && PointInPolygonXZ(count, verts, point))
            {
                layer.areas[cell] = 0;
            }
        }
    }
    return DT_SUCCESS;
}

// Counts the edges crossed going from the point towards +x; an odd number means inside. In a
// square from 0 to 4, the point (1, 2) passes the edge at x 4 but not the one at x 0, so it flips
// once.
bool NavTileCache::PointInPolygonXZ(int count, const float* verts, const float* point)
{
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++)
    {
        const float* vi = &verts[i * 3];
        const float* vj = &verts[j * 3];
        // The first test fails for an edge of constant z, so the division is not reached with a
        // zero divisor. Using the same strict comparison for both ends counts a shared vertex once
        // where the outline passes through the point's z.
        if ((point[2] < vi[2]) != (point[2] < vj[2]) &&
            point[0] < (point[2] - vi[2]) * (vj[0] - vi[0]) / (vj[2] - vi[2]) + vi[0])
        {
            inside = !inside;
        }
    }
    return inside;
}

} // namespace GAME
