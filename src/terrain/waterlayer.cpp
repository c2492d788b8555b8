/*
 * Builds, edits, stores and queries a flat sheet of water held as a grid of blocks. Initialize
 * sizes the slots and has to run before blocks can be added; Load calls it and then fills blocks
 * from a record, while the editor brush and the mirror operations add and remove them. A block's
 * coverage bytes are its lasting data, and FillVertices turns them, with the ground heights, into
 * vertices. Each block is owned by its slot but also listed in the element space, so it must leave
 * that space before it is freed. Code that changes the set of blocks refits the reflection plane
 * afterwards.
 */
#include "terrain/waterlayer.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "engine/uncategorisedlog.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "physics/physicsengine2.h"
#include "physics/physicsshape.h"
#include "physics/physicssystem2.h"
#include "terrain/terrainbase.h"
#include "terrain/water.h"
#include "terrain/watertype.h"
#include "world/gridregion.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace GAME
{

namespace
{

// One stored block is a 4-byte slot index followed by its 100 coverage bytes, 104 bytes in all.
// Load divides by this to bound the block count, so it must change together with Save.
constexpr unsigned kLayerBlockEntryBytes = 4 + WaterBlockBase::kVertices;

// The terrain's region wins over the grid's; with neither, or without a region, the offset is zero
// and local coordinates serve as world ones.
IntVec3 GroundOffset(const TerrainBase* terrain, const GridBase* grid)
{
    Region* region = terrain != nullptr ? terrain->GetRegion()
                     : grid != nullptr  ? grid->GetRegion()
                                        : nullptr;
    return region != nullptr ? region->GetOffsetFromWorld() : IntVec3();
}

} // namespace

// Vertices lie one unit apart from the low corner of the bounds, row by row in z, in the same
// order as the coverage bytes. The output must have room for 100 vertices, as all are written
// whatever the coverage.
bool WaterBlockBase::FillVertices(WaterVertex* out, const TerrainBase* terrain, const GridBase* grid) const
{
    const IntVec3 offset = GroundOffset(terrain, grid);
    const Vec3 lo = mBox.GetMin();
    const Vec3 hi = mBox.GetMax();
    bool shows = false;
    for (unsigned j = 0; j < 10; ++j)
    {
        for (unsigned k = 0; k < 10; ++k)
        {
            WaterVertex& v = out[j * 10 + k];
            // Clamping to the high corner folds the vertices past a shortened block's edge onto
            // that edge, so the vertex count stays the same for a block cut off by the layer's
            // extent.
            v.x = std::min(lo.x + float(k), hi.x);
            v.y = height;
            v.z = std::min(lo.z + float(j), hi.z);
            // The world offset is added before the remainder so the pattern follows world position
            // rather than starting anew in each region: offset 512 and x 13 give 525 % 10 = 5.
            v.u = float((offset.x + int(v.x)) % 10);
            v.v = float((offset.z + int(v.z)) % 10);
            v.flowX = 1.0f;
            v.flowZ = 0.0f;
            const float ground = terrain != nullptr ? terrain->GetHeightInterpolated(v.x, v.z) : 0.0f;
            // Ground above the water gives depth 0 rather than a negative number, which could not
            // be converted to unsigned below. Without a terrain the ground counts as height 0.
            const float d = std::clamp(height - ground, 0.0f, 255.0f);
            const uint32_t whole = uint32_t(d);
            // Depth is packed as whole units in the high byte and the fraction in the low byte. A
            // depth of 2.5 gives 2 * 256 + 127 = 639.
            const uint32_t depth = std::min(whole * 256 + uint32_t((d - float(whole)) * 255.0f), 0xFFFFu);
            const uint8_t cover = coverage[j * 10 + k];
            // Depth fills the low 16 bits and coverage the top byte, so full coverage at depth 2.5
            // packs to 0xFF00027F.
            v.color = depth | uint32_t(cover) << 24;
            shows = shows || (cover != 0 && depth != 0);
        }
    }
    return shows;
}

// The vertices are uploaded once, and this class's UpdateGeometry does nothing, so a later change
// of coverage reaches the buffer only through another call here. Without a device the block keeps
// its data and has no buffer.
void WaterBlockStatic::CreateGeometry(const TerrainBase* terrain, const GridBase* grid)
{
    if (mDevice == nullptr)
    {
        return;
    }
    // A block whose index a record repeats is rebuilt: the old buffer goes first.
    DestroyGeometry();
    WaterVertex vertices[kVertices];
    FillVertices(vertices, terrain, grid);
    mBuffer = mDevice->CreateVertexBuffer(kBytes, vertices, 0);
    if (mBuffer == nullptr)
    {
        LogUncategorised(kLogError, "Failed to create vertex buffer for water block.");
    }
}

void WaterBlockStatic::DestroyGeometry()
{
    if (mDevice != nullptr && mBuffer != nullptr)
    {
        mDevice->DestroyVertexBuffer(&mBuffer);
    }
    mBuffer = nullptr;
}

void WaterBlockStatic::Render(RenderDevice& device, unsigned)
{
    if (mBuffer == nullptr)
    {
        return;
    }
    device.SetStreamSource(0, mBuffer, 0, sizeof(WaterVertex));
    device.Draw(kRenderTriangleStrip, 0, int(kVertices), 178, 0, 0);
}

// Allocates the buffer and fills it through UpdateGeometry, so later repaints can reuse the same
// buffer.
void WaterBlockDynamic::CreateGeometry(const TerrainBase* terrain, const GridBase* grid)
{
    if (mDevice == nullptr)
    {
        return;
    }
    DestroyGeometry();
    mBuffer = mDevice->CreateDynamicVertexBuffer(kBytes);
    if (mBuffer == nullptr)
    {
        LogUncategorised(kLogError, "Failed to create vertex buffer for water block.");
        return;
    }
    UpdateGeometry(terrain, grid);
}

// Locks the full 100 vertices because FillVertices rewrites every one. The result drives the
// editor brush, which removes a block on false.
bool WaterBlockDynamic::UpdateGeometry(const TerrainBase* terrain, const GridBase* grid)
{
    if (mBuffer == nullptr)
    {
        return false;
    }
    auto* vertices = static_cast<WaterVertex*>(mBuffer->Lock(kBytes));
    if (vertices == nullptr)
    {
        mBuffer->Unlock();
        return false;
    }
    const bool shows = FillVertices(vertices, terrain, grid);
    mBuffer->Unlock();
    return shows;
}

void WaterBlockDynamic::DestroyGeometry()
{
    if (mDevice != nullptr && mBuffer != nullptr)
    {
        mDevice->DestroyDynamicVertexBuffer(&mBuffer);
    }
    mBuffer = nullptr;
}

void WaterBlockDynamic::Render(RenderDevice& device, unsigned)
{
    if (mBuffer == nullptr)
    {
        return;
    }
    mBuffer->Bind(0, sizeof(WaterVertex));
    device.Draw(kRenderTriangleStrip, 0, int(kVertices), 178, 0, 0);
}

WaterLayer::WaterLayer(unsigned index, unsigned numBlocksX, unsigned numBlocksY, float blockSize,
                       WaterElementSpace& space, RenderDevice* device, Water* water)
    : WaterObject(index, space, device, water), mNumBlocksX(numBlocksX), mNumBlocksY(numBlocksY),
      mBlockSize(blockSize)
{
}

// The simulation was handed a pointer to this layer, so it is left first. The blocks go next,
// while the element space and the reflection plane they point to are still there; the base
// destructor then releases the water type.
WaterLayer::~WaterLayer()
{
    DestroyPhysics();
    DestroyBlocks();
}

// A second call while an entry is held does nothing. The engine is remembered so that
// DestroyPhysics removes the entry from the same one.
void WaterLayer::CreatePhysics(PhysicsEngine2& physics)
{
    if (mPhysicsObject == nullptr)
    {
        mPhysics = &physics;
        mPhysicsObject = physics.AddToSimulation(this, false);
    }
}

// Clearing the entry makes a repeated call harmless and lets CreatePhysics join again.
void WaterLayer::DestroyPhysics()
{
    if (mPhysics != nullptr && mPhysicsObject != nullptr)
    {
        mPhysics->RemoveFromSimulation(mPhysicsObject);
    }
    mPhysicsObject = nullptr;
}

// Describes one body for the blocks present at the time of the call. The region's world offset
// goes into the body's origin, so each shape can keep the block's own region-local centre.
bool WaterLayer::PhysicsSetup(PhysicsSystem2* system)
{
    if (system == nullptr || mBlocks.empty())
    {
        return false;
    }
    const IntVec3 offset = GetRegion() != nullptr ? GetRegion()->GetOffsetFromWorld() : IntVec3();
    PhysicsBodyDescription desc(mNumBlocks);
    desc.motionType = 0;
    desc.gravity = false;
    desc.coords = Coords::Identity();
    desc.coords.origin = Vec3(float(offset.x), float(offset.y), float(offset.z));
    desc.flags = 1; // touched, never pushed
    for (const std::unique_ptr<WaterBlockBase>& block : mBlocks)
    {
        if (block != nullptr)
        {
            PhysicsShapeDescription shape;
            shape.kind = kPhysicsShapeBox2D;
            shape.coords = Coords::Identity();
            shape.coords.origin = block->GetBoundingBox().center;
            const Vec3& half = block->GetBoundingBox().halfExtents;
            // The bounding box is one unit thick either way in y; the shape drops that and lies
            // exactly at the water height.
            shape.extents = Vec3(half.x, 0.0f, half.z);
            desc.shapes.push_back(shape);
        }
    }
    // The body belongs to the physics system.
    system->CreateRigidBody(Name::noName, desc);
    return false;
}

const TerrainBase* WaterLayer::Terrain() const
{
    return mWater != nullptr ? mWater->GetTerrain() : nullptr;
}

const GridBase* WaterLayer::Grid() const
{
    return mWater != nullptr ? mWater->GetGrid() : nullptr;
}

// Existing blocks are thrown away and the slots resized to the grid given at construction. Height
// and size are set before any block is added, because AddBlock and CalculateBlockBounds copy from
// them. An unknown type only changes the result: the empty grid is ready either way.
bool WaterLayer::Initialize(const char* typeName, float height, const Vec2& size)
{
    DestroyBlocks();
    mBlocks.clear();
    mBlocks.resize(size_t(mNumBlocksX) * mNumBlocksY);
    mHeight = height;
    mSize = size;
    UpdateReflectionPlane();
    const std::string name = typeName != nullptr ? typeName : "";
    if (TakeWaterType(name))
    {
        return true;
    }
    LogUncategorised(kLogError, "Failed to load water type '%s' for water layer.", name.c_str());
    return false;
}

// The header is read in the order Save writes it and checked as a whole before Initialize, so a
// rejected header leaves the layer's present blocks as they were. An unknown type does not stop
// the blocks from being read; it only makes the result false.
bool WaterLayer::Load(BinaryReader& reader, unsigned)
{
    std::string name;
    const bool named = reader.ReadString(name);
    const float height = reader.ReadFloat();
    Vec2 size;
    size.x = reader.ReadFloat();
    size.y = reader.ReadFloat();
    const uint32_t count = reader.ReadUInt32();
    // A height or extent that is not a number would put blocks nowhere in the element space, and
    // a negative extent would end every block before it starts.
    const bool finite = std::isfinite(height) && std::isfinite(size.x) && std::isfinite(size.y) &&
                        size.x >= 0.0f && size.y >= 0.0f;
    // Dividing the remaining bytes avoids the overflow that multiplying an untested count could
    // cause. With 208 bytes left, a count of 2 passes and 3 is refused.
    if (!named || !finite || reader.HasFailed() || count > reader.GetRemaining() / kLayerBlockEntryBytes)
    {
        LogRelease(
            kLogError,
            "Water layer record is cut short, holds an unreadable type name or more blocks than bytes");
        return false;
    }
    const bool typed = Initialize(name.c_str(), height, size);
    const size_t places = mBlocks.size();
    mNumBlocksLeftOut = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t index = reader.ReadUInt32();
        // A block outside the grid, or given again (the later replaces the earlier's coverage),
        // is one the layer does not hold as stored.
        if (index >= places || mBlocks[index] != nullptr)
        {
            ++mNumBlocksLeftOut;
        }
        if (index >= places)
        {
            // The coverage still has to be passed over, or the next index would be read from the
            // middle of it.
            reader.Skip(WaterBlockBase::kVertices);
            continue;
        }
        // Slots are numbered row by row: with 16 columns, index 35 is column 3, row 2. The index
        // is below the slot count here, so the column count cannot be zero and AddBlock returns a
        // block, the existing one for a repeated index.
        WaterBlockBase* block = AddBlock(index % mNumBlocksX, index / mNumBlocksX);
        reader.ReadBytes(block->coverage, WaterBlockBase::kVertices);
        // Coverage must be read before this, since a static block takes its vertices from it only
        // now.
        block->CreateGeometry(Terrain(), Grid());
    }
    // Initialize fitted the plane while the grid was empty, so its bounds are refitted to the
    // loaded blocks.
    UpdateReflectionPlane();
    return typed;
}

void WaterLayer::Save(BinaryWriter& writer) const
{
    writer.WriteString(mType != nullptr ? mType->TypeName() : std::string());
    writer.WriteFloat(mHeight);
    writer.WriteFloat(mSize.x);
    writer.WriteFloat(mSize.y);
    // The count goes ahead of the entries, so it has to equal the number of filled slots.
    // AddBlock, RemoveBlock and DestroyBlocks keep the two in step.
    writer.WriteUInt32(mNumBlocks);
    for (size_t i = 0; i < mBlocks.size(); ++i)
    {
        if (mBlocks[i] != nullptr)
        {
            writer.WriteUInt32(uint32_t(i));
            writer.WriteBytes(mBlocks[i]->coverage, int(WaterBlockBase::kVertices));
        }
    }
}

WaterBlockBase* WaterLayer::GetBlock(unsigned column, unsigned row) const
{
    // The grid counts are known from construction but the slots exist only after Initialize, hence
    // the test for an empty vector.
    if (column >= mNumBlocksX || row >= mNumBlocksY || mBlocks.empty())
    {
        return nullptr;
    }
    return mBlocks[column + size_t(row) * mNumBlocksX].get();
}

// Returns the block already in the slot, or makes one with no coverage. The caller must create the
// geometry; null means the place is outside the grid or there are no slots yet.
WaterBlockBase* WaterLayer::AddBlock(unsigned column, unsigned row)
{
    if (column >= mNumBlocksX || row >= mNumBlocksY || mBlocks.empty())
    {
        return nullptr;
    }
    std::unique_ptr<WaterBlockBase>& place = mBlocks[column + size_t(row) * mNumBlocksX];
    if (place != nullptr)
    {
        return place.get();
    }
    // The editor repaints blocks and needs a rewritable buffer; elsewhere the kind that is filled
    // once is enough.
    if (IsEngineInEditorMode())
    {
        place = std::make_unique<WaterBlockDynamic>(mDevice);
    }
    else
    {
        place = std::make_unique<WaterBlockStatic>(mDevice);
    }
    place->height = mHeight;
    place->SetCreationFrame(gEngine != nullptr ? gEngine->GetFrameCount() : 0);
    place->SetWaterType(mType);
    // Blocks keep a pointer to the layer's one plane, so UpdateReflectionPlane reaches them all by
    // changing it in place.
    place->SetReflectionSource(&mReflectionPlane);
    ++mNumBlocks;
    // Looks the block up through GetBlock, so the slot must already be filled, and runs before
    // Insert so the block enters the space with its real bounds.
    CalculateBlockBounds(column, row);
    mSpace->Insert(mSpace->GetRoot(), place.get());
    return place.get();
}

void WaterLayer::RemoveBlock(unsigned column, unsigned row)
{
    if (GetBlock(column, row) == nullptr)
    {
        return;
    }
    std::unique_ptr<WaterBlockBase>& place = mBlocks[column + size_t(row) * mNumBlocksX];
    // Taking the block out of the space first keeps the space from holding a pointer to freed
    // memory.
    mSpace->Remove(nullptr, place.get());
    place.reset();
    mNumBlocks = mNumBlocks > 0 ? mNumBlocks - 1 : 0;
}

// The far edges are cut at the layer's size. With blocks of 9 and a width of 20, column 2 runs
// from 18 to 20, giving centre 19 and half extent 1.
void WaterLayer::CalculateBlockBounds(unsigned column, unsigned row)
{
    WaterBlockBase* block = GetBlock(column, row);
    if (block == nullptr)
    {
        return;
    }
    const float minX = float(column) * mBlockSize;
    const float minZ = float(row) * mBlockSize;
    const float maxX = std::min(minX + mBlockSize, mSize.x);
    const float maxZ = std::min(minZ + mBlockSize, mSize.y);
    block->height = mHeight;
    block->SetBoundingBox(ABBox(Vec3((minX + maxX) * 0.5f, mHeight, (minZ + maxZ) * 0.5f),
                                Vec3((maxX - minX) * 0.5f, 1.0f, (maxZ - minZ) * 0.5f)));
}

// Empties the slots but keeps their number, so AddBlock can fill them again without Initialize.
void WaterLayer::DestroyBlocks()
{
    for (std::unique_ptr<WaterBlockBase>& block : mBlocks)
    {
        if (block != nullptr)
        {
            mSpace->Remove(nullptr, block.get());
            block.reset();
        }
    }
    mNumBlocks = 0;
}

// True as soon as one of the block's 100 vertices has ground at or below the water height. Ground
// exactly level counts here, although FillVertices then finds no depth to show.
bool WaterLayer::TestBlockArea(unsigned column, unsigned row) const
{
    const TerrainBase* terrain = Terrain();
    for (unsigned j = 0; j < 10; ++j)
    {
        for (unsigned k = 0; k < 10; ++k)
        {
            const float x = float(column) * mBlockSize + float(k);
            const float z = float(row) * mBlockSize + float(j);
            const float ground = terrain != nullptr ? terrain->GetHeightInterpolated(x, z) : 0.0f;
            if (!(mHeight < ground))
            {
                return true;
            }
        }
    }
    return false;
}

// Visits the blocks under the brush's bounding square, then tests each vertex against the circle.
// A zero-sized grid is refused first because the highest block number is the count minus one,
// which would wrap around.
void WaterLayer::EditorUpdateArea(const Vec3& centre, float radius, bool add)
{
    if (!IsEngineInEditorMode() || mNumBlocksX == 0 || mNumBlocksY == 0)
    {
        return;
    }
    // Full block numbers: grids wider than 256 blocks paint where the brush is.
    auto range = [this](float from, float to, unsigned count, unsigned& first, unsigned& last)
    {
        const float top = float(count - 1);
        // Clamping before the conversion keeps it in range even when the brush lies partly off the
        // grid. With blocks of 9, a brush at 20 with radius 5 spans 15 to 25 and so blocks 1 to 2.
        first = unsigned(std::clamp(from / mBlockSize, 0.0f, top));
        last = unsigned(std::clamp(to / mBlockSize, 0.0f, top));
    };
    unsigned c0, c1, r0, r1;
    range(centre.x - radius, centre.x + radius, mNumBlocksX, c0, c1);
    range(centre.z - radius, centre.z + radius, mNumBlocksY, r0, r1);
    const float r2 = radius * radius;
    for (unsigned row = r0; row <= r1; ++row)
    {
        for (unsigned column = c0; column <= c1; ++column)
        {
            WaterBlockBase* block = GetBlock(column, row);
            // Where the whole block lies under the ground, adding acts like erasing: no block is
            // made, and an existing one loses its coverage inside the circle.
            const bool paint = add && TestBlockArea(column, row);
            if (paint && block == nullptr)
            {
                block = AddBlock(column, row);
                block->CreateGeometry(Terrain(), Grid());
            }
            if (block == nullptr)
            {
                continue;
            }
            const float minX = float(column) * mBlockSize;
            const float minZ = float(row) * mBlockSize;
            for (unsigned j = 0; j < 10; ++j)
            {
                for (unsigned k = 0; k < 10; ++k)
                {
                    const float dx = minX + float(k) - centre.x;
                    const float dz = minZ + float(j) - centre.z;
                    // Vertices exactly on the circle are left alone. Neighbouring blocks each hold
                    // their shared edge, and as both test the same positions the brush treats the
                    // two copies alike.
                    if (r2 > dx * dx + dz * dz)
                    {
                        block->coverage[j * 10 + k] = paint ? 255 : 0;
                    }
                }
            }
            // This also drops a block just added whose vertices all fell outside the circle, or
            // one whose last visible water was erased.
            if (!block->UpdateGeometry(Terrain(), Grid()))
            {
                RemoveBlock(column, row);
            }
        }
    }
    UpdateReflectionPlane();
}

void WaterLayer::Cleanup()
{
    // Decided from the coverage and depth rather than the block kind, so static blocks that show
    // water survive a save outside the editor.
    WaterVertex vertices[WaterBlockBase::kVertices];
    for (unsigned row = 0; row < mNumBlocksY; ++row)
    {
        for (unsigned column = 0; column < mNumBlocksX; ++column)
        {
            WaterBlockBase* block = GetBlock(column, row);
            if (block != nullptr && !block->FillVertices(vertices, Terrain(), Grid()))
            {
                RemoveBlock(column, row);
            }
        }
    }
}

// The type pointer is handed out again because each block was given its own at creation. The
// result of the rewrite is ignored, so no block is removed here.
void WaterLayer::Update()
{
    for (std::unique_ptr<WaterBlockBase>& block : mBlocks)
    {
        if (block != nullptr)
        {
            block->SetWaterType(mType);
            block->UpdateGeometry(Terrain(), Grid());
        }
    }
}

// Only the buffers go; coverage and slots stay, so ConstructBlockGeometry can build everything
// again.
void WaterLayer::DestroyBlockGeometry()
{
    for (std::unique_ptr<WaterBlockBase>& block : mBlocks)
    {
        if (block != nullptr)
        {
            block->DestroyGeometry();
        }
    }
}

void WaterLayer::ConstructBlockGeometry()
{
    for (unsigned row = 0; row < mNumBlocksY; ++row)
    {
        for (unsigned column = 0; column < mNumBlocksX; ++column)
        {
            if (WaterBlockBase* block = GetBlock(column, row))
            {
                CalculateBlockBounds(column, row);
                block->CreateGeometry(Terrain(), Grid());
            }
        }
    }
}

// Fits the bounds around the existing blocks, using whole block edges rather than the layer's
// size. With blocks of 9 in columns 1 and 3 only, x runs from 9 to 36: centre 22.5, half extent
// 13.5.
void WaterLayer::UpdateReflectionPlane()
{
    float minX = float(mNumBlocksX) * mBlockSize;
    float minZ = float(mNumBlocksY) * mBlockSize;
    float maxX = 0.0f;
    float maxZ = 0.0f;
    for (unsigned row = 0; row < mNumBlocksY; ++row)
    {
        for (unsigned column = 0; column < mNumBlocksX; ++column)
        {
            if (GetBlock(column, row) != nullptr)
            {
                minX = std::min(minX, float(column) * mBlockSize);
                maxX = std::max(maxX, float(column + 1) * mBlockSize);
                minZ = std::min(minZ, float(row) * mBlockSize);
                maxZ = std::max(maxZ, float(row + 1) * mBlockSize);
            }
        }
    }
    // The upward normal with minus the height describes the points where y equals the water
    // height.
    mReflectionPlane.plane = Plane(Vec3(0.0f, 1.0f, 0.0f), -mHeight);
    mReflectionPlane.bounds = ABBox(Vec3((minX + maxX) * 0.5f, mHeight, (minZ + maxZ) * 0.5f),
                                    Vec3((maxX - minX) * 0.5f, 0.0f, (maxZ - minZ) * 0.5f));
}

// Solves for the point where the ray reaches the water height: from y 10 with direction y -0.5 and
// water at 4, t is 12. The result is a true distance only for a direction of unit length. A level
// ray is turned away first, as it would divide by zero.
float WaterLayer::RayIntersection(const Ray& ray, float maxDistance) const
{
    if (ray.direction.y == 0.0f)
    {
        return kInfinity;
    }
    const float t = (mHeight - ray.origin.y) / ray.direction.y;
    // The negated comparison also rejects a t that is not a number, and a hit exactly at the limit
    // counts as a miss.
    if (t < 0.0f || !(t < maxDistance) || !IsPointInLayer(ray.origin + ray.direction * t))
    {
        return kInfinity;
    }
    return t;
}

// Takes a point in the layer's own coordinates and ignores its y. The upper edges are excluded so
// that the block numbers below stay inside the grid.
bool WaterLayer::IsPointInLayer(const Vec3& p) const
{
    if (!(p.x >= 0.0f && p.x < float(mNumBlocksX) * mBlockSize && p.z >= 0.0f &&
          p.z < float(mNumBlocksY) * mBlockSize))
    {
        return false;
    }
    const float fx = p.x / mBlockSize;
    const float fz = p.z / mBlockSize;
    const WaterBlockBase* block = GetBlock(unsigned(fx), unsigned(fz));
    if (block == nullptr)
    {
        return false;
    }
    // The fraction within the block picks one of ten coverage bytes per axis. With blocks of 9, x
    // 13.5 is 1.5 blocks, so column 1, byte 5. The limit of 9 catches a fraction that rounds up to
    // a full 10.
    const unsigned k = std::min(unsigned(10.0f * (fx - std::trunc(fx))), 9u);
    const unsigned j = std::min(unsigned(10.0f * (fz - std::trunc(fz))), 9u);
    return block->coverage[j * 10 + k] != 0;
}

// Without a type the argument is left untouched, so the caller should set it beforehand. The
// direction is in degrees from +x towards +z: 90 at speed 2 gives about (0, 0, 2).
void WaterLayer::CalcSurfaceVelocity(Vec3& velocity) const
{
    if (mType == nullptr)
    {
        return;
    }
    const float a = mType->Direction() * 0.017453292f;
    velocity = Vec3(mType->ScrollSpeed() * std::cos(a), 0.0f, mType->ScrollSpeed() * std::sin(a));
}

unsigned WaterLayer::MapExtent(float size, unsigned blocks) const
{
    // No block reaches past the grid, so neither does the map, whatever size a record gave.
    return unsigned(std::clamp(size, 0.0f, float(blocks) * mBlockSize));
}

// Blocks advance by 9 map cells but hold 10 vertices, so neighbours overlap by one: x 9 is vertex
// 9 of column 0 and vertex 0 of column 1. Where both exist the later block's byte stays; a missing
// block writes nothing and so cannot wipe its neighbour's edge.
std::vector<uint8_t> WaterLayer::SaveToMap() const
{
    const unsigned w = MapExtent(mSize.x, mNumBlocksX);
    const unsigned h = MapExtent(mSize.y, mNumBlocksY);
    std::vector<uint8_t> map(size_t(w) * h, 0);
    for (unsigned row = 0; row < mNumBlocksY; ++row)
    {
        for (unsigned column = 0; column < mNumBlocksX; ++column)
        {
            const WaterBlockBase* block = GetBlock(column, row);
            for (unsigned z = 9 * row; block != nullptr && z < std::min(9 * row + 10, h); ++z)
            {
                for (unsigned x = 9 * column; x < std::min(9 * column + 10, w); ++x)
                {
                    map[size_t(z) * w + x] = block->coverage[(z - 9 * row) * 10 + (x - 9 * column)];
                }
            }
        }
    }
    return map;
}

// Rebuilds the blocks from a map laid out as SaveToMap does for the current size and grid. The old
// blocks go first, so a map that is too small leaves the layer empty. The caller refits the
// reflection plane.
void WaterLayer::ConstructFromMap(const std::vector<uint8_t>& map)
{
    DestroyBlocks();
    const unsigned w = MapExtent(mSize.x, mNumBlocksX);
    const unsigned h = MapExtent(mSize.y, mNumBlocksY);
    if (map.size() < size_t(w) * h)
    {
        return;
    }
    for (unsigned row = 0; row < mNumBlocksY; ++row)
    {
        for (unsigned column = 0; column < mNumBlocksX; ++column)
        {
            WaterBlockBase* block = nullptr;
            for (unsigned z = 9 * row; z < std::min(9 * row + 10, h); ++z)
            {
                for (unsigned x = 9 * column; x < std::min(9 * column + 10, w); ++x)
                {
                    const uint8_t value = map[size_t(z) * w + x];
                    if (value == 0)
                    {
                        continue;
                    }
                    // A block is made at its first covered cell, so empty areas get none. A
                    // covered cell on a shared edge makes and fills the blocks on both sides.
                    if (block == nullptr)
                    {
                        block = AddBlock(column, row);
                        block->CreateGeometry(Terrain(), Grid());
                    }
                    block->coverage[(z - 9 * row) * 10 + (x - 9 * column)] = value;
                }
            }
            if (block != nullptr)
            {
                block->UpdateGeometry(Terrain(), Grid());
            }
        }
    }
}

// Flips the coverage about the middle of the layer's own extent, since the centre passed in is not
// used. The zero width test comes before the division in the loop condition.
void WaterLayer::MirrorX(float)
{
    std::vector<uint8_t> map = SaveToMap();
    const unsigned w = MapExtent(mSize.x, mNumBlocksX);
    for (size_t row = 0; w > 0 && row < map.size() / w; ++row)
    {
        std::reverse(map.begin() + ptrdiff_t(row * w), map.begin() + ptrdiff_t(row * w + w));
    }
    ConstructFromMap(map);
    UpdateReflectionPlane();
}

void WaterLayer::MirrorZ(float)
{
    std::vector<uint8_t> map = SaveToMap();
    const unsigned w = MapExtent(mSize.x, mNumBlocksX);
    const size_t h = w > 0 ? map.size() / w : 0;
    // Swapping only the first half with its opposite rows flips the map once; going through all
    // rows would swap them back. With 5 rows, 0 trades with 4, 1 with 3, and 2 stays.
    for (size_t z = 0; z < h / 2; ++z)
    {
        std::swap_ranges(map.begin() + ptrdiff_t(z * w), map.begin() + ptrdiff_t(z * w + w),
                         map.begin() + ptrdiff_t((h - 1 - z) * w));
    }
    ConstructFromMap(map);
    UpdateReflectionPlane();
}

// Swaps the x and z axes, so the grid counts and the size are exchanged along with the coverage.
void WaterLayer::MirrorXZ()
{
    const std::vector<uint8_t> map = SaveToMap();
    const unsigned w = MapExtent(mSize.x, mNumBlocksX);
    const unsigned h = MapExtent(mSize.y, mNumBlocksY);
    std::vector<uint8_t> turned(map.size());
    for (unsigned z = 0; z < h; ++z)
    {
        for (unsigned x = 0; x < w; ++x)
        {
            // The turned map's rows are h long. With w 3 and h 2, the cell at x 2, z 0 moves from
            // index 2 to index 4.
            turned[size_t(x) * h + z] = map[size_t(z) * w + x];
        }
    }
    // The blocks must leave the element space before the slots are cleared, and counts, size and
    // slots must all be exchanged before ConstructFromMap, which works out the map's width from
    // them.
    DestroyBlocks();
    std::swap(mNumBlocksX, mNumBlocksY);
    mSize = Vec2(mSize.y, mSize.x);
    mBlocks.clear();
    mBlocks.resize(size_t(mNumBlocksX) * mNumBlocksY);
    ConstructFromMap(turned);
    UpdateReflectionPlane();
}

} // namespace GAME
