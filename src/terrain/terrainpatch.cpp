/*
 * Lays painted layers and grass over an actor's mesh: the mesh's vertices are placed at the
 * patch's coordinates, faces that are too steep are dropped, and each layer keeps a grid of
 * opacity bytes that can be painted, resized and stored. Read fills the grid and layers, SetCoords
 * then looks up the terrain, and CreateGeometry needs that terrain to build faces, buffers and
 * grass. Outside the editor SetCoords skips the lookup while there are no layers, so Read has to
 * come first. Layers, arrays and device objects are held by raw pointers, which Release frees and
 * TakeFrom hands over when a patch moves.
 */
#include "terrain/terrainpatch.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/intersection.h"
#include "engine/math/coords.h"
#include "engine/math/ray.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/actor.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "terrain/terrainbase.h"
#include "terrain/terraintype.h"
#include "world/level.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace GAME
{

namespace
{

// Write stores this number. Read takes any other number as the layout where each layer's bytes
// come before its flag and are present whatever the flag says.
constexpr uint32_t kRecordVersion = 2;
// Lifts the patch off the mesh so the two do not fight for depth.
constexpr float kSurfaceLift = 0.01f;
// Rays for the surface height start this far above the actor's box.
constexpr float kRayHeadroom = 2.0f;

// Gives the empty string for a missing type. InitialUpdate takes an empty name on the first layer
// to mean that the names are still to be filled in.
const char* TypeName(const TerrainType* type)
{
    return type != nullptr ? type->GetObjectName() : "";
}

// Goes through memcpy because a byte array promises no alignment for a Vec3.
Vec3 ReadPatchVec3(const uint8_t* bytes)
{
    Vec3 v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// A grid every layer array can be made for: neither side negative nor NaN, the samples no more
// than a record may carry. Worked in doubles, so no product wraps.
bool GridFits(double width, double depth)
{
    // The limit is 1048576 samples, so 1024 x 1024 just fits and 1025 x 1024 does not. A NaN fails
    // the first comparisons.
    const double most = double(TerrainPatch::kMaxGridSamples);
    return width >= 0.0 && depth >= 0.0 && width <= most && depth <= most && width * depth <= most;
}

} // namespace

TerrainPatch::TerrainPatch(Actor* actor, float maxSlope) : mActor(actor), mMaxSlope(maxSlope)
{
    CreateDeviceObjects();
}

TerrainPatch::~TerrainPatch()
{
    Release();
}

// Members outside the initialiser list start at their defaults, so TakeFrom overwrites nothing
// that is owned. CreateDeviceObjects is not called, because the source's shaders and declarations
// are taken over instead.
TerrainPatch::TerrainPatch(TerrainPatch&& other) noexcept
    : GraphicsRenderable(other), GrassObject(std::move(other)), mActor(other.mActor),
      mMaxSlope(other.mMaxSlope)
{
    TakeFrom(other);
}

TerrainPatch& TerrainPatch::operator=(TerrainPatch&& other) noexcept
{
    if (this != &other)
    {
        // The patch's own arrays and device objects must go first: TakeFrom overwrites the
        // pointers without freeing what they held.
        Release();
        GrassObject::operator=(std::move(other));
        mActor = other.mActor;
        mMaxSlope = other.mMaxSlope;
        TakeFrom(other);
    }
    return *this;
}

// The arrays' pointers become null as they are freed, because the object lives on after a move
// assignment and is released again by the destructor. The grid size, coordinates and terrain are
// left alone; TakeFrom replaces them.
void TerrainPatch::Release()
{
    DestroyGrass();
    DestroyBuffers();
    DestroyLayers();
    DestroyDeviceObjects();
    delete[] std::exchange(mVertices, nullptr);
    delete[] std::exchange(mFaces, nullptr);
    delete[] std::exchange(mEditorData, nullptr);
    mNumVertices = 0;
    mNumFaces = 0;
}

// Expects this patch to own nothing yet. A new owning member has to be added both here and in
// Release, or a move would leak it or free it twice.
void TerrainPatch::TakeFrom(TerrainPatch& other)
{
    mWidth = std::exchange(other.mWidth, 0);
    mDepth = std::exchange(other.mDepth, 0);
    mLayers = std::move(other.mLayers);
    other.mLayers.clear();
    mNumVertices = std::exchange(other.mNumVertices, 0);
    mNumFaces = std::exchange(other.mNumFaces, 0);
    mVertices = std::exchange(other.mVertices, nullptr);
    mFaces = std::exchange(other.mFaces, nullptr);
    mEditorData = std::exchange(other.mEditorData, nullptr);
    mCoords = std::exchange(other.mCoords, WorldCoords());
    mTerrain = std::exchange(other.mTerrain, nullptr);
    mVertexBuffer = std::exchange(other.mVertexBuffer, nullptr);
    mIndexBuffer = std::exchange(other.mIndexBuffer, nullptr);
    mPatchDeclaration = std::exchange(other.mPatchDeclaration, nullptr);
    mGrassDeclaration = std::exchange(other.mGrassDeclaration, nullptr);
    mPatchShader = std::exchange(other.mPatchShader, nullptr);
    mGrassShader = std::exchange(other.mGrassShader, nullptr);
    mClutterShader = std::exchange(other.mClutterShader, nullptr);
}

// Drops the layers and the grid only. Vertices, faces, buffers and grass stay as they are.
void TerrainPatch::Clear()
{
    DestroyLayers();
    mWidth = 0;
    mDepth = 0;
}

bool TerrainPatch::Read(BinaryReader& reader)
{
    Clear();
    if (reader.GetRemaining() < 16)
    {
        LogRelease(kLogError, "Terrain patch: %u bytes cannot hold its header", reader.GetRemaining());
        return false;
    }
    const uint32_t version = reader.ReadUInt32();
    const uint32_t width = reader.ReadUInt32();
    const uint32_t depth = reader.ReadUInt32();
    const uint32_t count = reader.ReadUInt32();
    const uint64_t samples = uint64_t(width) * uint64_t(depth);
    // The sides are checked as well as their product: 0 x 4000000000 has no samples, yet its depth
    // would not fit the int member.
    if (width > kMaxGridSamples || depth > kMaxGridSamples || samples > kMaxGridSamples)
    {
        LogRelease(kLogError, "Terrain patch: a %u x %u grid is larger than any patch", width, depth);
        return false;
    }
    // Every layer stores at least its data flag.
    if (count > kMaxLayers || uint64_t(count) * 4 > reader.GetRemaining())
    {
        LogRelease(kLogError, "Terrain patch: %u layers do not fit in %u bytes", count,
                   reader.GetRemaining());
        return false;
    }
    mWidth = int(width);
    mDepth = int(depth);
    const bool editor = IsEngineInEditorMode();
    for (uint32_t i = 0; i < count; ++i)
    {
        auto* layer = new Layer();
        // Listed before its bytes are read, so that Clear frees it too when the record turns out
        // to be short.
        mLayers.push_back(layer);
        bool fits = true;
        if (version == kRecordVersion)
        {
            fits = reader.GetRemaining() >= 4;
            layer->hasData = fits && reader.ReadUInt32() != 0;
            if (layer->hasData)
            {
                fits = reader.GetRemaining() >= samples;
                layer->opacity = fits ? new unsigned char[samples] : nullptr;
                fits = fits && reader.ReadBytes(layer->opacity, uint32_t(samples));
            }
            else if (editor && samples > 0)
            {
                // Painting needs an array, as SetOpacity does nothing without one, so in the
                // editor a layer without data starts with zeroed bytes.
                layer->opacity = new unsigned char[samples]();
            }
        }
        else
        {
            // Here the bytes come first and the 4-byte flag follows: an 8 x 4 grid needs 36 bytes
            // for each layer.
            fits = reader.GetRemaining() >= samples + 4;
            if (fits && samples > 0)
            {
                layer->opacity = new unsigned char[samples];
                reader.ReadBytes(layer->opacity, uint32_t(samples));
            }
            layer->hasData = fits && reader.ReadUInt32() != 0;
            // The bytes had to be read to reach the flag. Dropping them now leaves the same state
            // as the other layout: outside the editor, a layer without data has no array.
            if (!layer->hasData && !editor)
            {
                delete[] layer->opacity;
                layer->opacity = nullptr;
            }
        }
        if (!fits)
        {
            LogRelease(kLogError, "Terrain patch: layer %u of %u runs past the record's end", i, count);
            Clear();
            return false;
        }
        CreateLayerTexture(*layer);
    }
    return true;
}

void TerrainPatch::Write(BinaryWriter& writer) const
{
    writer.WriteUInt32(kRecordVersion);
    writer.WriteUInt32(uint32_t(mWidth));
    writer.WriteUInt32(uint32_t(mDepth));
    writer.WriteUInt32(uint32_t(mLayers.size()));
    const int samples = mWidth * mDepth;
    for (const Layer* layer : mLayers)
    {
        // The flag is set only when there are bytes to follow, since Read takes width x depth
        // bytes after every set flag. Names are not stored; InitialUpdate gives them back from the
        // terrain.
        const bool data = layer->hasData && layer->opacity != nullptr;
        writer.WriteUInt32(data ? 1u : 0u);
        if (data)
        {
            writer.WriteBytes(layer->opacity, samples);
        }
    }
}

// Overwrites the texture pointer without freeing the old texture, so the caller must have
// destroyed that first.
void TerrainPatch::CreateLayerTexture(Layer& layer) const
{
    RenderDevice* device = GetEngineRenderDevice();
    if (device == nullptr || layer.opacity == nullptr || mWidth * mDepth == 0)
    {
        return;
    }
    layer.texture =
        device->CreateTexture(unsigned(mWidth), unsigned(mDepth), kRenderFormatAlpha8, layer.opacity, 8);
}

void TerrainPatch::SetCoords(const WorldCoords& coords)
{
    mCoords = coords;
    Region* region = coords.GetRegion();
    if ((mLayers.empty() && !IsEngineInEditorMode()) || region == nullptr)
    {
        return;
    }
    if (Level* level = region->GetLevel(true))
    {
        mTerrain = level->GetTerrain();
    }
}

void TerrainPatch::MapVertex(Vertex& vertex, const Vec3& origin, float U0, float V0) const
{
    const Vec3& p = vertex.position;
    vertex.detailU = (p.x - origin.x) * 0.1f + U0;
    vertex.detailV = (p.z - origin.z) * 0.1f + V0;
    vertex.opacityU = (p.x - origin.x) / float(mWidth) + 0.5f;
    vertex.opacityV = (p.z - origin.z) / float(mDepth) + 0.5f;
}

bool TerrainPatch::CreateGeometry(const Vec3& size, GraphicsMeshInstance* mesh, const Vec3& scale,
                                  bool keepSize)
{
    // Two samples a unit, rounded up. The size comes from an actor's box, so it is checked
    // before it sizes anything, and the patch is left as it was when it cannot be.
    const double w = std::ceil(double(size.x) * 2.0);
    const double d = std::ceil(double(size.z) * 2.0);
    // With keepSize the size is never used, so it is not checked. Otherwise this check is what
    // allows the conversions to int further down.
    if (!keepSize && !GridFits(w, d))
    {
        LogRelease(kLogError, "Terrain patch: a size of %g x %g gives no grid of at most %llu samples",
                   double(size.x), double(size.z), static_cast<unsigned long long>(kMaxGridSamples));
        return false;
    }
    // From here on the old grass and buffers are gone, even if the call then fails for want of a
    // terrain. The old vertex and face arrays remain in that case.
    DestroyGrass();
    DestroyBuffers();
    if (mTerrain == nullptr)
    {
        return false;
    }
    // A size of 3.2 x 5 gives a grid of 7 x 10. An unchanged grid keeps its layers and textures
    // untouched.
    if (!keepSize && (int(w) != mWidth || int(d) != mDepth))
    {
        RebuildLayers(int(w), int(d));
    }
    mem::vector<GraphicsMesh::LocalVertex> meshVertices;
    mem::vector<GraphicsMesh::LocalFace> meshFaces;
    // Without a mesh both lists stay empty; the call still succeeds, with no faces and no buffers.
    if (mesh != nullptr && mesh->GetMesh() != nullptr)
    {
        mesh->GetMesh()->GetVerts(meshVertices);
        mesh->GetMesh()->GetFaces(meshFaces);
    }
    const Vec3& o = mCoords.origin.position;
    const Vec3 r(std::floor(o.x + 0.5f), std::floor(o.y + 0.5f), std::floor(o.z + 0.5f));
    int offsetX = 0;
    int offsetZ = 0;
    if (const Region* region = mCoords.GetRegion())
    {
        offsetX = region->GetOffsetFromWorld().x;
        offsetZ = region->GetOffsetFromWorld().z;
    }
    // Starts the detail texture at the origin's place in a 10-unit tile counted with the region's
    // offset, so neighbouring pieces line up. A rounded origin of 23 and an offset of 16 give 39 %
    // 10 = 9, so U0 is 0.9. A negative remainder works too: -0.3 is a whole tile away from 0.7.
    const float U0 = float((int(r.x) + offsetX) % 10) * 0.1f;
    const float V0 = float((int(r.z) + offsetZ) % 10) * 0.1f;

    delete[] mVertices;
    delete[] mFaces;
    mNumVertices = unsigned(meshVertices.size());
    mVertices = new Vertex[mNumVertices];
    for (unsigned i = 0; i < mNumVertices; ++i)
    {
        // The mesh vertex is read as raw bytes, with the position at byte 0 and the normal at byte
        // 20. These offsets must follow GraphicsMesh::LocalVertex.
        const Vec3 p = ReadPatchVec3(meshVertices[i].bytes);
        const Vec3 n = ReadPatchVec3(meshVertices[i].bytes + 20);
        Vertex& v = mVertices[i];
        v.position = mCoords.TransformVector(Vec3(scale.x * p.x, scale.y * p.y, scale.z * p.z)) + o;
        v.position.y += kSurfaceLift;
        v.normal = mCoords.TransformVector(Vec3(scale.x * n.x, scale.y * n.y, scale.z * n.z));
        MapVertex(v, r, U0, V0);
    }
    // The y of a unit normal is the cosine of its slope, so a face stays when the mean y of its
    // corners reaches the cosine of the limit. A limit of 0.5 radians asks for about 0.878.
    const float floorY = std::cos(mMaxSlope);
    // Sized for every mesh face, while mNumFaces counts only those kept. Vertices of dropped faces
    // stay in their array, so the kept indices need no renumbering.
    mFaces = new Face[meshFaces.size()];
    mNumFaces = 0;
    for (const GraphicsMesh::LocalFace& face : meshFaces)
    {
        // Faces that name a missing vertex are dropped before their indices are used to read
        // normals.
        if (face.indices[0] >= mNumVertices || face.indices[1] >= mNumVertices ||
            face.indices[2] >= mNumVertices)
        {
            continue;
        }
        const float y = (mVertices[face.indices[0]].normal.y + mVertices[face.indices[1]].normal.y +
                         mVertices[face.indices[2]].normal.y) /
                        3.0f;
        if (y >= floorY)
        {
            std::memcpy(mFaces[mNumFaces++].indices, face.indices, sizeof face.indices);
        }
    }
    RenderDevice* device = GetEngineRenderDevice();
    if (mNumFaces > 0 && device != nullptr)
    {
        mVertexBuffer = device->CreateVertexBuffer(unsigned(sizeof(Vertex)) * mNumVertices, mVertices, 0);
        mIndexBuffer = device->CreateIndexBuffer(mNumFaces * 3, 2, mFaces, 0);
    }
    RecreateGrassBlocks();
    return true;
}

// Lets go of the device's objects only. The opacity bytes stay in memory, and PostDeviceReset
// makes the textures again from them.
void TerrainPatch::PreDeviceReset()
{
    DestroyGrass();
    DestroyBuffers();
    RenderDevice* device = GetEngineRenderDevice();
    for (Layer* layer : mLayers)
    {
        if (device != nullptr && layer->texture != nullptr)
        {
            device->DestroyTexture(&layer->texture);
        }
        layer->texture = nullptr;
    }
}

void TerrainPatch::PostDeviceReset(const Vec3& size, GraphicsMeshInstance* mesh, const Vec3& scale)
{
    // Keeps the present grid, so a reset never resamples the painted layers. The textures are
    // remade even when this fails.
    CreateGeometry(size, mesh, scale, true);
    for (Layer* layer : mLayers)
    {
        CreateLayerTexture(*layer);
    }
}

void TerrainPatch::DestroyBuffers()
{
    DestroyBufferPair(GetEngineRenderDevice(), mVertexBuffer, mIndexBuffer);
}

// Frees the layer but does not take it out of mLayers; the caller has to remove the pointer.
void TerrainPatch::DestroyLayer(Layer* layer)
{
    if (layer == nullptr)
    {
        return;
    }
    RenderDevice* device = GetEngineRenderDevice();
    if (device != nullptr && layer->texture != nullptr)
    {
        device->DestroyTexture(&layer->texture);
    }
    delete[] layer->opacity;
    delete layer;
}

void TerrainPatch::DestroyLayers()
{
    for (Layer* layer : mLayers)
    {
        DestroyLayer(layer);
    }
    mLayers.clear();
}

// The caller owns the result. Its bytes are zero and its data flag stays false until SetOpacity
// paints something.
TerrainPatch::Layer* TerrainPatch::NewBlankLayer(const std::string& name) const
{
    auto* layer = new Layer();
    layer->name = name;
    const size_t samples = size_t(std::max(mWidth, 0)) * size_t(std::max(mDepth, 0));
    if (samples > 0)
    {
        layer->opacity = new unsigned char[samples]();
        CreateLayerTexture(*layer);
    }
    return layer;
}

void TerrainPatch::RebuildLayers(int width, int depth)
{
    if (!GridFits(width, depth))
    {
        LogRelease(kLogError, "Terrain patch: a %i x %i grid is larger than any patch", width, depth);
        return;
    }
    // Half the growth goes on each side. From width 4 to 8 dx is 2, so old column 0 lands in
    // column 2; from 8 to 4 it is -2 and columns 0, 1, 6 and 7 are lost. An odd difference rounds
    // towards zero.
    const int dx = (width - mWidth) / 2;
    const int dz = (depth - mDepth) / 2;
    const size_t samples = size_t(width) * size_t(depth);
    RenderDevice* device = GetEngineRenderDevice();
    for (Layer* layer : mLayers)
    {
        unsigned char* grown = samples > 0 ? new unsigned char[samples]() : nullptr;
        for (int j = 0; layer->opacity != nullptr && grown != nullptr && j < mDepth; ++j)
        {
            for (int k = 0; k < mWidth; ++k)
            {
                const int x = k + dx;
                const int z = j + dz;
                if (x >= 0 && x < width && z >= 0 && z < depth)
                {
                    grown[size_t(z) * size_t(width) + size_t(x)] =
                        layer->opacity[size_t(j) * size_t(mWidth) + size_t(k)];
                }
            }
        }
        delete[] layer->opacity;
        layer->opacity = grown;
        if (device != nullptr && layer->texture != nullptr)
        {
            device->DestroyTexture(&layer->texture);
        }
        layer->texture = nullptr;
    }
    // Set only now: the copy above indexes the old bytes by the old size, while the textures below
    // are made with the new one.
    mWidth = width;
    mDepth = depth;
    for (Layer* layer : mLayers)
    {
        CreateLayerTexture(*layer);
    }
}

bool TerrainPatch::CompareLayers() const
{
    if (mTerrain == nullptr)
    {
        return false;
    }
    const unsigned count = mTerrain->GetNumTextureLayers();
    if (count != mLayers.size())
    {
        return true;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        const TerrainType* type = mTerrain->GetLayerTerrainType(i);
        // A terrain layer without a type is passed over, so it never counts as a difference.
        if (type != nullptr && mLayers[i]->name != type->GetObjectName())
        {
            return true;
        }
    }
    return false;
}

void TerrainPatch::FixLayers()
{
    if (mTerrain == nullptr)
    {
        return;
    }
    const unsigned count = mTerrain->GetNumTextureLayers();
    // With equal counts the layers stay in place and only the names change, so a layer whose type
    // was replaced keeps its paint for the new type.
    if (count == mLayers.size())
    {
        for (unsigned i = 0; i < count; ++i)
        {
            mLayers[i]->name = TypeName(mTerrain->GetLayerTerrainType(i));
        }
        return;
    }
    mem::vector<Layer*> pool;
    // Each match leaves the pool as it enters mLayers, so every layer has one owner and whatever
    // remains at the end can be freed. For layers grass and rock under a terrain of sand, grass
    // and rock, sand starts blank and the other two keep their paint.
    pool.swap(mLayers);
    for (unsigned i = 0; i < count; ++i)
    {
        const TerrainType* type = mTerrain->GetLayerTerrainType(i);
        Layer* found = nullptr;
        for (size_t p = 0; type != nullptr && p < pool.size(); ++p)
        {
            if (pool[p]->name == type->GetObjectName())
            {
                found = pool[p];
                // Filling the gap with the last entry upsets the pool's order, which does not
                // matter as the lookup goes by name.
                pool[p] = pool.back();
                pool.pop_back();
                break;
            }
        }
        mLayers.push_back(found != nullptr ? found : NewBlankLayer(TypeName(type)));
    }
    for (Layer* left : pool)
    {
        DestroyLayer(left);
    }
}

// The far edges x1 and z1 are excluded, and the rectangle must lie inside the grid because nothing
// clamps it. Rows are packed in the output without gaps; for a layer without an array the output
// is not touched.
void TerrainPatch::GetOpacity(int layer, int x0, int z0, int x1, int z1, unsigned char* out) const
{
    const Layer& l = *mLayers[size_t(layer)];
    for (int z = z0; l.opacity != nullptr && z < z1; ++z)
    {
        for (int x = x0; x < x1; ++x)
        {
            *out++ = l.opacity[z * mWidth + x];
        }
    }
}

// Takes the same packed rows and excluded far edges as GetOpacity.
void TerrainPatch::SetOpacity(int layer, int x0, int z0, int x1, int z1, const unsigned char* in)
{
    Layer& l = *mLayers[size_t(layer)];
    if (l.opacity == nullptr)
    {
        return;
    }
    bool any = false;
    for (int z = z0; z < z1; ++z)
    {
        for (int x = x0; x < x1; ++x)
        {
            any = any || *in != 0;
            l.opacity[z * mWidth + x] = *in++;
        }
    }
    if (l.texture != nullptr)
    {
        l.texture->Update(l.opacity, 0, 0, 0, 0, 0);
    }
    const unsigned char* begin = l.opacity;
    const unsigned char* end = begin + mWidth * mDepth;
    // An all-zero rectangle may have erased the last paint or left some elsewhere, so only then is
    // the whole layer searched.
    l.hasData = any || std::any_of(begin, end, [](unsigned char b) { return b != 0; });
    SetupGrassGeometry(mTerrain, AllLayerIndices(), 0, 0, mWidth, mDepth, this);
}

// For a point inside the grid the result is in byte units, from 0 to 255.
float TerrainPatch::GetLayerOpacityInterpolated(int layer, float x, float z) const
{
    const Layer& l = *mLayers[size_t(layer)];
    if (l.opacity == nullptr || mWidth <= 0 || mDepth <= 0)
    {
        return 0.0f;
    }
    const int xi = std::clamp(int(x), 0, mWidth - 1);
    const int zi = std::clamp(int(z), 0, mDepth - 1);
    // Rows are counted against z: in a grid 8 deep, z = 2 starts from row 5.
    const int a = mDepth - zi - 1;
    const int b = a - 1 < 0 ? a : a - 1;
    const int c = xi + 1 < mWidth - 1 ? xi + 1 : xi;
    const float f = x - float(xi);
    auto value = [&](int row, int column) { return float(l.opacity[row * mWidth + column]); };
    const float top = value(a, xi) + (value(a, c) - value(a, xi)) * f;
    const float bottom = value(b, xi) + (value(b, c) - value(b, xi)) * f;
    return top + (bottom - top) * (float(mDepth) - z - float(a));
}

bool TerrainPatch::HasData() const
{
    return mWidth != 0 && mDepth != 0 &&
           std::any_of(mLayers.begin(), mLayers.end(), [](const Layer* l) { return l->hasData; });
}

// The point is measured from the low corner of the actor's box, and a ray goes straight down from
// above it. With the box centred at y = 10 and a half height of 3 the ray starts at 15, so a hit
// after 6 units means a height of 9.
float TerrainPatch::GetHeight(float x, float z) const
{
    if (mActor == nullptr)
    {
        return std::numeric_limits<float>::infinity();
    }
    const ABBox& box = mActor->GetRegionBoundingBox(false);
    const float top = box.center.y + box.halfExtents.y + kRayHeadroom;
    const Ray ray(Vec3(box.center.x - box.halfExtents.x + x, top, box.center.z - box.halfExtents.z + z),
                  Vec3(0, -1, 0));
    Intersection hit;
    mActor->GetIntersection(ray, hit, kNoPhysicsSurface, false);
    return std::isinf(hit.distance) ? std::numeric_limits<float>::infinity() : top - hit.distance;
}

// The grid is centred on the actor's box, so its low corner lies half a width and half a depth
// back from the centre.
Vec3 TerrainPatch::GetGrassOffset() const
{
    const Vec3 c = mActor != nullptr ? mActor->GetRegionBoundingBox(false).center : Vec3();
    return Vec3(c.x - float(mWidth) * 0.5f, c.y, c.z - float(mDepth) * 0.5f);
}

// Returns twice the signed area in the xz plane. Corners (0, 0), (1, 0), (0, 1) give 1, and
// swapping the last two gives -1.
float TerrainPatch::FaceAreaXZ(const Vec3& a, const Vec3& b, const Vec3& c)
{
    return (c.z - a.z) * (b.x - a.x) - (b.z - a.z) * (c.x - a.x);
}

// Weighs the point against the corners in the xz plane, ignoring height. Dividing by d cancels the
// winding, and points on an edge count as inside. A face seen edge-on has d = 0, and the infinite
// or NaN weights then fail the tests.
bool TerrainPatch::IsPointInFace(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c)
{
    const float d = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
    const float wa = ((b.x - p.x) * (c.z - p.z) - (c.x - p.x) * (b.z - p.z)) / d;
    const float wb = ((p.x - a.x) * (c.z - a.z) - (p.z - a.z) * (c.x - a.x)) / d;
    return wa >= 0.0f && wb >= 0.0f && 1.0f - (wa + wb) >= 0.0f;
}

void TerrainPatch::CalculateEditorIntersection(const Coords& coords, int column, int row, Vec3& position,
                                               Vec3& normal) const
{
    // The middle of the sample's cell. Columns run along x but rows run against z: with a depth of
    // 4 around an origin at 0, row 0 lies at z = 1.5 and row 3 at -1.5.
    const Vec3 p(coords.origin.x - float(mWidth) * 0.5f + float(column) + 0.5f, coords.origin.y,
                 float(mDepth) * 0.5f + coords.origin.z - float(row) - 0.5f);
    const Face* best = nullptr;
    Vec3 bestNormal;
    for (unsigned i = 0; i < mNumFaces; ++i)
    {
        const Vec3& a = mVertices[mFaces[i].indices[0]].position;
        const Vec3& b = mVertices[mFaces[i].indices[1]].position;
        const Vec3& c = mVertices[mFaces[i].indices[2]].position;
        if (!IsPointInFace(p, a, b, c))
        {
            continue;
        }
        const Vec3 n = Normalize(Cross(c - a, b - a));
        // Where faces overlap, the one whose normal points most upwards wins, not the highest one;
        // on a tie the later face wins.
        if (best == nullptr || n.y >= bestNormal.y)
        {
            best = &mFaces[i];
            bestNormal = n;
        }
    }
    if (best == nullptr)
    {
        position = p;
        // With no face at this point the sample stays at the origin's height, its normal pointing
        // straight down.
        normal = Vec3(0, -1, 0);
        return;
    }
    const Vec3& a = mVertices[best->indices[0]].position;
    // Solves the face's plane for y. With a.y = 5, a normal of (0.6, 0.8, 0) and p 4 units along x
    // from a, the height is 5 - 2.4 / 0.8 = 2. Faces with a zero normal y were already turned away
    // by IsPointInFace.
    position = Vec3(p.x, a.y - ((p.x - a.x) * bestNormal.x + (p.z - a.z) * bestNormal.z) / bestNormal.y, p.z);
    normal = bestNormal;
}

// Takes a snapshot of the present faces and grid, testing every sample against every face. After
// CreateGeometry or RebuildLayers changes either, it has to run again before GetPatchIntersection
// is used.
void TerrainPatch::UpdateEditorData(bool create)
{
    delete[] mEditorData;
    mEditorData = nullptr;
    if (!create || mWidth * mDepth <= 0)
    {
        return;
    }
    mEditorData = new EditorSample[size_t(mWidth * mDepth)];
    const Coords coords = mCoords.GetRegionCoords();
    for (int row = 0; row < mDepth; ++row)
    {
        for (int column = 0; column < mWidth; ++column)
        {
            EditorSample& sample = mEditorData[column + row * mWidth];
            CalculateEditorIntersection(coords, column, row, sample.position, sample.normal);
        }
    }
}

bool TerrainPatch::GetPatchIntersection(int column, int row, Vec3& position, Vec3& normal) const
{
    if (mEditorData == nullptr || column < 0 || row < 0 || column >= mWidth || row >= mDepth)
    {
        return false;
    }
    const EditorSample& sample = mEditorData[column + row * mWidth];
    position = sample.position;
    normal = sample.normal;
    return true;
}

mem::vector<unsigned> TerrainPatch::AllLayerIndices() const
{
    mem::vector<unsigned> indices;
    for (unsigned i = 0; i < mLayers.size(); ++i)
    {
        indices.push_back(i);
    }
    return indices;
}

mem::vector<unsigned> TerrainPatch::LayersWithData() const
{
    mem::vector<unsigned> indices;
    for (unsigned i = 0; i < mLayers.size(); ++i)
    {
        if (mLayers[i]->hasData)
        {
            indices.push_back(i);
        }
    }
    return indices;
}

void TerrainPatch::RecreateGrassBlocks()
{
    const mem::vector<unsigned> layers = IsEngineInEditorMode() ? AllLayerIndices() : LayersWithData();
    DestroyGrass();
    CreateGrass(mTerrain, layers, 0, 0, mWidth, mDepth, this);
}

void TerrainPatch::InitialUpdate()
{
    // Layers that come from Read have no names yet and are matched to the terrain by position.
    // This must happen before FixLayers, which goes by name when the counts differ and would throw
    // unnamed layers away.
    if (mTerrain != nullptr && !mLayers.empty() && mLayers[0]->name.empty())
    {
        const unsigned count = std::min(unsigned(mLayers.size()), mTerrain->GetNumTextureLayers());
        for (unsigned i = 0; i < count; ++i)
        {
            mLayers[i]->name = TypeName(mTerrain->GetLayerTerrainType(i));
        }
    }
    FixLayers();
}

void TerrainPatch::Update(int elapsedMs)
{
    if (mTerrain == nullptr)
    {
        return;
    }
    // The comparison runs at every update, so a change to the terrain's layers is picked up here,
    // and the grass is rebuilt only then.
    if (CompareLayers())
    {
        FixLayers();
        RecreateGrassBlocks();
    }
    UpdateOffsetField(*mTerrain, AllLayerIndices(), elapsedMs, mWidth, mDepth);
}

// The base constructor moves only the base part of the source, so its data layer list is still
// there to be taken.
TerrainPatchRT::TerrainPatchRT(TerrainPatchRT&& other) noexcept
    : TerrainPatch(std::move(other)), mDataLayers(std::move(other.mDataLayers)),
      mDataLayersBuilt(std::exchange(other.mDataLayersBuilt, false))
{
    other.mDataLayers.clear();
}

TerrainPatchRT& TerrainPatchRT::operator=(TerrainPatchRT&& other) noexcept
{
    if (this != &other)
    {
        TerrainPatch::operator=(std::move(other));
        mDataLayers = std::move(other.mDataLayers);
        other.mDataLayers.clear();
        mDataLayersBuilt = std::exchange(other.mDataLayersBuilt, false);
    }
    return *this;
}

void TerrainPatchRT::Update(int elapsedMs)
{
    if (mTerrain == nullptr)
    {
        return;
    }
    // The list is made once and travels with the object when it moves. A layer whose data flag
    // changes later does not enter or leave it.
    if (!mDataLayersBuilt)
    {
        mDataLayers = LayersWithData();
        mDataLayersBuilt = true;
    }
    // Grass made at another quality is thrown away and grown again on the saved layers.
    if (mTerrain->GetQuality() != GetGrassState())
    {
        DestroyGrass();
        CreateGrass(mTerrain, mDataLayers, 0, 0, mWidth, mDepth, this);
    }
    UpdateOffsetField(*mTerrain, mDataLayers, elapsedMs, mWidth, mDepth);
}

} // namespace GAME
