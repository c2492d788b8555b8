/*
 * Grows the grass and clutter of one terrain block or patch, layer by layer, and makes it sway.
 * CreateGrass gets the buffers and an offset field, then plants instances on a grid and notes for
 * each vertex the field cell it follows. AddWind and AddDisturbance push the cells near a point,
 * mark them dirty and restart a timer; UpdateOffsetField copies the displacements into the offset
 * buffers and steps the springs until the timer runs out. Blocks and layers are matched by index,
 * so later calls need the layers, position and size used at creation. Grass must be destroyed
 * before it can be created again.
 */
#include "terrain/grassobject.h"

#include "engine/math/mathconstants.h"
#include "mesh/graphicsmesh.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "terrain/terrainbase.h"
#include "terrain/terrainpatch.h"
#include "terrain/terraintype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace GAME
{

namespace
{

constexpr float kWindVelocityLimit = 0.3f;
constexpr float kDisturbanceVelocityLimit = 2.0f;
constexpr float kDisplacementLimit = 0.5f;
constexpr float kSpringStiffness = 50.0f;
constexpr float kWindDamping = 0.91f;
constexpr float kDisturbanceDamping = 0.95f;
constexpr float kWindHoldSeconds = 0.1f;
// In seconds. A longer step would overshoot: at 0.2 a displacement of 0.5 gains a velocity of
// about -5 and would be thrown a whole unit back.
constexpr float kLongestStep = 0.05f;
// Scales a 32-bit hash to the range 0 to 1.
constexpr float kTwoTo32 = 4294967296.0f;

// Seeds are taken in single precision and truncated toward zero.
int Seed(float gx, float a, float gz, float b)
{
    return int(gx * a + gz * b);
}

float Clamp(float value, float limit)
{
    return std::clamp(value, -limit, limit);
}

// The offset-field column or row at a position in cells, which may lie anywhere: held to one
// cell past either end of the `cells` before it is converted, as int cannot hold every float.
int CellAt(float position, int cells)
{
    return int(std::clamp(position, -1.0f, float(cells)));
}

// One damped spring step of a displacement pair; the displacement uses the new velocity.
void StepSpring(float* displacement, float* velocity, float t, float damping)
{
    for (int axis = 0; axis < 2; ++axis)
    {
        // The damping factor applies once a step, whatever the step's length. From displacement
        // 0.1 at rest, with t 0.02 and damping 0.95, the velocity becomes (0 - 50 * 0.1 * 0.02) *
        // 0.95 = -0.095 and the displacement 0.0981.
        velocity[axis] = (velocity[axis] - kSpringStiffness * displacement[axis] * t) * damping;
        displacement[axis] = Clamp(displacement[axis] + velocity[axis] * t, kDisplacementLimit);
    }
}

struct InstanceShape
{
    // The defaults describe a plain blade: a quad of four corners, drawn as two triangles.
    uint32_t vertices = 4;
    uint32_t faces = 2;
};

InstanceShape ShapeOf(const TerrainType& type)
{
    InstanceShape shape;
    if (const GraphicsMesh* mesh = type.GetClutterMesh())
    {
        mesh->EnsureAvailable();
        mem::vector<GraphicsMesh::LocalFace> faces;
        mesh->GetFaces(faces);
        // A mesh without vertices gives zero here, and CreateGrassBuffers then leaves its layer
        // empty.
        shape.vertices = uint32_t(std::max(mesh->GetNumVertices(), 0));
        shape.faces = type.GetTransparentClutter() ? uint32_t(faces.size()) : 0;
    }
    return shape;
}

// Copies byte by byte because a vertex's raw bytes need not be aligned for floats.
Vec3 ReadGrassVec3(const uint8_t* bytes)
{
    Vec3 v;
    std::memcpy(&v.x, bytes, 4);
    std::memcpy(&v.y, bytes + 4, 4);
    std::memcpy(&v.z, bytes + 8, 4);
    return v;
}

} // namespace

GrassObject::GrassObject() = default;

GrassObject::~GrassObject() = default;

GrassObject::GrassObject(GrassObject&& other) noexcept
{
    TakeGrass(other);
}

GrassObject& GrassObject::operator=(GrassObject&& other) noexcept
{
    if (this != &other)
    {
        // The grass held so far goes first, since TakeGrass overwrites the pointers without
        // freeing anything. The class name in the call keeps a derived class's version from
        // running.
        GrassObject::DestroyGrass();
        TakeGrass(other);
    }
    return *this;
}

// Moves the buffers, cells and movement state over and leaves the other object empty and not
// ready, so that two objects do not hold the same arrays and the other can grow grass anew.
void GrassObject::TakeGrass(GrassObject& other)
{
    mOffsetField = std::exchange(other.mOffsetField, nullptr);
    mNumOffsetCells = std::exchange(other.mNumOffsetCells, 0);
    mBlocks = std::move(other.mBlocks);
    // A moved-from vector need not be empty, and leftover blocks would still point at the arrays
    // taken here.
    other.mBlocks.clear();
    mPlacement = std::move(other.mPlacement);
    other.mPlacement.clear();
    mDirty = std::exchange(other.mDirty, DirtyRect());
    mState = std::exchange(other.mState, kGrassNotReady);
    mMovementTimer = std::exchange(other.mMovementTimer, 0);
}

// Mixes the bits of a key so that neighbouring grid points get unrelated values. It relies on
// unsigned wraparound and has no state: equal keys give equal hashes, which is what makes the
// planting repeatable.
uint32_t GrassObject::Hash(uint32_t key)
{
    key += ~(key << 15);
    key ^= key >> 10;
    key += key << 3;
    key ^= key >> 6;
    key += ~(key << 11);
    key ^= key >> 16;
    return key;
}

// Ends the movement: with the rectangle back at its default, UpdateOffsetField returns at once
// until the next push. The cells themselves keep their values.
void GrassObject::CleanOffsetField()
{
    mDirty = DirtyRect();
    mMovementTimer = 0;
}

// Does nothing while grass exists. The state is set as soon as a terrain is given, even if no
// layer gets a buffer, so another attempt needs a DestroyGrass first.
void GrassObject::CreateGrass(TerrainBase* terrain, const mem::vector<unsigned>& layers, int bx, int bz,
                              int w, int h, TerrainPatch* patch)
{
    if (mState != kGrassNotReady)
    {
        return;
    }
    // A creation that stopped early (no terrain) leaves its empty blocks behind.
    ReleaseBlocks();
    // One block a layer, including layers that grow nothing, so that the index of a block is also
    // the index of its layer.
    mBlocks.resize(layers.size());
    CreateGrassBuffers(terrain, layers, bx, bz, w, h, patch);
}

void GrassObject::CreateGrassBuffers(TerrainBase* terrain, const mem::vector<unsigned>& layers, int bx,
                                     int bz, int w, int h, TerrainPatch* patch)
{
    CleanOffsetField();
    if (terrain == nullptr)
    {
        return;
    }
    mState = terrain->GetQuality();
    const float s = Spacing(mState);
    // The number of grid cells at this spacing: a 9 by 9 block at a spacing of 0.5 has 18 * 18 =
    // 324.
    const float cells = (float(w) * (1.0f / s)) * (float(h) * (1.0f / s));
    bool anyBuffers = false;
    for (size_t i = 0; i < mBlocks.size() && i < layers.size(); ++i)
    {
        const TerrainType* type = terrain->GetLayerTerrainType(layers[i]);
        if (type == nullptr || type->GetBladeTexture() == nullptr)
        {
            continue;
        }
        const InstanceShape shape = ShapeOf(*type);
        const bool clutter = type->GetClutterMesh() != nullptr;
        // At quality 0 short blades and clutter meshes are left out altogether.
        if (mState == 0 && (type->GetBladeHeight() < kGrassLowQualityMinHeight || clutter))
        {
            continue;
        }
        if (shape.vertices == 0)
        {
            continue;
        }
        // A terrain block borrows pooled buffers from its terrain; a patch grows on its own
        // grid, as densely as its size allows, into two buffers of its own.
        const uint32_t capacity =
            patch != nullptr ? uint32_t(std::clamp(cells, 0.0f, float(TerrainPatch::maxNumGrassPlanes)))
                             : TerrainBase::maxNumGrassPlanes;
        GrassBlock& block = mBlocks[i];
        block.count = 0;
        block.geometry = patch != nullptr ? CreatePatchGeometry(capacity, shape.vertices, shape.faces)
                                          : terrain->CreateGrassGeometry(int(capacity), int(shape.vertices),
                                                                         int(shape.faces));
        // Both buffers are needed. If only one was made it is given back the way it was obtained,
        // and the emptied geometry marks the block as one to pass over later.
        if (block.geometry.instanceBuffer == nullptr || block.geometry.offsetBuffer == nullptr)
        {
            if (patch != nullptr)
            {
                DestroyBuffers(block.geometry);
            }
            else
            {
                terrain->DestroyGrassGeometry(block.geometry);
            }
            block.geometry = GrassGeometry();
            continue;
        }
        block.capacity = capacity;
        // One entry a vertex rather than an instance, so UpdateOffsetField can walk it in step
        // with the offset buffer.
        block.cellIndices = new int[size_t(capacity) * shape.vertices];
        anyBuffers = true;
    }
    if (anyBuffers)
    {
        mNumOffsetCells = uint32_t(std::max(cells, 0.0f));
        // The parentheses value-initialise the cells, so the grass starts undisturbed. All layers
        // share this one field.
        mOffsetField = new OffsetCell[mNumOffsetCells]();
        SetupGrassGeometry(terrain, layers, bx, bz, w, h, patch);
    }
}

GrassObject::GrassGeometry GrassObject::CreatePatchGeometry(uint32_t capacity, uint32_t verticesPerInstance,
                                                            uint32_t facesPerInstance)
{
    GrassGeometry geometry;
    RenderDevice* device = GetEngineRenderDevice();
    // Multiplied in 64 bits so that the size test below sees the true product; the device takes
    // the size in bytes as an unsigned int. A capacity of zero also ends in empty geometry.
    const uint64_t vertices = uint64_t(capacity) * verticesPerInstance;
    if (device == nullptr || vertices == 0 || vertices * sizeof(GrassVertex) > 0xFFFFFFFFu)
    {
        return geometry;
    }
    geometry.instanceBuffer = device->CreateDynamicVertexBuffer(unsigned(vertices * sizeof(GrassVertex)));
    geometry.offsetBuffer = device->CreateDynamicVertexBuffer(unsigned(vertices * sizeof(OffsetVertex)));
    geometry.verticesPerInstance = verticesPerInstance;
    geometry.facesPerInstance = facesPerInstance;
    return geometry;
}

// Releases buffers a patch made for itself; those borrowed from a terrain go back through its
// DestroyGrassGeometry. Both pointers end up null, so a second call finds nothing to release.
void GrassObject::DestroyBuffers(GrassGeometry& geometry)
{
    RenderDevice* device = GetEngineRenderDevice();
    for (RenderDynamicVertexBuffer** buffer : {&geometry.instanceBuffer, &geometry.offsetBuffer})
    {
        if (*buffer != nullptr && device != nullptr)
        {
            device->DestroyDynamicVertexBuffer(buffer);
        }
        *buffer = nullptr;
    }
}

void GrassObject::SetupGrassGeometry(TerrainBase* terrain, const mem::vector<unsigned>& layers, int bx,
                                     int bz, int w, int h, TerrainPatch* patch)
{
    if (terrain == nullptr)
    {
        return;
    }
    const float s = Spacing(mState);
    const float step = 1.0f / s;
    // Blocks lie nine cells apart: block 2 with a width of 9 covers x 18 to 26.
    const int x0 = 9 * bx;
    const int z0 = 9 * bz;
    const int x1 = x0 + w - 1;
    const int z1 = z0 + h - 1;
    const int nW = int(float(w) * step);
    const int nH = int(float(h) * step);
    mem::vector<Vec3> gridPoints;
    // Both ends are included, and x runs fastest. Placement and patch heights are indexed in this
    // same order. At a spacing of 0.5, x 18 to 26 gives 17 points a row.
    for (float gz = float(z0); gz <= float(z1); gz += s)
    {
        for (float gx = float(x0); gx <= float(x1); gx += s)
        {
            gridPoints.push_back(Vec3(gx, 0.0f, gz));
        }
    }
    const int nx = int(float(x1 - x0) * step);
    const int nz = int(float(z1 - z0) * step);
    // A patch stands its grass on its actor's surface, found by one ray a grid point, cast only
    // for a point that grows an instance and then kept for every layer. Its grid starts at the
    // actor's corner.
    mem::vector<std::optional<float>> patchHeights;
    const Vec3 origin = patch != nullptr ? patch->GetGrassOffset() : Vec3();
    // Terrain paint is sampled half a cell toward the origin and held at zero there: x 18 reads at
    // 17.5 and x 0.25 at 0. A patch takes the point as it is.
    const auto opacityAt = [&](unsigned layer, float gx, float gz)
    {
        return patch != nullptr ? patch->GetLayerOpacityInterpolated(int(layer), gx, gz)
                                : float(terrain->GetLayerOpacityInterpolated(layer, std::max(gx - 0.5f, 0.0f),
                                                                             std::max(gz - 0.5f, 0.0f)));
    };

    for (size_t i = 0; i < mBlocks.size() && i < layers.size(); ++i)
    {
        GrassBlock& block = mBlocks[i];
        const TerrainType* type = terrain->GetLayerTerrainType(layers[i]);
        if (type == nullptr || type->GetBladeTexture() == nullptr ||
            block.geometry.instanceBuffer == nullptr || block.geometry.offsetBuffer == nullptr ||
            block.cellIndices == nullptr)
        {
            continue;
        }
        const int variations = type->GetNumBladeVariations();
        // Both terms have to be usable: the modulus divides the hash below, and the variation
        // count divides the texture coordinates.
        const int modulus = type->GetBladeSpacing() + variations;
        if (variations <= 0 || modulus <= 0)
        {
            continue;
        }
        const float width = type->GetBladeWidth();
        const float height = type->GetBladeHeight();
        const GraphicsMesh* mesh = type->GetClutterMesh();
        mem::vector<GraphicsMesh::LocalVertex> meshVertices;
        if (mesh != nullptr)
        {
            mesh->GetVerts(meshVertices);
        }
        const uint32_t perInstance = block.geometry.verticesPerInstance;
        // The mesh is read again here, and the loop below copies perInstance vertices from it;
        // with fewer it would read past the end.
        if (mesh != nullptr && meshVertices.size() < perInstance)
        {
            continue;
        }
        block.count = 0;
        // Locked for the full capacity, because how many instances will stand is known only after
        // the grid has been walked.
        auto* vertices = static_cast<GrassVertex*>(block.geometry.instanceBuffer->Lock(
            block.capacity * perInstance * uint32_t(sizeof(GrassVertex))));
        if (vertices == nullptr)
        {
            continue;
        }

        mPlacement.clear();
        for (const Vec3& point : gridPoints)
        {
            // The seed depends on the position alone, so a grid point makes the same draw each
            // time. With 4 variations and a blade spacing of 12 the modulus is 16, and about 4
            // points in 16 grow something; -1 marks the others.
            const int a = Seed(point.x, 12343.0f, point.z, 7873.0f);
            mPlacement.push_back(Hash(uint32_t(a)) % uint32_t(modulus) < uint32_t(variations)
                                     ? type->GetRandomTexture(a)
                                     : -1);
        }
        if (variations > 1)
        {
            // Seeded from the block's corner, so the clumps come from where the block lies and not
            // from when it is built. A single variation leaves nothing to clump.
            const uint32_t seed = Hash(uint32_t(13 * x0 + 11323 * z0));
            type->PerformClumping(int(seed), mPlacement, nx, nz);
        }

        if (patch != nullptr && patchHeights.empty())
        {
            patchHeights.resize(gridPoints.size());
        }
        const int threshold = int(type->GetMinimumBladeOpacity());
        for (size_t n = 0; n < gridPoints.size(); ++n)
        {
            // Once the block is full, the remaining grid points grow nothing; writing on would run
            // past the locked buffer and the cell indices.
            if (block.count >= block.capacity)
            {
                continue;
            }
            const float gx = gridPoints[n].x;
            const float gz = gridPoints[n].z;
            // Each later layer covers this one in proportion to its own opacity: paint of 200
            // under a layer of 51 leaves 200 * 204 / 255 = 160. What is left decides whether grass
            // grows and how large.
            float opacity = opacityAt(layers[i], gx, gz);
            for (size_t k = i + 1; k < layers.size(); ++k)
            {
                opacity *= (255.0f - opacityAt(layers[k], gx, gz)) / 255.0f;
            }
            if (opacity < float(threshold))
            {
                mPlacement[n] = -1;
                continue;
            }
            const int variation = mPlacement[n];
            if (variation == -1)
            {
                continue;
            }
            // Asked last, so that a point the block or the paint turns away casts no ray: a patch's
            // grid may hold millions of points.
            if (patch != nullptr && !patchHeights[n].has_value())
            {
                patchHeights[n] = patch->GetHeight(gx, gz);
            }
            // Where the ray finds no surface there is nothing to stand on.
            if (patch != nullptr && std::isinf(*patchHeights[n]))
            {
                continue;
            }
            // The variations lie side by side in the texture: number 2 of 4 spans u 0.5 to 0.75.
            const float u0 = float(variation) / float(variations);
            // Thin paint shrinks the instance in width and height: an opacity of 160 gives about
            // 0.63 of full size.
            const float r = opacity / 255.0f;
            Vec3 base = patch != nullptr ? Vec3(gx + origin.x, *patchHeights[n], gz + origin.z)
                                         : Vec3(gx, terrain->GetHeightInterpolated(gx, gz), gz);
            // Held to the last column, and the inner maximum keeps the clamp's bounds in order for
            // a block narrower than one cell. With x0 18 and step 2, x 20.5 falls in column 5; in
            // row 3 of an 18-cell-wide field that is cell 59. PushCells and UpdateOffsetField must
            // count rows the same way.
            const int cx = std::clamp(int((gx - float(x0)) * step), 0, std::max(nW - 1, 0));
            const int cz = std::clamp(int((gz - float(z0)) * step), 0, std::max(nH - 1, 0));
            const int cell = cz * nW + cx;
            const uint32_t angleHash = Hash(uint32_t(Seed(gx, 3219.0f, gz, 23113.0f)));
            // The whole hash is taken as degrees; sine and cosine repeat every turn, so no
            // reduction is needed.
            const float theta = float(angleHash) * kDegreesToRadians;
            const float c = std::cos(theta);
            const float sn = std::sin(theta);
            GrassVertex* out = vertices + size_t(block.count) * perInstance;
            if (mesh == nullptr)
            {
                // This is the reach to either side of the base, so the quad is 2 * r * width
                // across.
                const float wh = r * width;
                const float top = base.y + r * height;
                const Vec3 up(0.0f, 1.0f, 0.0f);
                out[0] = {Vec3(base.x - wh * c, top, base.z - wh * sn), up, u0, 0.0f};
                out[1] = {Vec3(base.x + wh * c, top, base.z + wh * sn), up, u0 + 1.0f / float(variations),
                          0.0f};
                out[2] = {Vec3(base.x + wh * c, base.y, base.z + wh * sn), up, u0 + 1.0f / float(variations),
                          1.0f};
                out[3] = {Vec3(base.x - wh * c, base.y, base.z - wh * sn), up, u0, 1.0f};
            }
            else
            {
                // Shifts the mesh by up to half a spacing either way to hide the grid. Height and
                // field cell were taken at the unshifted point. The z shift uses other factors, so
                // it does not follow x.
                base.x += (float(angleHash) / kTwoTo32 - 0.5f) * s;
                base.z += (float(Hash(uint32_t(Seed(gx, 6531.0f, gz, 17424.0f)))) / kTwoTo32 - 0.5f) * s;
                for (uint32_t v = 0; v < perInstance; ++v)
                {
                    // The raw vertex holds position at byte 0, texture coordinates at 12 and 16,
                    // and the normal at 20. Position and normal turn by the same angle, but only
                    // the position is scaled.
                    const uint8_t* bytes = meshVertices[v].bytes;
                    const Vec3 p = ReadGrassVec3(bytes);
                    const Vec3 normal = ReadGrassVec3(bytes + 20);
                    float tu = 0.0f;
                    float tv = 0.0f;
                    std::memcpy(&tu, bytes + 12, 4);
                    std::memcpy(&tv, bytes + 16, 4);
                    out[v].position = Vec3(r * (p.x * c - p.z * sn) + base.x, r * p.y + base.y,
                                           r * (p.x * sn + p.z * c) + base.z);
                    out[v].normal =
                        Vec3(normal.x * c - normal.z * sn, normal.y, normal.x * sn + normal.z * c);
                    out[v].u = u0 + tu;
                    out[v].v = tv;
                }
            }
            // All vertices of an instance follow one cell and so receive the same offset.
            std::fill_n(block.cellIndices + size_t(block.count) * perInstance, perInstance, cell);
            ++block.count;
        }
        block.geometry.instanceBuffer->Unlock();
        const uint32_t written = block.count * perInstance;
        if (written > 0)
        {
            // Zero offsets let the grass stand still until the first push, as UpdateOffsetField
            // writes nothing before one.
            if (void* offsets = block.geometry.offsetBuffer->Lock(written * uint32_t(sizeof(OffsetVertex))))
            {
                std::memset(offsets, 0, written * sizeof(OffsetVertex));
                block.geometry.offsetBuffer->Unlock();
            }
        }
        mPlacement.clear();
    }
}

// Frees the cell indices and the offset field but not the render buffers, which the caller has to
// release first, because clearing the blocks loses the pointers to them.
void GrassObject::ReleaseBlocks()
{
    for (GrassBlock& block : mBlocks)
    {
        delete[] block.cellIndices;
    }
    mBlocks.clear();
    delete[] mOffsetField;
    mOffsetField = nullptr;
    mNumOffsetCells = 0;
    mState = kGrassNotReady;
}

// For grass on a terrain block: the buffers go back to the terrain that lent them. The movement
// state is reset by the next creation.
void GrassObject::DestroyGrass(TerrainBase* terrain)
{
    for (GrassBlock& block : mBlocks)
    {
        if (terrain != nullptr)
        {
            terrain->DestroyGrassGeometry(block.geometry);
        }
    }
    ReleaseBlocks();
}

// For grass that made its own buffers, as a patch does; they are destroyed through the render
// device.
void GrassObject::DestroyGrass()
{
    for (GrassBlock& block : mBlocks)
    {
        DestroyBuffers(block.geometry);
    }
    ReleaseBlocks();
    CleanOffsetField();
}

void GrassObject::UpdateOffsetField(TerrainBase& terrain, const mem::vector<unsigned>& layers, int dt, int w,
                                    int)
{
    // Grass at rest costs nothing: without a dirty rectangle the offset buffers keep what they
    // hold.
    if (mOffsetField == nullptr || mDirty.minX == kGrassDisabled || mBlocks.empty())
    {
        return;
    }
    bool written = false;
    for (size_t i = 0; i < mBlocks.size() && i < layers.size(); ++i)
    {
        GrassBlock& block = mBlocks[i];
        const TerrainType* type = terrain.GetLayerTerrainType(layers[i]);
        const uint32_t n = block.geometry.verticesPerInstance * block.count;
        if (type == nullptr || block.geometry.offsetBuffer == nullptr || n == 0)
        {
            continue;
        }
        auto* out =
            static_cast<OffsetVertex*>(block.geometry.offsetBuffer->Lock(n * uint32_t(sizeof(OffsetVertex))));
        if (out == nullptr)
        {
            continue;
        }
        // Disturbances move every layer, wind only the types that ask for it.
        const bool wind = type->GetAffectedByWind();
        for (uint32_t v = 0; v < n; ++v)
        {
            const uint32_t index = uint32_t(block.cellIndices[v]);
            // An index outside the field reads cell 0 instead.
            const OffsetCell& cell = mOffsetField[index < mNumOffsetCells ? index : 0];
            out[v] =
                wind ? OffsetVertex{cell.disturbance[0] + cell.wind[0], cell.disturbance[1] + cell.wind[1]}
                     : OffsetVertex{cell.disturbance[0], cell.disturbance[1]};
        }
        block.geometry.offsetBuffer->Unlock();
        written = true;
    }
    // The springs step after the copy, once a call however many layers share the field, so the
    // buffers show the state before this step. If no buffer could be written the field waits too.
    if (written)
    {
        const int rowLength = int(float(w) * (1.0f / Spacing(mState)));
        const float t = std::min(float(dt) * 0.001f, kLongestStep);
        for (int z = mDirty.minZ; z <= mDirty.maxZ; ++z)
        {
            for (int x = mDirty.minX; x <= mDirty.maxX; ++x)
            {
                const uint32_t index = uint32_t(z * rowLength + x);
                if (index >= mNumOffsetCells)
                {
                    continue;
                }
                OffsetCell& cell = mOffsetField[index];
                // While the hold lasts, the spring does not pull and the cell drifts on with the
                // velocity the wind gave it. Each new gust renews the hold.
                cell.windHold = std::max(cell.windHold - t, 0.0f);
                // The small margin catches what rounding leaves over when the steps should have
                // used up the hold.
                if (cell.windHold <= 0.0001f)
                {
                    for (int axis = 0; axis < 2; ++axis)
                    {
                        cell.windVelocity[axis] =
                            (cell.windVelocity[axis] - kSpringStiffness * cell.wind[axis] * t) * kWindDamping;
                    }
                }
                for (int axis = 0; axis < 2; ++axis)
                {
                    cell.wind[axis] =
                        Clamp(cell.wind[axis] + cell.windVelocity[axis] * t, kDisplacementLimit);
                }
                StepSpring(cell.disturbance, cell.disturbanceVelocity, t, kDisturbanceDamping);
            }
        }
    }
    // Counts down even when no buffer was written, so a movement ends in any case.
    mMovementTimer -= dt;
    if (mMovementTimer < 1)
    {
        CleanOffsetField();
    }
}

template <class Push>
void GrassObject::PushCells(int bx, int bz, int w, int h, const Vec3& position, float radius, float strength,
                            bool fallOff, Push push)
{
    // A push from nowhere, or of no measure, would leave the springs it reaches NaN.
    if (mOffsetField == nullptr || !std::isfinite(position.x) || !std::isfinite(position.z) ||
        !std::isfinite(radius) || !std::isfinite(strength))
    {
        return;
    }
    const float s = Spacing(mState);
    const float step = 1.0f / s;
    const int nW = int(float(w) * step);
    const int nH = int(float(h) * step);
    const float lx = position.x - float(9 * bx);
    const float lz = position.z - float(9 * bz);
    // The ranges are generous, and the distance test below trims them: at a spacing of 0.5, a
    // centre at 3 with radius 1 gives columns 4 to 9. A push far to the left gives 0 to -1 and one
    // far to the right nW to nW - 1, both empty.
    const int minX = std::max(CellAt((lx - radius) * step, nW), 0);
    const int maxX = std::min(CellAt((lx + radius) * step + 1.0f, nW), nW - 1);
    const int minZ = std::max(CellAt((lz - radius) * step, nH), 0);
    const int maxZ = std::min(CellAt((lz + radius) * step + 1.0f, nH), nH - 1);
    // The rectangle only grows, so cells still swinging from earlier pushes keep being stepped;
    // CleanOffsetField resets it when the timer runs out.
    mDirty.minX = std::min(mDirty.minX, minX);
    mDirty.maxX = std::max(mDirty.maxX, maxX);
    mDirty.minZ = std::min(mDirty.minZ, minZ);
    mDirty.maxZ = std::max(mDirty.maxZ, maxZ);
    mMovementTimer = kGrassMovementPeriod;
    for (int cz = minZ; cz <= maxZ; ++cz)
    {
        for (int cx = minX; cx <= maxX; ++cx)
        {
            const uint32_t index = uint32_t(cz * nW + cx);
            if (index >= mNumOffsetCells)
            {
                continue;
            }
            const float dx = float(cx) * s - lx;
            const float dz = float(cz) * s - lz;
            const float d = std::sqrt(dx * dx + dz * dz);
            // Also keeps the division below sound: with a radius of zero or less no cell gets past
            // this test.
            if (d >= radius)
            {
                continue;
            }
            // Strength 4 with radius 2 gives 3 at a distance of 0.5 and fades to nothing at the
            // rim.
            const float k = fallOff ? strength * (1.0f - d / radius) : strength;
            push(mOffsetField[index], k, d, dx, dz);
        }
    }
}

// Pushes the wind part of the cells along the x-z direction. The direction is not normalised, so
// its length multiplies the strength.
void GrassObject::AddWind(int bx, int bz, int w, int h, const Vec3& position, const Vec3& direction,
                          float radius, float strength, bool fallOff)
{
    // A NaN would pass through Clamp and stay in the velocity for good.
    if (!std::isfinite(direction.x) || !std::isfinite(direction.z))
    {
        return;
    }
    PushCells(bx, bz, w, h, position, radius, strength, fallOff,
              [&](OffsetCell& cell, float k, float, float, float)
              {
                  // Gusts add up to the limit: a push of 0.5 along x leaves a cell at rest with
                  // 0.3.
                  cell.windVelocity[0] = Clamp(cell.windVelocity[0] + k * direction.x, kWindVelocityLimit);
                  cell.windVelocity[1] = Clamp(cell.windVelocity[1] + k * direction.z, kWindVelocityLimit);
                  cell.windHold = kWindHoldSeconds;
              });
}

// Like AddWind, but acts on the disturbance part, which has a higher speed limit and no hold, so
// the spring pulls back from the next step on.
void GrassObject::AddDisturbance(int bx, int bz, int w, int h, const Vec3& position, const Vec3& direction,
                                 float radius, float strength, bool fallOff)
{
    if (!std::isfinite(direction.x) || !std::isfinite(direction.z))
    {
        return;
    }
    PushCells(bx, bz, w, h, position, radius, strength, fallOff,
              [&](OffsetCell& cell, float k, float, float, float)
              {
                  cell.disturbanceVelocity[0] =
                      Clamp(cell.disturbanceVelocity[0] + k * direction.x, kDisturbanceVelocityLimit);
                  cell.disturbanceVelocity[1] =
                      Clamp(cell.disturbanceVelocity[1] + k * direction.z, kDisturbanceVelocityLimit);
              });
}

// Pushes the cells straight away from the centre, or toward it when the strength is negative.
void GrassObject::AddDisturbance(int bx, int bz, int w, int h, const Vec3& position, float radius,
                                 float strength, bool fallOff)
{
    PushCells(bx, bz, w, h, position, radius, strength, fallOff,
              [](OffsetCell& cell, float k, float d, float dx, float dz)
              {
                  // The cell under the centre has no direction to be pushed in.
                  if (d < 0.0001f)
                  {
                      return;
                  }
                  // Dividing by the distance leaves a unit direction: dx 0.3 and dz 0.4 at
                  // distance 0.5 share a push of 1 as 0.6 and 0.8.
                  cell.disturbanceVelocity[0] =
                      Clamp(cell.disturbanceVelocity[0] + k * dx / d, kDisturbanceVelocityLimit);
                  cell.disturbanceVelocity[1] =
                      Clamp(cell.disturbanceVelocity[1] + k * dz / d, kDisturbanceVelocityLimit);
              });
}

} // namespace GAME
