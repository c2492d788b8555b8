/*
 * Keeps the ground as a grid of height samples one unit apart and serves physics, culling, ray
 * hits, interpolated queries, a map mesh and grass from it. ConstructBlocks cuts the grid into
 * blocks of up to nine cells a side and files them in an object space, which the frustum, box and
 * ray queries then search. The block array, that space and the loaded set refer to the same
 * objects, so a block leaves the set and the space before its memory goes. The grid sizes must be
 * set before blocks or map geometry are built. Device resources are released through the cached
 * mDevice. mUpdateList and mSceneObjects are shared scratch lists, so calls that use the same one
 * must not nest.
 */
#include "terrain/terrainbase.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "mesh/graphicsmesh.h"
#include "physics/physicsengine2.h"
#include "physics/physicssystem2.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "terrain/terrainrenderinterface.h"
#include "terrain/terraintype.h"
#include "ui/dirtyrectset.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace GAME
{

namespace
{

// How far past a cell's edges the ray's track may pass and still have the cell tested.
constexpr float kTrackMargin = 0.01f;

// The ray parameters in [0, limit] at which origin + direction t lies in [low, high], along one
// axis; false when there are none.
bool SlabRange(float origin, float direction, float low, float high, float limit, float& t0, float& t1)
{
    // A ray parallel to the slab would divide by zero below. It lies inside for the whole range or
    // not at all, so its origin alone decides.
    if (direction == 0.0f)
    {
        t0 = 0.0f;
        t1 = limit;
        return origin >= low && origin <= high;
    }
    float a = (low - origin) / direction;
    float b = (high - origin) / direction;
    // A negative direction meets the high side first: origin 5, direction -1 and slab [2, 3] give
    // 3 and 2, swapped to 2 and 3.
    if (a > b)
    {
        std::swap(a, b);
    }
    // Cutting to [0, limit] also rejects a slab behind the origin: origin 5, direction 1 and slab
    // [2, 3] give t0 = 0 and t1 = -2, an empty range.
    t0 = std::max(a, 0.0f);
    t1 = std::min(b, limit);
    return t0 <= t1;
}

// A position on the grid's span of that many samples; NaN counts as the first sample, so no
// query converts it to an index.
float OnGrid(float position, unsigned samples)
{
    // Clamping alone would let NaN through. At least one sample is required, as samples - 1 wraps
    // at zero; the callers return early for an empty grid.
    return std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, float(samples - 1));
}

} // namespace

bool TerrainBase::IsHeldHeight(float height)
{
    // NaN fails this comparison, so it counts as not held and callers have to test for it
    // separately.
    return std::fabs(height) <= Region::kMaxCoordinate;
}

float TerrainBase::HoldHeight(float height)
{
    return std::clamp(height, -Region::kMaxCoordinate, Region::kMaxCoordinate);
}

void TerrainBase::HeldHeights::Hold(float& height, size_t sample)
{
    // NaN passes through uncounted, since clamping could not repair it; HoldUnknown fills such
    // samples in.
    if (IsHeldHeight(height) || std::isnan(height))
    {
        return;
    }
    // The old count is tested, so just the first height past the limit records its position for
    // Log.
    if (mCount++ == 0)
    {
        mFirst = sample;
    }
    height = HoldHeight(height);
}

// Replaces each NaN by the mean of its known left, right, upper and lower neighbours: 2, 4 and an
// unknown one give 3. The vector must hold whole rows of the given width, because the bounds tests
// below work on columns and rows. Nothing is counted here; that is left to CountUnknown.
void TerrainBase::HeldHeights::HoldUnknown(std::vector<float>& heights, size_t width)
{
    if (width == 0)
    {
        return;
    }
    const size_t rows = heights.size() / width;
    // The means are taken of the heights as read, before any is given, so the order of the walk
    // changes nothing.
    std::vector<std::pair<size_t, float>> given;
    for (size_t sample = 0; sample < heights.size(); ++sample)
    {
        if (!std::isnan(heights[sample]))
        {
            continue;
        }
        const size_t x = sample % width;
        const size_t z = sample / width;
        double sum = 0.0;
        int count = 0;
        const auto add = [&](size_t neighbour)
        {
            if (!std::isnan(heights[neighbour]))
            {
                sum += heights[neighbour];
                ++count;
            }
        };
        if (x > 0)
        {
            add(sample - 1);
        }
        if (x + 1 < width)
        {
            add(sample + 1);
        }
        if (z > 0)
        {
            add(sample - width);
        }
        if (z + 1 < rows)
        {
            add(sample + width);
        }
        // With no known neighbour the sample becomes zero. In the middle of a 3 by 3 hole all four
        // neighbours are unknown, so the centre gets 0 while the rim takes means from outside.
        given.emplace_back(sample, count > 0 ? float(sum / count) : 0.0f);
    }
    for (const auto& [sample, height] : given)
    {
        heights[sample] = height;
    }
}

void TerrainBase::HeldHeights::CountUnknown(size_t sample)
{
    if (mUnknown++ == 0)
    {
        mFirstUnknown = sample;
    }
}

// The counters keep flat sample indices, and the width turns them back into grid positions: with
// width 10, sample 23 is reported as (3, 2).
void TerrainBase::HeldHeights::Log(const char* ground, size_t width) const
{
    if (width == 0)
    {
        return;
    }
    if (mCount > 0)
    {
        LogRelease(kLogWarning, "%s: %zu heights past %g, the first at sample (%zu, %zu), are held to it",
                   ground, mCount, double(Region::kMaxCoordinate), mFirst % width, mFirst / width);
    }
    if (mUnknown > 0)
    {
        LogRelease(kLogWarning,
                   "%s: %zu samples with a value that is not a number, the first at sample (%zu, %zu), "
                   "take their neighbours' height",
                   ground, mUnknown, mFirstUnknown % width, mFirstUnknown / width);
    }
}

TerrainBase::TerrainBase(TerrainBaseType kind, Region* region) : mKind(kind), mRegion(region) {}

TerrainBase::~TerrainBase()
{
    // The physics object goes first, while the terrain it was made from is still whole. The grass
    // cache goes last, so geometry handed back to it during the earlier steps is still released.
    DestroyPhysics();
    mLoadedObjects.clear();
    RemoveBlocks();
    DestroyObjectSpace();
    // The kinds' destructors have run: these are the base's own.
    DestroyMapGeometry();
    DestroyGrassCache();
}

void TerrainBase::CreatePhysics()
{
    if (gEngine != nullptr && gEngine->GetPhysicsEngine() != nullptr)
    {
        AddToSimulation(*gEngine->GetPhysicsEngine());
    }
}

void TerrainBase::AddToSimulation(PhysicsEngine2& physics)
{
    // A terrain joins a simulation once. Further calls do nothing until DestroyPhysics has cleared
    // the object.
    if (mPhysicsObject != nullptr)
    {
        return;
    }
    // Static: the join waits in the throttled queue with the other static bodies.
    mPhysicsObject = physics.AddToSimulation(this, false);
    // The engine is remembered with the object, so that removal goes to the simulation that was
    // joined and not to whatever gEngine holds by then.
    mPhysicsEngine = mPhysicsObject != nullptr ? &physics : nullptr;
}

void TerrainBase::DestroyPhysics()
{
    if (mPhysicsObject != nullptr && mPhysicsEngine != nullptr)
    {
        mPhysicsEngine->RemoveFromSimulation(mPhysicsObject);
    }
    // Clearing both pointers makes a repeated call harmless, such as the one from the destructor
    // after an explicit DestroyPhysics.
    mPhysicsObject = nullptr;
    mPhysicsEngine = nullptr;
}

// Copies the grid row by row into a heightfield shape, gathers the height range on the way and
// creates a body from it. The result is false on both paths, so it does not tell whether a body
// was made.
bool TerrainBase::PhysicsSetup(PhysicsSystem2* system)
{
    const unsigned width = mNumXSamples;
    const unsigned length = mNumYSamples;
    // A heightfield needs one cell at least.
    if (system == nullptr || width < 2 || length < 2)
    {
        return false;
    }
    const size_t count = size_t(width) * length;
    // The shape takes the array over and frees it with itself.
    auto* heights = new float[count];
    // Starting from opposite infinities lets the first sample set both ends of the range.
    float minHeight = kInfinity;
    float maxHeight = -kInfinity;
    for (unsigned z = 0; z < length; ++z)
    {
        for (unsigned x = 0; x < width; ++x)
        {
            const float h = GetHeight(x, z);
            heights[size_t(z) * width + x] = h;
            minHeight = std::min(minHeight, h);
            maxHeight = std::max(maxHeight, h);
        }
    }
    const IntVec3 offset = mRegion != nullptr ? mRegion->GetOffsetFromWorld() : IntVec3();
    PhysicsShapeBodyDescription desc;
    desc.motionType = 0;
    desc.gravity = true;
    desc.shape.kind = kPhysicsShapeHeightfield;
    desc.shape.coords = Coords::Identity();
    // The simulation centres a heightfield on its grid: half the cells puts sample (0, 0) on
    // the terrain's own origin for any width, odd or even.
    desc.shape.coords.origin =
        Vec3(float(offset.x) + float(width - 1) * 0.5f, float(offset.y) + (minHeight + maxHeight) * 0.5f,
             float(offset.z) + float(length - 1) * 0.5f);
    // The extents count samples while the origin above counts cells: 5 samples give an extent of 5
    // and a centre at 2, 4 samples a centre at 1.5. The height range goes separately, so the
    // vertical extent stays zero.
    desc.shape.extents = Vec3(float(width), 0.0f, float(length));
    desc.shape.heights = heights;
    desc.mass = 0.0f;
    desc.friction = 1.0f;
    desc.restitution = 0.0f;
    desc.group = 1;
    desc.mask = 0x7C;
    // A heightfield reads its height range from the two damping fields.
    desc.linearDamping = minHeight;
    desc.angularDamping = maxHeight;
    system->CreateShapeRigidBody(Name::noName, desc);
    return false;
}

void TerrainBase::Unload()
{
    // Forgets the objects without calling their Unload. It comes before the blocks are destroyed,
    // so the set holds no pointer to a deleted block.
    mLoadedObjects.clear();
    DestroyTerrainBlocks();
    DestroyObjectSpace();
    // With no samples left, the height and normal queries take their early returns instead of
    // reading a missing grid.
    mNumXSamples = mNumYSamples = 0;
}

// Map geometry depends on the samples and not on the blocks, so it can be skipped when just the
// blocks have to be rebuilt.
void TerrainBase::InitializeBlocks(bool createMapGeometry)
{
    if (createMapGeometry)
    {
        CreateMapGeometry();
    }
    ConstructBlocks();
}

void TerrainBase::DestroyTerrainBlocks()
{
    RemoveBlocks();
    DestroyMapGeometry();
}

void TerrainBase::RemoveBlocks()
{
    if (mBlocks != nullptr)
    {
        for (unsigned i = 0; i < mNumXBlocks * mNumYBlocks; ++i)
        {
            // The set holds plain pointers into the block array. One left behind would have
            // UnloadOldObjects call into freed memory.
            mLoadedObjects.erase(&mBlocks[i]);
            RemoveObjectFromSpace(&mBlocks[i]);
        }
    }
    mBlocks.reset();
    // Zero counts keep GetBlock from indexing the array that was just released.
    mNumXBlocks = mNumYBlocks = 0;
}

void TerrainBase::DestroyObjectSpace()
{
    // Objects others added leave with the space, so none keeps a link into a deleted node.
    mem::vector<TerrainObject*> others;
    // The objects are gathered into a separate list first, because each removal changes the space
    // being emptied.
    GetAllObjects(others);
    for (TerrainObject* object : others)
    {
        RemoveObjectFromSpace(object);
    }
    delete mObjectSpace;
    mObjectSpace = nullptr;
}

// Rebuilds blocks and object space from the current sample counts. Objects that others had added
// are taken out with the old space and not put back, so their owners have to add them again.
void TerrainBase::ConstructBlocks()
{
    // The map geometry stays: it was made for this grid.
    RemoveBlocks();
    DestroyObjectSpace();
    // Rounds the cell count up to whole blocks of nine: 10 samples are 9 cells and give 17 / 9 = 1
    // block, 11 samples give 18 / 9 = 2. Grids of 0 or 1 samples have no cells and get no blocks.
    mNumXBlocks = (mNumXSamples + 7) / 9;
    mNumYBlocks = (mNumYSamples + 7) / 9;
    const unsigned count = mNumXBlocks * mNumYBlocks;
    mBlocks.reset(count > 0 ? new TerrainBlock[count] : nullptr);
    // The last block of a row or column covers only the samples left.
    const auto samples = [](unsigned total, unsigned index)
    {
        const unsigned end = 9 * (index + 1);
        // A full block has 10 samples, sharing its edge samples with the next one. With 11
        // samples, block 0 gets 9 - 9 + 10 = 10 and block 1 gets 10 - 18 + 10 = 2. The unsigned
        // subtraction may wrap on the way, but adding 10 brings it back.
        return std::min(total - 1, end) - end + 10;
    };
    for (unsigned bz = 0; bz < mNumYBlocks; ++bz)
    {
        for (unsigned bx = 0; bx < mNumXBlocks; ++bx)
        {
            TerrainBlock& block = mBlocks[bx + bz * mNumXBlocks];
            block.Set(this, bx, bz, samples(mNumXSamples, bx), samples(mNumYSamples, bz));
            // The bounds are computed before the blocks are inserted below, so the space receives
            // finished blocks.
            block.ComputeBounds(this);
            block.OnLayersChanged();
        }
    }
    // The space is a square whose side is a power of two in blocks, at least as large as the
    // longer side of the grid. For 5 by 3 blocks g becomes 8, and the square runs from 0 to 72 on
    // both axes with its centre at 36.
    unsigned g = 1;
    while (g < std::max(mNumXBlocks, mNumYBlocks))
    {
        g *= 2;
    }
    const float half = float(g * 9) * 0.5f;
    mObjectSpace = new ObjectSpace(Vec2(half, half), Vec2(half, half));
    for (unsigned i = 0; i < count; ++i)
    {
        mObjectSpace->Insert(mObjectSpace->GetRoot(), &mBlocks[i]);
    }
    // Insert is paired with a separate item count throughout. Here it is set once for all blocks,
    // while AddObjectToSpace and RemoveObjectFromSpace adjust it by one.
    mObjectSpace->SetItemCount(int(count));
}

TerrainBlock* TerrainBase::GetBlock(unsigned bx, unsigned bz)
{
    // Blocks are stored row by row along x. The range test also covers a terrain without blocks,
    // whose counts are zero.
    return bx < mNumXBlocks && bz < mNumYBlocks ? &mBlocks[bx + bz * mNumXBlocks] : nullptr;
}

const TerrainBlock* TerrainBase::GetBlock(unsigned bx, unsigned bz) const
{
    return bx < mNumXBlocks && bz < mNumYBlocks ? &mBlocks[bx + bz * mNumXBlocks] : nullptr;
}

void TerrainBase::AddLoadedObject(TerrainObject* object)
{
    if (object != nullptr)
    {
        mLoadedObjects.insert(object);
    }
}

void TerrainBase::UnloadOldObjects()
{
    // Without an engine the frame is 0, the same fallback that AddObjectsToScene uses when it
    // stamps objects.
    UnloadOldObjects(gEngine != nullptr ? int(gEngine->GetFrameCount()) : 0);
}

void TerrainBase::UnloadOldObjects(int currentFrame)
{
    for (auto it = mLoadedObjects.begin(); it != mLoadedObjects.end();)
    {
        TerrainObject* object = *it;
        // The age comes from the stamp AddObjectsToScene leaves on visible objects. An object
        // exactly kUnusedFramesBeforeUnload frames old is kept.
        if (currentFrame - object->GetLastUsedFrame() > kUnusedFramesBeforeUnload)
        {
            object->Unload();
            // Erasing invalidates this iterator, so the walk goes on from the one erase returns.
            it = mLoadedObjects.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

void TerrainBase::GetObjectsInFrustum(mem::vector<TerrainObject*>& out, const Frustum* frustums,
                                      unsigned count, std::vector<bool>* inFirst)
{
    if (mObjectSpace != nullptr)
    {
        mObjectSpace->GetInFrustums(out, frustums, count, false, false, inFirst);
    }
}

void TerrainBase::GetAllObjects(mem::vector<TerrainObject*>& out) const
{
    if (mObjectSpace != nullptr)
    {
        mObjectSpace->GetAllReserved(out);
    }
}

void TerrainBase::AddObjectToSpace(TerrainObject* object)
{
    if (mObjectSpace != nullptr && object != nullptr)
    {
        mObjectSpace->Insert(mObjectSpace->GetRoot(), object);
        mObjectSpace->SetItemCount(mObjectSpace->GetItemCount() + 1);
    }
}

void TerrainBase::RemoveObjectFromSpace(TerrainObject* object)
{
    // An object without a node is not in the space. Skipping it keeps the item count right when an
    // object is removed twice.
    if (mObjectSpace != nullptr && object != nullptr && object->GetSpaceNode() != nullptr)
    {
        mObjectSpace->Remove(nullptr, object);
        mObjectSpace->SetItemCount(mObjectSpace->GetItemCount() - 1);
    }
}

void TerrainBase::UpdateObjectInSpace(TerrainObject* object)
{
    if (mObjectSpace != nullptr && object != nullptr)
    {
        mObjectSpace->UpdateItem(object);
    }
}

void TerrainBase::UpdateObjects(const Frustum* frustums, unsigned count, int param)
{
    // The list is a member, so an Update that called back into UpdateObjects would change it while
    // it is being walked.
    GetObjectsInFrustum(mUpdateList, frustums, count, nullptr);
    for (TerrainObject* object : mUpdateList)
    {
        object->Update(this, param);
    }
    mUpdateList.clear();
}

void TerrainBase::GetObjectsInBox(mem::vector<TerrainObject*>& out, const ABBox& box) const
{
    if (mObjectSpace != nullptr)
    {
        mObjectSpace->GetInBox(mObjectSpace->GetRoot(), out, box, kGridTreeStraddles, ObjectSpace::kAllPlanes,
                               false);
    }
}

// Goes through the whole object space and not just the loaded set, so objects that others added
// are told as well.
void TerrainBase::PreDeviceReset()
{
    mem::vector<TerrainObject*> objects;
    GetAllObjects(objects);
    for (TerrainObject* object : objects)
    {
        object->PreDeviceReset();
    }
}

void TerrainBase::PostDeviceReset()
{
    mem::vector<TerrainObject*> objects;
    GetAllObjects(objects);
    for (TerrainObject* object : objects)
    {
        object->PostDeviceReset();
    }
}

void TerrainBase::GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface,
                                  float maxDistance) const
{
    // The result is reset first, so a miss, or a terrain without an object space, leaves an
    // infinite distance and no surface.
    out.distance = kInfinity;
    out.surface = kNoPhysicsSurface;
    if (mObjectSpace != nullptr)
    {
        mObjectSpace->GetIntersection(mObjectSpace->GetRoot(), ray, out, surface, maxDistance, nullptr,
                                      false);
    }
}

ABBox TerrainBase::GetBoundingBox() const
{
    // Sample 0 sits at 0 and the last at count - 1, so 11 samples give a centre and a half extent
    // of 5.
    const float halfX = (float(mNumXSamples) - 1.0f) * 0.5f;
    const float halfZ = (float(mNumYSamples) - 1.0f) * 0.5f;
    // Until a space exists the height range is a stand-by of 0 to 24. After that the root's box
    // supplies it.
    float centerY = 12.0f;
    float halfY = 12.0f;
    if (mObjectSpace != nullptr)
    {
        centerY = mObjectSpace->GetRoot()->box.center.y;
        halfY = mObjectSpace->GetRoot()->box.halfExtents.y;
    }
    return ABBox(Vec3(halfX, centerY, halfZ), Vec3(halfX, halfY, halfZ));
}

// Blends the four samples around the point, first along x on two rows and then along z. Positions
// off the grid take the height of the nearest edge.
float TerrainBase::InterpolateHeight(float x, float z) const
{
    if (mNumXSamples == 0 || mNumYSamples == 0)
    {
        return 0.0f;
    }
    x = OnGrid(x, mNumXSamples);
    z = OnGrid(z, mNumYSamples);
    const unsigned i = unsigned(x);
    const unsigned j = unsigned(z);
    // On the last sample there is no next one, so the sample pairs with itself. The fraction is
    // zero there, which leaves the height unchanged.
    const unsigned i1 = i + 1 < mNumXSamples ? i + 1 : i;
    const unsigned j1 = j + 1 < mNumYSamples ? j + 1 : j;
    const float fx = x - float(i);
    // With heights 4 and 8 at x = 2 and x = 3, x = 2.25 gives 4 + 4 * 0.25 = 5.
    const float a = GetHeight(i, j) + (GetHeight(i1, j) - GetHeight(i, j)) * fx;
    const float b = GetHeight(i, j1) + (GetHeight(i1, j1) - GetHeight(i, j1)) * fx;
    return a + (b - a) * (z - float(j));
}

// Builds the normal from the height differences across the sample. The fixed y of 2 matches the
// two cells between the left and right neighbours. The sample itself must lie on the grid.
Vec3 TerrainBase::FastNormal(unsigned x, unsigned z) const
{
    const float h = GetHeight(x, z);
    const float up = z > 0 ? GetHeight(x, z - 1) : h;
    const float down = z + 1 < mNumYSamples ? GetHeight(x, z + 1) : h;
    const float left = x > 0 ? GetHeight(x - 1, z) : h;
    const float right = x + 1 < mNumXSamples ? GetHeight(x + 1, z) : h;
    float dx = left - right;
    float dz = up - down;
    // At an edge the missing neighbour is replaced by the sample, so the difference spans one cell
    // and is doubled. On a slope rising 1 per sample along x, an inner sample gives -2 and an edge
    // sample -1 * 2 = -2, the same normal.
    if (x == 0 || x + 1 == mNumXSamples)
    {
        dx *= 2.0f;
    }
    if (z == 0 || z + 1 == mNumYSamples)
    {
        dz *= 2.0f;
    }
    return Vec3(dx, 2.0f, dz) * (1.0f / std::sqrt(dx * dx + 4.0f + dz * dz));
}

Vec3 TerrainBase::InterpolateNormal(float x, float z) const
{
    if (mNumXSamples == 0 || mNumYSamples == 0)
    {
        return Vec3(0.0f, 1.0f, 0.0f);
    }
    // Clamped at both ends like the heights: past the last sample there are none to read.
    x = OnGrid(x, mNumXSamples);
    z = OnGrid(z, mNumYSamples);
    const unsigned i = unsigned(x);
    const unsigned j = unsigned(z);
    const unsigned i1 = i + 1 < mNumXSamples ? i + 1 : i;
    const unsigned j1 = j + 1 < mNumYSamples ? j + 1 : j;
    const float fx = x - float(i);
    const float fz = z - float(j);
    const Vec3 a = FastNormal(i, j) * (1.0f - fx) + FastNormal(i1, j) * fx;
    const Vec3 b = FastNormal(i, j1) * (1.0f - fx) + FastNormal(i1, j1) * fx;
    const Vec3 n = a * (1.0f - fz) + b * fz;
    // A blend of unit normals is shorter than one unless they agree, so it is scaled back. Each of
    // them points upwards, so for finite heights the length cannot be zero.
    return n * (1.0f / std::sqrt(Dot(n, n)));
}

uint8_t TerrainBase::InterpolateLayerOpacity(unsigned layer, float x, float z) const
{
    if (mNumXSamples < 2 || mNumYSamples < 2)
    {
        // No cells: the kind's answer for the first one, which it knows is missing.
        return GetLayerOpacity(layer, 0, 0);
    }
    // Opacity belongs to cells, one fewer than the samples on each axis, so the last cell index is
    // the sample count less two.
    const unsigned lastX = mNumXSamples - 2;
    const unsigned lastZ = mNumYSamples - 2;
    // Clamped as floats: a position far off the grid must not overflow the conversion.
    x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, float(lastX) + 1.0f);
    z = std::isnan(z) ? 0.0f : std::clamp(z, 0.0f, float(lastZ) + 1.0f);
    // A position on the far edge stays in the last cell with a fraction of 1. With 10 samples, x =
    // 9 gives cell 8, and as its neighbour is clamped to 8 too, the result is that cell's own
    // value.
    const unsigned ix = std::min(unsigned(x), lastX);
    const unsigned iz = std::min(unsigned(z), lastZ);
    const unsigned ix1 = std::min(ix + 1, lastX);
    const unsigned iz1 = std::min(iz + 1, lastZ);
    const float fx = x - float(ix);
    const float fz = z - float(iz);
    const float top =
        float(GetLayerOpacity(layer, ix, iz)) * (1.0f - fx) + float(GetLayerOpacity(layer, ix1, iz)) * fx;
    const float bottom =
        float(GetLayerOpacity(layer, ix, iz1)) * (1.0f - fx) + float(GetLayerOpacity(layer, ix1, iz1)) * fx;
    // The blend is cut off and not rounded: halfway between 0 and 255 gives 127.
    return uint8_t(int(top * (1.0f - fz) + bottom * fz) & 0xFF);
}

// Finds the nearest hit in the cells from (x0, z0) to (x1, z1), both ends included. On entry
// out.distance is the limit to beat, so it must be set beforehand. It and the cell outputs change
// just when a closer hit is found, and the surface is left to the caller.
void TerrainBase::IntersectCells(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out,
                                 int& cellX, int& cellZ) const
{
    // Cells past the grid have no samples to stand on.
    x1 = std::min(x1, int(mNumXSamples) - 2);
    z1 = std::min(z1, int(mNumYSamples) - 2);
    x0 = std::max(x0, 0);
    for (int z = std::max(z0, 0); z <= z1; ++z)
    {
        // Only the cells under the ray's track across this row can be hit; the margin keeps
        // hits on a cell's edge in both neighbours.
        float t0 = 0.0f;
        float t1 = 0.0f;
        // Using the closest hit so far as the limit lets later rows drop out early. For a ray from
        // z = 0.5 with direction 1, row 2 widened to [1.99, 3.01] gives t from 1.49 to 2.51.
        if (!SlabRange(ray.origin.z, ray.direction.z, float(z) - kTrackMargin, float(z + 1) + kTrackMargin,
                       out.distance, t0, t1))
        {
            continue;
        }
        float xa = ray.origin.x;
        float xb = ray.origin.x;
        if (ray.direction.x != 0.0f)
        {
            // The two ends of the track within the row. With origin x = 0 and direction 2, t from
            // 1.49 to 2.51 runs from 2.98 to 5.02, which the margin widens to cover columns 2 to
            // 5.
            xa = ray.origin.x + ray.direction.x * t0;
            xb = t1 == kInfinity ? std::copysign(kInfinity, ray.direction.x)
                                 : ray.origin.x + ray.direction.x * t1;
        }
        // Clamped before the conversion to int, since a track can be infinitely long. One column
        // of slack on each side keeps a track that misses empty: for columns 0 to 8, a track at x
        // = 20 clamps to 9, so first = 9 is past last = 8.
        const float low = std::clamp(std::min(xa, xb) - kTrackMargin, float(x0) - 1.0f, float(x1) + 1.0f);
        const float high = std::clamp(std::max(xa, xb) + kTrackMargin, float(x0) - 1.0f, float(x1) + 1.0f);
        const int first = std::max(x0, int(std::floor(low)));
        const int last = std::min(x1, int(std::floor(high)));
        for (int x = first; x <= last; ++x)
        {
            const auto sample = [this](int sx, int sz)
            { return Vec3(float(sx), GetHeight(unsigned(sx), unsigned(sz)), float(sz)); };
            const Vec3 p00 = sample(x, z);
            const Vec3 p01 = sample(x, z + 1);
            const Vec3 p11 = sample(x + 1, z + 1);
            const Vec3 p10 = sample(x + 1, z);
            // The cell is split along the diagonal from (x, z) to (x + 1, z + 1). Both triangles
            // must keep this vertex order, because GetFaceIntersection tells the upper side from
            // it.
            const IntersectionFace faces[2] = {{{p00, p01, p11}, Plane(p00, p01, p11)},
                                               {{p11, p10, p00}, Plane(p11, p10, p00)}};
            for (const IntersectionFace& face : faces)
            {
                const float t = GetFaceIntersection(face, ray);
                // A miss returns infinity and cannot pass this test. On equal distances the first
                // face found stays.
                if (t < out.distance)
                {
                    out.distance = t;
                    cellX = x;
                    cellZ = z;
                }
            }
        }
    }
}

// Projects the face and the point onto two axes and checks the point's three vertex weights there.
// The point is expected to lie on the face's plane already, as the test does not look at its
// distance from it.
bool TerrainBase::IsPointInFace(const IntersectionFace& face, const Vec3& point) const
{
    const Vec3& n = face.plane.normal;
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);
    // Keep the two axes of the plane the face shows most of.
    int u = 1;
    int v = 2;
    // The axis with the largest normal component is dropped, so the projected triangle keeps the
    // most area. Flat ground has its normal along y and is tested in x and z.
    if (!(ax >= ay && ax >= az))
    {
        u = 0;
        v = ay >= az ? 2 : 1;
    }
    const auto coord = [](const Vec3& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); };
    const float x0 = coord(face.vertices[0], u) - coord(face.vertices[2], u);
    const float y0 = coord(face.vertices[0], v) - coord(face.vertices[2], v);
    const float x1 = coord(face.vertices[1], u) - coord(face.vertices[2], u);
    const float y1 = coord(face.vertices[1], v) - coord(face.vertices[2], v);
    const float px = coord(point, u) - coord(face.vertices[2], u);
    const float py = coord(point, v) - coord(face.vertices[2], v);
    const float det = x0 * y1 - x1 * y0;
    if (det == 0.0f)
    {
        return false;
    }
    // The weights of vertices 0 and 1, with the rest falling to vertex 2. For (0, 0), (0, 1), (1,
    // 1) and the point (0.25, 0.5) they are 0.5, 0.25 and 0.25. None is negative, so the point is
    // inside; a zero weight, on an edge, counts as inside too.
    const float w0 = (px * y1 - x1 * py) / det;
    const float w1 = (x0 * py - px * y0) / det;
    return w0 >= 0.0f && w1 >= 0.0f && 1.0f - w0 - w1 >= 0.0f;
}

float TerrainBase::GetFaceIntersection(const IntersectionFace& face, const Ray& ray) const
{
    const float t = face.plane.GetIntersection(ray);
    if (t == kInfinity || !IsPointInFace(face, ray.origin + ray.direction * t))
    {
        return kInfinity;
    }
    // One-sided test: for the vertex order of IntersectCells this cross product points down, so a
    // ray coming from above hits while one rising from below passes through.
    const Vec3 a = face.vertices[1] - face.vertices[0];
    const Vec3 b = face.vertices[1] - face.vertices[2];
    return Dot(Cross(a, b), ray.direction) >= 0.0f ? t : kInfinity;
}

// ---- Device data and grass both kinds share ----

RenderDevice* TerrainBase::Device()
{
    // The first device found is kept for the terrain's lifetime. The destroy methods use the kept
    // one, while the creating methods also ask whether the engine has a device at the moment.
    if (mDevice == nullptr)
    {
        mDevice = GetEngineRenderDevice();
    }
    return mDevice;
}

void TerrainBase::ReloadGenerationDependentData()
{
    for (unsigned layer = 0; layer < GetNumTextureLayers(); ++layer)
    {
        if (TerrainType* type = GetLayerTerrainType(layer))
        {
            type->ReloadBumpmaps();
        }
    }
}

int TerrainBase::GetQuality() const
{
    const GraphicsEngine* graphics = GetEngineGraphics();
    return graphics != nullptr ? graphics->GetTerrainQuality() : 0;
}

TerrainBase::MapVertex TerrainBase::MakeMapVertex(unsigned x, unsigned z) const
{
    // Shared by the full build and by UpdateVertexBuffer, so a partly updated buffer matches a
    // freshly built one.
    return MapVertex{Vec3(float(x), GetHeight(x, z), float(z)), GetFastNormal(x, z)};
}

void TerrainBase::CreateMapGeometry()
{
    // Tested before the old geometry is dropped, so a call without a device or samples leaves it
    // in place.
    RenderDevice* device = GetEngineRenderDevice() != nullptr ? Device() : nullptr;
    if (mNumXSamples == 0 || mNumYSamples == 0 || device == nullptr)
    {
        return;
    }
    DestroyMapGeometry();
    const RenderVertexElement elements[2] = {{0, 0, 2}, {0, 1, 2}};
    mMapDeclaration = device->CreateVertexDeclaration(elements, 2);
    std::vector<MapVertex> vertices(size_t(mNumXSamples) * mNumYSamples);
    for (unsigned z = 0; z < mNumYSamples; ++z)
    {
        for (unsigned x = 0; x < mNumXSamples; ++x)
        {
            vertices[size_t(z) * mNumXSamples + x] = MakeMapVertex(x, z);
        }
    }
    // The vertices are handed over as raw bytes, so padding or an added field would shift them
    // against the declaration.
    static_assert(sizeof(MapVertex) == 24);
    mMapVertices =
        device->CreateVertexBuffer(unsigned(vertices.size() * sizeof(MapVertex)), vertices.data(), 0);
}

void TerrainBase::DestroyMapGeometry()
{
    if (mDevice == nullptr)
    {
        return;
    }
    if (mMapVertices != nullptr)
    {
        mDevice->DestroyVertexBuffer(&mMapVertices);
        mMapVertices = nullptr;
    }
    if (mMapDeclaration != nullptr)
    {
        mDevice->DestroyVertexDeclaration(&mMapDeclaration);
        mMapDeclaration = nullptr;
    }
}

// Rewrites the map vertices affected by changed samples. The new heights must already be stored,
// because the vertices are made from the grid as it stands.
void TerrainBase::UpdateVertexBuffer(const DirtyRectSet& rects)
{
    if (mMapVertices == nullptr || rects.GetNumRects() == 0)
    {
        return;
    }
    // A sample's normal reads its four neighbours, so theirs change with its height: each
    // rectangle grows by one sample, clamped to the grid.
    const auto span = [](int first, int count, unsigned samples, unsigned& begin, unsigned& end)
    {
        // A rectangle starting at 4 with 2 samples gives begin 3 and end 7, which covers samples 3
        // to 6. One beyond the grid collapses to an empty span.
        begin = unsigned(std::clamp(first - 1, 0, int(samples)));
        end = unsigned(std::clamp(first + count + 1, int(begin), int(samples)));
    };
    // Only the rows between the first and last touched are locked: a brush stroke on a large
    // ground moves a few rows, not the whole buffer.
    unsigned firstRow = mNumYSamples;
    unsigned endRow = 0;
    for (int i = 0; i < rects.GetNumRects(); ++i)
    {
        unsigned z0, z1;
        span(rects.GetRect(i).y, rects.GetRect(i).height, mNumYSamples, z0, z1);
        if (z0 < z1)
        {
            firstRow = std::min(firstRow, z0);
            endRow = std::max(endRow, z1);
        }
    }
    if (firstRow >= endRow)
    {
        return;
    }
    const size_t rowBytes = size_t(mNumXSamples) * sizeof(MapVertex);
    // Rows in this range may hold samples that no rectangle covers. They are not rewritten, so the
    // lock has to preserve the old contents.
    auto* rows = static_cast<MapVertex*>(
        mMapVertices->Lock(unsigned(firstRow * rowBytes), unsigned((endRow - firstRow) * rowBytes), 0));
    if (rows == nullptr)
    {
        return;
    }
    for (int i = 0; i < rects.GetNumRects(); ++i)
    {
        const DirtyRect& r = rects.GetRect(i);
        unsigned x0, x1, z0, z1;
        span(r.x, r.width, mNumXSamples, x0, x1);
        span(r.y, r.height, mNumYSamples, z0, z1);
        for (unsigned z = z0; z < z1; ++z)
        {
            for (unsigned x = x0; x < x1; ++x)
            {
                // The locked pointer starts at firstRow and not at row 0, so the row index is
                // taken relative to it.
                rows[size_t(z - firstRow) * mNumXSamples + x] = MakeMapVertex(x, z);
            }
        }
    }
    mMapVertices->Unlock();
}

// Repeats the clutter mesh's faces in one index buffer, once per copy, each copy pointing at its
// own stretch of vertices. The old buffer is dropped first, so a layer whose type has no mesh, or
// a transparent one, ends up with no buffer and zero copies.
void TerrainBase::BuildClutterIndexBuffer(const TerrainType* type, unsigned layer, LayerDeviceData& data)
{
    const GraphicsMesh* mesh = type != nullptr ? type->GetClutterMesh() : nullptr;
    RenderDevice* device = GetEngineRenderDevice() != nullptr ? Device() : nullptr;
    if (device == nullptr)
    {
        return;
    }
    if (data.clutterIndexBuffer != nullptr)
    {
        device->DestroyIndexBuffer(&data.clutterIndexBuffer);
        data.clutterIndexBuffer = nullptr;
    }
    data.clutterCopies = 0;
    if (mesh == nullptr || type->GetTransparentClutter())
    {
        return;
    }
    mesh->EnsureAvailable();
    mem::vector<GraphicsMesh::LocalFace> faces;
    mesh->GetFaces(faces);
    const unsigned meshVertices = unsigned(std::max(mesh->GetNumVertices(), 0));
    if (faces.empty())
    {
        return;
    }
    // Copy n adds n mesh vertex counts to its indices: only the copies whose indices stay
    // within 16 bits are built.
    const unsigned copies = meshVertices == 0
                                ? maxNumGrassPlanes
                                : std::min<unsigned>(maxNumGrassPlanes, 0x10000u / meshVertices);
    // For a mesh of 5000 vertices 65536 / 5000 leaves at most 13 copies, whose highest index is 12
    // * 5000 + 4999 = 64999. Past 65536 vertices not even one copy fits.
    if (copies < maxNumGrassPlanes)
    {
        LogRelease(kLogWarning,
                   "Ground: the clutter mesh of layer %u has %u vertices; %u of its %u copies fit 16-bit "
                   "indices",
                   layer, meshVertices, copies, maxNumGrassPlanes);
    }
    if (copies == 0)
    {
        return;
    }
    std::vector<uint16_t> indices;
    indices.reserve(faces.size() * 3 * copies);
    for (unsigned n = 0; n < copies; ++n)
    {
        for (const GraphicsMesh::LocalFace& face : faces)
        {
            for (uint16_t corner : face.indices)
            {
                indices.push_back(uint16_t(corner + n * meshVertices));
            }
        }
    }
    data.clutterIndexBuffer = device->CreateIndexBuffer(unsigned(indices.size()), 2, indices.data(), 0);
    // The count stays zero if the buffer could not be made, so it does not promise copies that
    // cannot be drawn.
    data.clutterCopies = data.clutterIndexBuffer != nullptr ? copies : 0;
}

const RenderTexture* TerrainBase::GetLayerOpacityTexture(unsigned layer) const
{
    const LayerDeviceData* data = GetLayerDeviceData(layer);
    return data != nullptr ? data->opacityTexture : nullptr;
}

RenderIndexBuffer* TerrainBase::GetClutterIndexBuffer(unsigned layer) const
{
    const LayerDeviceData* data = GetLayerDeviceData(layer);
    return data != nullptr ? data->clutterIndexBuffer : nullptr;
}

unsigned TerrainBase::GetClutterCopies(unsigned layer) const
{
    const LayerDeviceData* data = GetLayerDeviceData(layer);
    return data != nullptr ? data->clutterCopies : 0;
}

void TerrainBase::DestroyLayerDeviceData(LayerDeviceData& data)
{
    if (mDevice != nullptr)
    {
        if (data.opacityTexture != nullptr)
        {
            mDevice->DestroyTexture(&data.opacityTexture);
        }
        if (data.clutterIndexBuffer != nullptr)
        {
            mDevice->DestroyIndexBuffer(&data.clutterIndexBuffer);
        }
    }
    // Resets the record even without a device, so no old pointer or copy count remains in it.
    data = LayerDeviceData();
}

void TerrainBase::AddObjectsToScene(GraphicsScene& scene, const Frustum& frustum,
                                    TerrainRenderInterfaceBase* renderInterface)
{
    if (mRegion == nullptr || mObjectSpace == nullptr)
    {
        return;
    }
    mSceneObjects.clear();
    GetObjectsInFrustum(mSceneObjects, &frustum, 1, nullptr);
    const int frame = gEngine != nullptr ? int(gEngine->GetFrameCount()) : 0;
    for (TerrainObject* object : mSceneObjects)
    {
        // This stamp is what UnloadOldObjects measures age from, so an object in view does not
        // grow old.
        object->SetLastUsedFrame(frame);
        object->AddToScene(scene, this);
    }
    if (renderInterface != nullptr && !mSceneObjects.empty())
    {
        // Runs after the objects have added themselves and receives the same list, which is why
        // the list is cleared last.
        renderInterface->AddToScene(scene, mRegion, mSceneObjects);
    }
    mSceneObjects.clear();
}

void TerrainBase::PreLoad(bool withRenderData)
{
    mSceneObjects.clear();
    GetAllObjects(mSceneObjects);
    for (TerrainObject* object : mSceneObjects)
    {
        // Render data needs load state 2, anything less state 1. An object at state 1 is therefore
        // loaded further just when render data is asked for.
        if (object->GetLoadState() < (withRenderData ? 2 : 1))
        {
            object->PreLoad(withRenderData);
        }
    }
    mSceneObjects.clear();
}

// Returns the shared scratch list, valid until the next call that uses it, and callers clear it
// when done. The search box reaches radius along each axis, so its corners can bring in objects
// farther away than the radius.
const mem::vector<TerrainObject*>& TerrainBase::ObjectsAround(const Vec3& centre, float radius)
{
    mSceneObjects.clear();
    GetObjectsInBox(mSceneObjects, ABBox(centre, Vec3(radius, radius, radius)));
    return mSceneObjects;
}

void TerrainBase::CreateGrassDisturbance(const Vec3& position, const Vec3& direction, float radius,
                                         float strength, bool fallOff)
{
    for (TerrainObject* object : ObjectsAround(position, radius))
    {
        object->AddDisturbance(position, direction, radius, strength, fallOff);
    }
    mSceneObjects.clear();
}

void TerrainBase::CreateGrassDisturbance(float x, float y, float z, float radius, float strength,
                                         bool fallOff)
{
    for (TerrainObject* object : ObjectsAround(Vec3(x, y, z), radius))
    {
        object->AddDisturbance(x, y, z, radius, strength, fallOff);
    }
    mSceneObjects.clear();
}

void TerrainBase::CreateGrassWind(const Vec3& position, const Vec3& direction, float radius, float strength,
                                  bool fallOff)
{
    for (TerrainObject* object : ObjectsAround(position, radius))
    {
        object->AddWind(position, direction, radius, strength, fallOff);
    }
    mSceneObjects.clear();
}

// Hands out a cached pair of buffers whose vertex count and key match, or else creates one. The
// result has no buffers when there is no device or the size is unusable, so callers must check.
GrassObject::GrassGeometry TerrainBase::CreateGrassGeometry(int instances, int verticesPerInstance, int key)
{
    for (auto cached = mGrassCache.begin(); cached != mGrassCache.end(); ++cached)
    {
        if (cached->verticesPerInstance == uint32_t(verticesPerInstance) &&
            cached->facesPerInstance == uint32_t(key))
        {
            // Copied out before the erase destroys the entry. From here the caller owns the
            // buffers, and the cache cannot hand them out twice.
            GrassObject::GrassGeometry geometry = *cached;
            mGrassCache.erase(cached);
            if (geometry.instanceBuffer != nullptr)
            {
                return geometry;
            }
            // The iterator is invalid after the erase, so the search has to end here.
            break;
        }
    }
    GrassObject::GrassGeometry geometry;
    RenderDevice* device = GetEngineRenderDevice() != nullptr ? Device() : nullptr;
    // Negative counts become zero, and the product is taken in 64 bits so that it cannot wrap
    // before the check. At 32 bytes each, up to 134217727 vertices fit the 32-bit buffer size.
    const uint64_t vertices = uint64_t(std::max(instances, 0)) * uint64_t(std::max(verticesPerInstance, 0));
    if (device == nullptr || vertices == 0 || vertices * 32 > 0xFFFFFFFFu)
    {
        return geometry;
    }
    geometry.instanceBuffer = device->CreateDynamicVertexBuffer(unsigned(vertices * 32));
    geometry.offsetBuffer = device->CreateDynamicVertexBuffer(unsigned(vertices * 8));
    geometry.verticesPerInstance = uint32_t(verticesPerInstance);
    geometry.facesPerInstance = uint32_t(key);
    return geometry;
}

// Parks the buffers in the cache for CreateGrassGeometry to reuse instead of freeing them at once.
void TerrainBase::DestroyGrassGeometry(GrassObject::GrassGeometry& geometry)
{
    if (geometry.instanceBuffer == nullptr)
    {
        return;
    }
    // Room is made before adding, and the entry parked longest goes first.
    if (mGrassCache.size() >= kGrassCacheCapacity)
    {
        DestroyGrassBuffers(mGrassCache.front());
        mGrassCache.pop_front();
    }
    mGrassCache.push_back(geometry);
    // The cache owns the buffers now. Emptying the caller's record keeps a second call from
    // parking them again.
    geometry = GrassObject::GrassGeometry();
}

// Frees the buffers but leaves the record's other fields alone, so callers drop the record right
// afterwards.
void TerrainBase::DestroyGrassBuffers(GrassObject::GrassGeometry& geometry)
{
    if (mDevice == nullptr)
    {
        return;
    }
    if (geometry.instanceBuffer != nullptr)
    {
        mDevice->DestroyDynamicVertexBuffer(&geometry.instanceBuffer);
    }
    if (geometry.offsetBuffer != nullptr)
    {
        mDevice->DestroyDynamicVertexBuffer(&geometry.offsetBuffer);
    }
}

void TerrainBase::DestroyGrassCache()
{
    for (GrassObject::GrassGeometry& geometry : mGrassCache)
    {
        DestroyGrassBuffers(geometry);
    }
    mGrassCache.clear();
}

} // namespace GAME
