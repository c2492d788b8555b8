/*
 * Reads a chunked mesh file into device buffers, a skeleton, materials, collision data and lookup
 * tables, and answers queries about them. Initialize walks the chunks in file order while each
 * reader fills the members; once all are in, CheckIndices compares indices across chunks, and
 * ReducePalettes and FinishBounds derive what depends on several of them. A malformed file ends in
 * Destroy, while a device buffer that cannot be made gives a partial load. Chunk order has
 * effects: the vertex and triangle readers keep system copies only while no bones have been read,
 * and shader names depend on the bones and vertex colours read so far. Questions about posed bones
 * go through AbsoluteFrames, a per-thread cache keyed by a stamp of the bone table and one of the
 * pose.
 */
#include "mesh/graphicsmesh.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/baseresourcemanager.h"
#include "io/binaryreader.h"
#include "io/filesystem.h"
#include "io/resourceloader.h"
#include "mesh/skeletalpose.h"
#include "physics/physicsengine2.h"
#include "physics/physicsmeshbase.h"
#include "physics/physicsmeshmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderdevice.h"
#include "world/region.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

namespace GAME
{

namespace
{

// Name (32), first child and child count (8), and a frame of four vectors (48): 88 bytes.
constexpr uint32_t kBoneRecordSize = 88;
// Name (32), extents (12), frame (48) and bone index (4): 96 bytes.
constexpr uint32_t kHitBoxRecordSize = 96;
// Four integers (16), the box (24) and the bone count (4); the bones themselves come on top, so
// this is the least a face set can take.
constexpr uint32_t kFaceSetMinimumSize = 44;
constexpr uint32_t kBoundingBoxSize = 24;
constexpr uint32_t kLocalVertexSize = 32;
// Ids 0 to 14 have a place in LoadState::seen; higher ids go into its set.
constexpr int kChunkIds = 15;

// Starts at 1 because a stamp of 0 marks a bone table that is not finished. Atomic, so that meshes
// finished on different threads get different stamps.
std::atomic<uint64_t> gNextBoneStamp{1};

// Bytes and element format of each vertex attribute type; 0 bytes for types outside the format.
struct AttributeFormat
{
    uint32_t bytes;
    uint32_t element;
};

// The byte counts add up to the attribute offsets in ReadVertices. A negative type or one above 14
// gives 0 bytes, which ReadVertices takes as a reason to refuse the file.
AttributeFormat FormatOf(int32_t type)
{
    switch (type)
    {
    case 0:
    case 1:
    case 2:
    case 3:
        return {12, 2};
    case 5:
        return {16, 3};
    case 6:
    case 14:
        return {4, 4};
    default:
        return type == 4 || (type >= 7 && type <= 13) ? AttributeFormat{8, 1} : AttributeFormat{0, 0};
    }
}

// True when count records of recordSize bytes fit in what the reader has left.
bool Fits(const BinaryReader& reader, uint64_t count, uint64_t recordSize)
{
    // Callers pass 32-bit values, whose product cannot wrap in 64 bits. A record size of 0 fits
    // any count, so a caller must rule that out itself where it matters.
    return count * recordSize <= reader.GetRemaining();
}

void ReadCoords(BinaryReader& reader, Coords& coords)
{
    reader.ReadVec3(coords.xAxis);
    reader.ReadVec3(coords.yAxis);
    reader.ReadVec3(coords.zAxis);
    reader.ReadVec3(coords.origin);
}

// A fixed 32-byte name field; the text ends at the first zero byte (at the latest at byte 31).
std::string ReadName32(BinaryReader& reader)
{
    char field[32] = {};
    reader.ReadBytes(field, 32);
    field[31] = '\0';
    return std::string(field);
}

bool IsFiniteVertex(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The stored frame with unit axes; extents scaled by the lengths the axes had.
void NormaliseBox(GraphicsMesh::HitBox& box, bool scaleExtents)
{
    // With scaling, an axis of length 2 and an extent of 3 become a unit axis and an extent of 6,
    // so the box keeps its size. An axis of length 0 is left as it is, which avoids a division by
    // zero.
    float lengths[3];
    for (int i = 0; i < 3; ++i)
    {
        Vec3& axis = box.frame.GetAxis(i);
        lengths[i] = axis.Length();
        if (lengths[i] > 0.0f)
        {
            axis *= 1.0f / lengths[i];
        }
    }
    if (scaleExtents)
    {
        box.extents =
            Vec3(box.extents.x * lengths[0], box.extents.y * lengths[1], box.extents.z * lengths[2]);
    }
}

} // namespace

// What one load keeps beside the mesh: the chunks seen and the indices to check once every
// chunk is in.
struct GraphicsMesh::LoadState
{
    // Marks the chunk id as seen; true when it had been seen before.
    bool SeenBefore(uint32_t id)
    {
        if (id < kChunkIds)
        {
            // exchange sets the mark and returns its old value, so the first call for an id gives
            // false.
            return std::exchange(seen[id], true);
        }
        return !seenOther.insert(id).second;
    }

    bool seen[kChunkIds] = {};
    mem::set<uint32_t> seenOther; // ids the reader steps over
    // Set when the file is legal but the device could not make a buffer; it turns the result into
    // kInitPartial.
    bool partial = false;
    mem::vector<uint16_t> indices;      // chunk 5
    // Both chunks append here, so one check covers them.
    mem::vector<uint16_t> extraIndices; // chunks 11 and 14
    std::string informationError;       // the reason a chunk 3 was refused
};

void GraphicsMesh::MIFData::Clear()
{
    attachPoints.Clear();
    creationEntities.clear();
    creationAttachPoints.clear();
    skeletonEmitterBones.clear();
    rigidBodies.clear();
    joints.clear();
    text.clear();
}

// Without an engine the graphics engine is null, so there is no device: the mesh then loads its
// system data but no buffers, shaders or textures.
GraphicsMesh::GraphicsMesh(BaseResourceManager* manager, const std::string& fileName)
    : GraphicsMesh(manager, fileName, gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr)
{
}

GraphicsMesh::GraphicsMesh(BaseResourceManager* manager, const std::string& fileName,
                           GraphicsEngine* graphics)
    : Resource(manager, fileName, kResourceTypeMesh), graphicsEngine(graphics)
{
}

// For use without a graphics engine: buffers come from the given device, and ReadMaterials has no
// managers to load shaders or textures from.
GraphicsMesh::GraphicsMesh(BaseResourceManager* manager, const std::string& fileName, RenderDevice* device)
    : Resource(manager, fileName, kResourceTypeMesh), ownDevice(device)
{
}

GraphicsMesh::~GraphicsMesh()
{
    Destroy();
}

// The graphics engine's device is asked for at each use instead of being stored. A null result is
// legal, and the readers then skip the device buffers.
RenderDevice* GraphicsMesh::GetDevice() const
{
    return graphicsEngine != nullptr ? graphicsEngine->GetRenderDevice() : ownDevice;
}

void GraphicsMesh::PreLoadDependentResources()
{
    // Queued, never loaded here: the caller may hold a manager's lock.
    mem::vector<const Resource*> dependents;
    // The pointers are copied under the lock and queued after it is released, so queuing does not
    // happen inside this lock.
    Lock();
    dependents.reserve(textures.size() + 2 * materials.size());
    dependents.assign(textures.begin(), textures.end());
    for (const Material& material : materials)
    {
        dependents.push_back(material.shader);
        dependents.push_back(material.variantShader);
    }
    Unlock();
    EnqueueDependents(dependents, true);
}

// Expects an empty mesh, because several readers append to their lists. Gives kInitFailed for a
// lost device before anything is read, kInitNotInitialized for a malformed file, kInitPartial when
// a device buffer is missing, and kInitOk otherwise.
GraphicsMesh::InitResult GraphicsMesh::Initialize(const std::string& fileName, const void* data, int size)
{
    RenderDevice* device = GetDevice();
    if (device != nullptr && device->DeviceLost())
    {
        return kInitFailed;
    }
    const char* error = nullptr;
    LoadState state;
    BinaryReader file(data, data != nullptr && size > 0 ? uint32_t(size) : 0u);
    char magic[3] = {};
    file.ReadBytes(magic, 3);
    const uint8_t version = file.ReadUInt8();
    // A file shorter than four bytes fails here too, with the same message as a wrong tag.
    if (file.HasFailed() || std::memcmp(magic, "MSH", 3) != 0)
    {
        error = "the file does not start with \"MSH\"";
    }
    else if (version != 2)
    {
        error = "the version is not 2";
    }
    while (error == nullptr && file.GetRemaining() > 0)
    {
        if (file.GetRemaining() < 8)
        {
            error = "a chunk header runs past the end";
            break;
        }
        const uint32_t id = file.ReadUInt32();
        const int32_t chunkSize = file.ReadInt32();
        // The sign is tested first, so the cast to unsigned cannot turn a negative size into a
        // large one that passes.
        if (chunkSize < 0 || uint32_t(chunkSize) > file.GetRemaining())
        {
            error = "a chunk's size is negative or runs past the end";
            break;
        }
        const uint8_t* payload = file.GetCursor();
        const uint32_t payloadSize = uint32_t(chunkSize);
        // The file moves on to the next header before the payload is read, so the readers below do
        // not steer the walk. The bounding box chunk is the one that moves it back.
        file.Skip(payloadSize);
        // Every id, read or stepped over, comes at most once.
        if (state.SeenBefore(id))
        {
            error = "a chunk comes twice";
            break;
        }
        if (id == 3)
        {
            // This chunk is text with its own parser, so it skips the binary reader and the check
            // that a chunk is used up exactly.
            if (!ReadMIF(mifData, reinterpret_cast<const char*>(payload), payloadSize,
                         &state.informationError))
            {
                // error will point into this string. It lives in state, which outlasts the loop
                // and the log line.
                state.informationError = "the information text fails at " + state.informationError;
                error = state.informationError.c_str();
            }
            continue;
        }
        if (id >= kChunkIds || id == 1)
        {
            // Chunk 1 and unknown chunks are stepped over.
            continue;
        }
        // The reader sees this payload alone, so a wrong count in one chunk cannot reach into the
        // next.
        BinaryReader reader(payload, payloadSize);
        bool ok = true;
        switch (id)
        {
        case 0:
            // Text that does not fit is not kept; the chunk ends where its size says.
            if (!reader.ReadString(mifData.text))
            {
                mifData.text.clear();
            }
            reader.Skip(reader.GetRemaining());
            break;
        case 2:
            ok = ReadPhysicsMesh(reader, error);
            break;
        case 4:
            ok = ReadVertices(reader, state, error);
            break;
        case 5:
            ok = ReadFaces(reader, state, error);
            break;
        case 6:
            ok = ReadBones(reader, error);
            break;
        case 7:
            ok = ReadMaterials(reader, error);
            break;
        case 8:
            ok = ReadHitBoxes(reader, error);
            break;
        case 9:
            ok = ReadContours(reader, error);
            break;
        case 10:
        {
            // Checked before reading, so a short box chunk leaves the stored bounding box
            // untouched.
            if (payloadSize < kBoundingBoxSize)
            {
                error = "the bounding box chunk is shorter than 24 bytes";
                ok = false;
                break;
            }
            Vec3 minimum, maximum;
            reader.ReadVec3(minimum);
            reader.ReadVec3(maximum);
            TakeBoundingBox(fileName, minimum, maximum);
            // Exactly 24 bytes are the box whatever the size says: the next header follows.
            file.SetOffset(uint32_t(payload - file.GetBuffer()) + kBoundingBoxSize);
            // Uses up what is left of the payload, so that a size above 24 passes the end check
            // below.
            reader.Skip(reader.GetRemaining());
            break;
        }
        case 11:
            ok = ReadExtraFaces(reader, state, blendedFaceCount, blendedFaces, error);
            break;
        case 12:
            ok = ReadPortals(reader, error);
            break;
        case 13:
            ok = ReadSections(reader, error);
            break;
        case 14:
            ok = ReadExtraFaces(reader, state, paintableFaceCount, paintableFaces, error);
            break;
        default:
            break;
        }
        // A chunk must be read to its last byte; bytes left over mean that its counts and its size
        // disagree.
        if (ok && error == nullptr && reader.GetRemaining() != 0)
        {
            error = "a chunk does not end where its contents end";
        }
        // The general reason, for a reader that fails without naming one of its own.
        if (!ok && error == nullptr)
        {
            error = "a chunk's contents run past the chunk";
        }
    }
    if (error == nullptr)
    {
        // A mesh without section names gets one empty name, so after a successful load there is at
        // least one section.
        if (sections.empty())
        {
            sections.push_back(Names::empty);
        }
        // Waits until all chunks are in, because triangles may come before the vertices they name
        // and face sets before their materials. Its verdict is taken from error, not from the
        // returned value.
        CheckIndices(state, error);
    }
    if (error != nullptr)
    {
        LogRelease(kLogError, "Mesh '%s' is not valid: %s", fileName.c_str(), error);
        // Frees what the readers had already taken by then: buffers, shaders, textures and the
        // physics mesh.
        Destroy();
        return kInitNotInitialized;
    }
    // Must follow CheckIndices: it uses vertex numbers from the index buffer without testing them
    // again.
    ReducePalettes();
    FinishBounds();
    // Set only when both copies exist, since triangles without vertices, or the reverse, cannot
    // answer a geometry query.
    hasLocalGeometry = !localVertices.empty() && !localFaces.empty();
    return state.partial ? kInitPartial : kInitOk;
}

void GraphicsMesh::TakeBoundingBox(const std::string& fileName, const Vec3& minimum, const Vec3& maximum)
{
    // The box places and sizes whatever shows the mesh: static entities widen their level's box
    // with it, and the level's path mesh is built over every tile of that box. Nothing of a region
    // lies past the world's bound, so a box that holds a mesh need not either.
    const ABBox box = ABBox::FromMinMax(minimum, maximum);
    ABBox fitted;
    // On a refusal the bounding box keeps the value it had, and the load goes on.
    if (!Region::FitBox(box, fitted))
    {
        LogRelease(kLogWarning,
                   "Mesh '%s': the bounding box (%g, %g, %g) to (%g, %g, %g) is no box within %g of the "
                   "origin; it is left out",
                   fileName.c_str(), double(minimum.x), double(minimum.y), double(minimum.z),
                   double(maximum.x), double(maximum.y), double(maximum.z), double(Region::kMaxCoordinate));
        return;
    }
    // A box that already fits is taken without a message; the warning is for one that had to be
    // cut.
    if (!(fitted.center == box.center && fitted.halfExtents == box.halfExtents))
    {
        const Vec3 low = fitted.GetMin();
        const Vec3 high = fitted.GetMax();
        LogRelease(
            kLogWarning,
            "Mesh '%s': the bounding box (%g, %g, %g) to (%g, %g, %g) reaches past %g of the origin; it "
            "is held to (%g, %g, %g) to (%g, %g, %g)",
            fileName.c_str(), double(minimum.x), double(minimum.y), double(minimum.z), double(maximum.x),
            double(maximum.y), double(maximum.z), double(Region::kMaxCoordinate), double(low.x),
            double(low.y), double(low.z), double(high.x), double(high.y), double(high.z));
    }
    boundingBox = fitted;
}

bool GraphicsMesh::ReadPhysicsMesh(BinaryReader& reader, const char*& error)
{
    const void* payload = reader.GetCursor();
    const uint32_t size = reader.GetRemaining();
    // The whole payload counts as read from the start, so each early return below passes the end
    // check in Initialize.
    reader.Skip(size);
    PhysicsMeshManager* cache = Singleton<PhysicsMeshManager>::Get();
    // Looked up by file name first, so a mesh loaded from the same file shares the collision
    // geometry instead of building it again. Every path that leaves physicsMesh set is matched by
    // one ReleasePhysicsMesh in Destroy.
    physicsMesh = cache->GetPhysicsMesh(GetFileName());
    if (physicsMesh != nullptr)
    {
        return true;
    }
    PhysicsEngine2* physics = gEngine != nullptr ? gEngine->GetPhysicsEngine() : nullptr;
    PhysicsMeshBase* created = physics != nullptr ? physics->CreatePhysicsMesh() : nullptr;
    if (created == nullptr)
    {
        return true; // no simulation to collide with
    }
    created->SetFileName(GetFileName()); // its refusal line names the mesh file
    if (!created->Initialize(payload, int(size)))
    {
        // Not registered yet, so it still belongs to this method and has to be deleted here.
        delete created;
        error = "the physics mesh refuses the collision geometry";
        return false;
    }
    if (!cache->RegisterPhysicsMesh(GetFileName(), created))
    {
        // Another load registered the name first: share that one.
        delete created;
        physicsMesh = cache->GetPhysicsMesh(GetFileName());
        return true;
    }
    // Once registered, the object is given back through the manager and not deleted by the mesh.
    physicsMesh = created;
    return true;
}

// The chunk holds the attribute count, the stride, the vertex count, one type per attribute and
// then the vertices. Besides the buffers, it records where weights and bone indices lie, for
// ReducePalettes.
bool GraphicsMesh::ReadVertices(BinaryReader& reader, LoadState& state, const char*& error)
{
    const uint32_t attributeCount = reader.ReadUInt32();
    const uint32_t stride = reader.ReadUInt32();
    const uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || !Fits(reader, attributeCount, 4))
    {
        error = "the vertex attributes run past the chunk";
        return false;
    }
    mem::vector<RenderVertexElement> elements;
    // The running sum of attribute sizes. For types 0, 1, 5 and 6 it goes 0, 12, 24, 40, so the
    // weights start at byte 24 and the bone indices at byte 40.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < attributeCount; ++i)
    {
        const int32_t type = reader.ReadInt32();
        const AttributeFormat format = FormatOf(type);
        // Refused, not skipped: without its size, the offsets of all later attributes would be
        // unknown.
        if (format.bytes == 0)
        {
            error = "a vertex attribute type is not part of the format";
            return false;
        }
        if (type == 5)
        {
            weightOffset = int32_t(offset);
        }
        else if (type == 6)
        {
            boneIndexOffset = int32_t(offset);
        }
        else if (type == 14)
        {
            // AdjustShaderName reads this while the materials are read, so it affects only
            // materials that come after the vertex chunk.
            hasVertexColors = true;
        }
        elements.push_back({0, uint32_t(type), format.element});
        offset += format.bytes;
    }
    // A stride of 0 would let any count fit while the system copies take 32 bytes a vertex.
    if (!Fits(reader, count, stride) || (count != 0 && stride == 0))
    {
        error = "the vertex data run past the chunk";
        return false;
    }
    const uint8_t* vertices = reader.GetCursor();
    // Cannot wrap: the check above held the 64-bit product against the bytes left, which is a
    // 32-bit count.
    const uint32_t bytes = count * stride;
    reader.Skip(bytes);
    renderInfo.vertexCount = count;
    vertexStride = stride;
    // Depends on the bones read so far: the copy is skipped when the bones chunk came earlier, as
    // it serves unskinned geometry.
    if (renderInfo.boneCount == 0)
    {
        // Geometry queries read the first 32 bytes of each vertex; a shorter vertex is padded.
        localVertices.resize(count);
        const uint32_t kept = std::min(stride, kLocalVertexSize);
        for (uint32_t i = 0; i < count; ++i)
        {
            std::memcpy(localVertices[i].bytes, vertices + size_t(i) * stride, kept);
        }
    }
    RenderDevice* device = GetDevice();
    // A load without a device is complete with the system copies alone and does not count as
    // partial.
    if (count == 0 || device == nullptr)
    {
        return true;
    }
    if (!elements.empty())
    {
        renderInfo.vertexDeclaration =
            device->CreateVertexDeclaration(elements.data(), uint32_t(elements.size()));
    }
    renderInfo.vertexBuffer = bytes != 0 ? device->CreateVertexBuffer(bytes, vertices, 0) : nullptr;
    if (renderInfo.vertexBuffer == nullptr || (!elements.empty() && renderInfo.vertexDeclaration == nullptr))
    {
        // The file is sound but the device made no buffer or declaration, so the load goes on and
        // ends as partial.
        state.partial = true;
    }
    return true;
}

// The chunk holds the triangle count, the face set count, all the triangles and then the face
// sets, each with its own list of bones. A face set is a range of triangles that share a material
// and a bone palette.
bool GraphicsMesh::ReadFaces(BinaryReader& reader, LoadState& state, const char*& error)
{
    const uint32_t faceCount = reader.ReadUInt32();
    const uint32_t setCount = reader.ReadUInt32();
    // A triangle is three 16-bit indices, 6 bytes.
    if (reader.HasFailed() || !Fits(reader, faceCount, 6))
    {
        error = "the triangles run past the chunk";
        return false;
    }
    // Kept in the load state because the vertex count may not be known yet; CheckIndices tests
    // them at the end.
    state.indices.resize(size_t(faceCount) * 3);
    reader.ReadBytes(state.indices.data(), faceCount * 6);
    renderInfo.faceCount = faceCount;
    // Held against the smallest possible face set before the list is sized, so a huge count is
    // refused without a large allocation.
    if (!Fits(reader, setCount, kFaceSetMinimumSize))
    {
        error = "the face sets run past the chunk";
        return false;
    }
    renderInfo.faceSets.resize(setCount);
    renderInfo.faceSetCount = setCount;
    for (FaceSet& set : renderInfo.faceSets)
    {
        set.material = reader.ReadInt32();
        set.firstFace = reader.ReadInt32();
        set.faceCount = reader.ReadInt32();
        set.section = reader.ReadInt32();
        for (float& value : set.box)
        {
            value = reader.ReadFloat();
        }
        const uint32_t boneCount = reader.ReadUInt32();
        if (reader.HasFailed() || !Fits(reader, boneCount, 4))
        {
            error = "a face set's bones run past the chunk";
            return false;
        }
        set.bones.resize(boneCount);
        reader.ReadBytes(set.bones.data(), boneCount * 4);
        // Added in 64 bits, so a first face of 2147483647 with one face cannot wrap into range.
        // ReducePalettes walks this range without testing it again.
        if (set.firstFace < 0 || set.faceCount < 0 ||
            int64_t(set.firstFace) + set.faceCount > int64_t(faceCount))
        {
            error = "a face set lies outside the triangles";
            return false;
        }
    }
    // Follows the same rule as the vertex copy in ReadVertices, so both copies exist or are
    // missing together when the bones chunk comes before both or after both.
    if (renderInfo.boneCount == 0 && faceCount != 0)
    {
        localFaces.resize(faceCount);
        // Copies six bytes per triangle, so LocalFace has to remain three packed 16-bit indices.
        std::memcpy(static_cast<void*>(localFaces.data()), state.indices.data(), size_t(faceCount) * 6);
    }
    RenderDevice* device = GetDevice();
    if (faceCount != 0 && device != nullptr)
    {
        renderInfo.indexBuffer = device->CreateIndexBuffer(faceCount * 3, 2, state.indices.data(), 0);
        state.partial = state.partial || renderInfo.indexBuffer == nullptr;
    }
    return true;
}

// Reads the records as stored, with child ranges but no parents; FinishBones derives the rest.
bool GraphicsMesh::ReadBones(BinaryReader& reader, const char*& error)
{
    const uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || !Fits(reader, count, kBoneRecordSize))
    {
        error = "the bones run past the chunk";
        return false;
    }
    bones.resize(count);
    for (Bone& bone : bones)
    {
        bone.nameText = ReadName32(reader);
        bone.name = Name::Create(bone.nameText.c_str());
        bone.firstChild = reader.ReadInt32();
        bone.childCount = reader.ReadInt32();
        ReadCoords(reader, bone.local);
    }
    renderInfo.boneCount = count;
    return FinishBones(error);
}

// Derives all that follows from the child ranges and local frames: parents, an order with parents
// first, bind frames, heights and the name table. On failure the stamp stays 0 and the order
// empty, and AbsoluteFrames then declines to answer.
bool GraphicsMesh::FinishBones(const char*& error)
{
    const int32_t count = int32_t(bones.size());
    renderInfo.boneCount = uint32_t(count);
    boneTable.Clear();
    boneOrder.clear();
    // Cleared before the table changes and set again as the last step, so a half-built table is
    // not taken for a finished one.
    boneStamp = 0;
    for (Bone& bone : bones)
    {
        bone.parent = -1;
        bone.height = 0;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const Bone& bone = bones[size_t(i)];
        // A bone without children may hold any first child: loops over an empty range do not run.
        if (bone.childCount == 0)
        {
            continue;
        }
        if (bone.firstChild < 0 || bone.childCount < 0 || int64_t(bone.firstChild) + bone.childCount > count)
        {
            error = "a bone's children lie outside the bones";
            return false;
        }
        for (int32_t c = bone.firstChild; c < bone.firstChild + bone.childCount; ++c)
        {
            // Refuses a child that another bone already claimed, and a bone that lists itself. The
            // walk below relies on each bone being reached at most once.
            if (bones[size_t(c)].parent != -1 || c == i)
            {
                error = "a bone has two parents";
                return false;
            }
            bones[size_t(c)].parent = i;
        }
    }
    // Parents before children: roots first, then each bone's children. A bone not reached
    // lies on a cycle.
    mem::vector<int32_t> order;
    order.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        if (bones[size_t(i)].parent == -1)
        {
            order.push_back(i);
        }
    }
    // The list grows while it is walked. If bone 0 has children 1 and 2 and bone 1 has child 3, it
    // becomes 0, 1, 2, 3. The reference is to the bone table, so growing the order does not
    // invalidate it.
    for (size_t next = 0; next < order.size(); ++next)
    {
        const Bone& bone = bones[size_t(order[next])];
        for (int32_t c = bone.firstChild; c < bone.firstChild + bone.childCount; ++c)
        {
            order.push_back(c);
        }
    }
    if (order.size() != size_t(count))
    {
        error = "the bones form a cycle";
        return false;
    }
    // In this order the parent's absolute frame is ready when a child needs it.
    for (int32_t index : order)
    {
        Bone& bone = bones[size_t(index)];
        bone.absoluteBind =
            bone.parent < 0 ? bone.local : bones[size_t(bone.parent)].absoluteBind * bone.local;
        // Takes a vertex from the bind pose into the bone's space; the skinning matrices are built
        // from it.
        bone.inverseBind = bone.absoluteBind.GetInverse();
    }
    // Walks from the last bones back to the roots, so that a child's height is final before it
    // counts for its parent. A leaf has height 0; in a chain of three bones the root has 2.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
    {
        const Bone& bone = bones[size_t(*it)];
        if (bone.parent >= 0)
        {
            int32_t& height = bones[size_t(bone.parent)].height;
            height = std::max(height, bone.height + 1);
        }
    }
    for (int32_t i = 0; i < count; ++i)
    {
        boneTable.Insert(bones[size_t(i)].name, i);
    }
    boneOrder = std::move(order);
    // A new number each time, so frames cached for an earlier table cannot match. Relaxed order is
    // enough, because only the uniqueness of the number matters.
    boneStamp = gNextBoneStamp.fetch_add(1, std::memory_order_relaxed);
    return true;
}

std::string GraphicsMesh::AdjustShaderName(std::string name) const
{
    const char* from = renderInfo.boneCount != 0 ? "static" : "skinned";
    const char* to = renderInfo.boneCount != 0 ? "skinned" : "static";
    const size_t at = name.find(from);
    // Replaces the first match only; a name with neither word stays as it is.
    if (at != std::string::npos)
    {
        name.replace(at, std::strlen(from), to);
    }
    if (hasVertexColors)
    {
        static const char* const kColored[][2] = {
            {"shaders/standardstatic.ssh", "shaders/standardunusedcolorstatic.ssh"},
            {"shaders/standardskinned.ssh", "shaders/standardunusedcolorskinned.ssh"},
            {"shaders/standardglowstatic.ssh", "shaders/standardglowunusedcolorstatic.ssh"},
            {"shaders/standardglowskinned.ssh", "shaders/standardglowunusedcolorskinned.ssh"},
        };
        for (const auto& pair : kColored)
        {
            // Matches whole names, so vertex colours change nothing for a shader outside this
            // table. The names are lower case with forward slashes, and ReadMaterials normalises
            // its names before it calls.
            if (name == pair[0])
            {
                return pair[1];
            }
        }
    }
    return name;
}

// Reads each material's shader name and parameters. Without managers it still reads every byte, so
// a malformed chunk is refused whether or not there is a graphics engine.
bool GraphicsMesh::ReadMaterials(BinaryReader& reader, const char*& error)
{
    const uint32_t count = reader.ReadUInt32();
    // A material is at least its name's length and its parameter count.
    if (reader.HasFailed() || !Fits(reader, count, 8))
    {
        error = "the materials run past the chunk";
        return false;
    }
    BaseResourceManager* shaderManager =
        graphicsEngine != nullptr ? graphicsEngine->GetShaderManager() : nullptr;
    BaseResourceManager* textureManager =
        graphicsEngine != nullptr ? graphicsEngine->GetTextureManager() : nullptr;
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    materials.reserve(count);
    for (uint32_t m = 0; m < count; ++m)
    {
        std::string shaderName;
        if (!reader.ReadString(shaderName))
        {
            error = "a material's shader name is too long or runs past the chunk";
            return false;
        }
        NormalizeFileName(shaderName);
        // Added to the list before its shaders are loaded, so that Destroy finds and unloads them
        // if a later read fails.
        materials.emplace_back();
        Material& material = materials.back();
        material.shaderName = AdjustShaderName(shaderName);
        if (shaderManager != nullptr)
        {
            material.shader = static_cast<GraphicsShader2*>(shaderManager->LoadResource(material.shaderName));
            std::string variant;
            const size_t dot = material.shaderName.rfind('.');
            // The variant has a T before the extension: shaders/standardstatic.ssh gives
            // shaders/standardstaticT.ssh. A name without a dot has no variant.
            if (dot != std::string::npos)
            {
                variant = material.shaderName.substr(0, dot) + "T" + material.shaderName.substr(dot);
            }
            // Opened only to learn whether the file exists, and closed again at once.
            File* probe = files != nullptr && !variant.empty()
                              ? files->OpenFile(variant.c_str(), kFileModeRead)
                              : nullptr;
            const bool variantExists = probe != nullptr;
            if (variantExists)
            {
                files->CloseFile(probe);
            }
            // Without a variant file the same shader is requested a second time. Destroy unloads
            // both pointers, so each has to come from its own request.
            material.variantShader = static_cast<GraphicsShader2*>(
                shaderManager->LoadResource(variantExists ? variant : material.shaderName));
            // Whether a texture is kept depends on the shaders' parameters: they load now, on
            // this thread, through the loader (which never unloads here).
            for (GraphicsShader2* shader : {material.shader, material.variantShader})
            {
                if (shader != nullptr && shader->GetResourceLoader() != nullptr &&
                    shader->GetLoadedState() != kLoaded)
                {
                    shader->GetResourceLoader()->LoadResource(shader);
                }
            }
        }
        const uint32_t parameterCount = reader.ReadUInt32();
        // A parameter is at least its name's length and its type.
        if (reader.HasFailed() || !Fits(reader, parameterCount, 8))
        {
            error = "a material's parameters run past the chunk";
            return false;
        }
        for (uint32_t p = 0; p < parameterCount; ++p)
        {
            std::string name;
            if (!reader.ReadString(name))
            {
                error = "a parameter name is too long or runs past the chunk";
                return false;
            }
            ShaderParameter parameter;
            parameter.name = Name::Create(name.c_str());
            parameter.type = reader.ReadUInt32();
            // A parameter that is not kept is still read to its end, or the next one would start
            // at the wrong byte.
            bool keep = true;
            // Types made of plain floats only set their number here; the loop after the switch
            // reads them.
            uint32_t floats = 0;
            switch (parameter.type)
            {
            case 0:
                parameter.integer = reader.ReadInt32();
                break;
            case 1:
                parameter.flag = reader.ReadInt32() != 0;
                break;
            case 2:
            {
                // The text is read to step past it; the parameter does not store it.
                std::string text;
                if (!reader.ReadString(text))
                {
                    error = "a parameter's text is too long or runs past the chunk";
                    return false;
                }
                break;
            }
            case 3:
                floats = 12;
                break;
            case 4:
                floats = 16;
                break;
            case 7:
            {
                std::string texture;
                if (!reader.ReadString(texture))
                {
                    error = "a texture name is too long or runs past the chunk";
                    return false;
                }
                // A texture parameter is kept when at least one of the two shaders knows it. With
                // neither shader present it is dropped and its texture is not loaded.
                keep = (material.shader != nullptr && material.shader->HasParameter(parameter.name)) ||
                       (material.variantShader != nullptr &&
                        material.variantShader->HasParameter(parameter.name));
                // A kept parameter with an empty texture name stays in the list with no texture,
                // and SetShaderParameters then sets none for it.
                if (keep && !texture.empty() && textureManager != nullptr)
                {
                    parameter.texture = static_cast<GraphicsTexture*>(textureManager->LoadResource(texture));
                    if (parameter.texture != nullptr)
                    {
                        // One entry per request, repeats included, so that Destroy unloads a
                        // texture as often as it was requested.
                        textures.push_back(parameter.texture);
                    }
                }
                break;
            }
            case 8:
                floats = 2;
                break;
            case 9:
                floats = 3;
                break;
            case 10:
                floats = 1;
                break;
            case 11:
                floats = 4;
                break;
            default:
                keep = false; // 5, 6 and above 11 carry no value
                break;
            }
            for (uint32_t f = 0; f < floats; ++f)
            {
                parameter.values[f] = reader.ReadFloat();
            }
            // One test after the switch and the float loop covers the value of every type.
            if (reader.HasFailed())
            {
                error = "a parameter's value runs past the chunk";
                return false;
            }
            if (keep)
            {
                material.parameters.push_back(parameter);
            }
        }
    }
    return true;
}

// Axes are made unit length while the extents stay as stored. The bone index may be negative, in
// which case the pose query finds the bone by the box's name.
bool GraphicsMesh::ReadHitBoxes(BinaryReader& reader, const char*& error)
{
    const uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || !Fits(reader, count, kHitBoxRecordSize))
    {
        error = "the hit boxes run past the chunk";
        return false;
    }
    hitBoxes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        HitBox box;
        const std::string name = ReadName32(reader);
        box.name = Name::Create(name.c_str());
        reader.ReadVec3(box.extents);
        ReadCoords(reader, box.frame);
        box.bone = reader.ReadInt32();
        // A box with an infinite or undefined extent is left out without an error, so the boxes
        // after it move down one index.
        if (!IsFiniteVertex(box.extents))
        {
            continue;
        }
        NormaliseBox(box, false);
        hitBoxes.push_back(box);
    }
    return true;
}

// Each contour is a closed ring of points; a sideways direction is worked out for every point from
// its two neighbours.
bool GraphicsMesh::ReadContours(BinaryReader& reader, const char*& error)
{
    const uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || !Fits(reader, count, 4))
    {
        error = "the contours run past the chunk";
        return false;
    }
    for (uint32_t c = 0; c < count; ++c)
    {
        const uint32_t points = reader.ReadUInt32();
        // A point is a position and a normal, 24 bytes.
        if (reader.HasFailed() || !Fits(reader, points, 24))
        {
            error = "a contour's points run past the chunk";
            return false;
        }
        auto contour = std::make_unique<Contour>();
        contour->points.resize(points);
        for (ContourPoint& point : contour->points)
        {
            reader.ReadVec3(point.position);
            reader.ReadVec3(point.normal);
        }
        for (uint32_t i = 0; i < points; ++i)
        {
            // The count is added before 1 is subtracted, so that index 0 does not wrap below zero:
            // in a ring of 4, point 0 has neighbours 3 and 1.
            const Vec3& previous = contour->points[(i + points - 1) % points].position;
            const Vec3& next = contour->points[(i + 1) % points].position;
            const Vec3 tangent = Normalize(next - previous);
            // At right angles to both the local direction of the ring and the point's normal.
            contour->points[i].side = Normalize(Cross(tangent, contour->points[i].normal));
        }
        contours.push_back(std::move(contour));
    }
    return true;
}

// Serves chunks 11 and 14, which differ only in the members they fill, passed in by reference.
bool GraphicsMesh::ReadExtraFaces(BinaryReader& reader, LoadState& state, uint32_t& count,
                                  RenderIndexBuffer*& buffer, const char*& error)
{
    count = reader.ReadUInt32();
    if (reader.HasFailed() || !Fits(reader, count, 6))
    {
        error = "the extra triangles run past the chunk";
        return false;
    }
    // The other extra chunk may have added its indices already; this chunk's own start here.
    const size_t first = state.extraIndices.size();
    state.extraIndices.resize(first + size_t(count) * 3);
    reader.ReadBytes(state.extraIndices.data() + first, count * 6);
    RenderDevice* device = GetDevice();
    if (count == 0 || device == nullptr)
    {
        return true;
    }
    buffer = device->CreateIndexBuffer(count * 3, 2, nullptr, 0);
    uint16_t* indices = buffer != nullptr ? buffer->Lock() : nullptr;
    if (indices == nullptr)
    {
        // Failing to make or lock the buffer costs these extra triangles on the device, not the
        // mesh: the load goes on as partial.
        device->DestroyIndexBuffer(&buffer);
        state.partial = true;
        return true;
    }
    std::memcpy(indices, state.extraIndices.data() + first, size_t(count) * 6);
    buffer->Unlock();
    return true;
}

bool GraphicsMesh::ReadPortals(BinaryReader& reader, const char*& error)
{
    const uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || !Fits(reader, count, 4))
    {
        error = "the portals run past the chunk";
        return false;
    }
    for (uint32_t p = 0; p < count; ++p)
    {
        const uint32_t triangles = reader.ReadUInt32();
        // A triangle is three corners of 12 bytes each, 36 bytes.
        if (reader.HasFailed() || !Fits(reader, triangles, 36))
        {
            error = "a portal's triangles run past the chunk";
            return false;
        }
        auto portal = std::make_unique<Portal>();
        portal->triangles.resize(triangles);
        for (Portal::Triangle& triangle : portal->triangles)
        {
            for (Vec3& corner : triangle.corners)
            {
                reader.ReadVec3(corner);
            }
        }
        portals.push_back(std::move(portal));
    }
    return true;
}

bool GraphicsMesh::ReadSections(BinaryReader& reader, const char*& error)
{
    const uint32_t count = reader.ReadUInt32();
    // Each name takes at least the 4 bytes of its length, so the count is bounded before space is
    // reserved.
    if (reader.HasFailed() || !Fits(reader, count, 4))
    {
        error = "the section names run past the chunk";
        return false;
    }
    sections.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        std::string name;
        if (!reader.ReadString(name))
        {
            error = "a section name is too long or runs past the chunk";
            return false;
        }
        sections.push_back(Name::Create(name.c_str()));
    }
    return true;
}

// Tests the references that cross chunks. A mesh with triangles but no vertices fails, since no
// index is below 0.
bool GraphicsMesh::CheckIndices(const LoadState& state, const char*& error) const
{
    const uint32_t vertexCount = renderInfo.vertexCount;
    auto inRange = [vertexCount](uint16_t index) { return index < vertexCount; };
    if (!std::all_of(state.indices.begin(), state.indices.end(), inRange) ||
        !std::all_of(state.extraIndices.begin(), state.extraIndices.end(), inRange))
    {
        error = "a triangle names a vertex past the vertices";
        return false;
    }
    for (const FaceSet& set : renderInfo.faceSets)
    {
        // The cast turns a negative material into a very large number, so one comparison covers
        // both ends: -1 becomes 4294967295.
        if (uint32_t(set.material) >= materials.size())
        {
            error = "a face set's material is past the materials";
            return false;
        }
        for (uint32_t bone : set.bones)
        {
            if (bone >= bones.size())
            {
                error = "a face set's palette names a bone past the bones";
                return false;
            }
        }
    }
    for (const HitBox& box : hitBoxes)
    {
        // A negative bone is legal here: such a box is placed by its name in GetHitBox.
        if (box.bone >= 0 && uint32_t(box.bone) >= bones.size())
        {
            error = "a hit box follows a bone past the bones";
            return false;
        }
    }
    return true;
}

// Shrinks each face set's bone palette towards the number of bones the graphics engine allows.
// Bones low in the hierarchy are folded into their parents, and the index bytes in the vertices,
// which are positions in the palette, are rewritten to match. Palettes within the limit stay as
// they are.
void GraphicsMesh::ReducePalettes()
{
    RenderDevice* device = GetDevice();
    // Without a graphics engine the limit is 27.
    const int limit = graphicsEngine != nullptr ? graphicsEngine->GetMaxNumBones() : 27;
    // Four index bytes and sixteen weight bytes must lie inside every vertex.
    if (device == nullptr || renderInfo.vertexBuffer == nullptr || renderInfo.indexBuffer == nullptr ||
        boneIndexOffset < 0 || weightOffset < 0 || uint32_t(boneIndexOffset) + 4 > vertexStride ||
        uint32_t(weightOffset) + 16 > vertexStride)
    {
        return;
    }
    // Looks for an oversized palette first, so the buffers are not locked for nothing.
    const bool needed = std::any_of(renderInfo.faceSets.begin(), renderInfo.faceSets.end(),
                                    [limit](const FaceSet& set) { return set.bones.size() > size_t(limit); });
    if (!needed)
    {
        return;
    }
    auto* vertices = static_cast<uint8_t*>(renderInfo.vertexBuffer->Lock(0, 0, 0));
    if (vertices == nullptr)
    {
        return;
    }
    const uint16_t* indices = renderInfo.indexBuffer->Lock();
    if (indices == nullptr)
    {
        // The vertex buffer is locked already and has to be let go before leaving.
        renderInfo.vertexBuffer->Unlock();
        return;
    }
    // The locked indices are the ones the chunk held, checked against the vertices.
    struct Entry
    {
        // own is the bone of this palette place and mapped the bone that stands in for it; the two
        // are equal while the bone is kept. newIndex is its place in the smaller palette, -1 until
        // known.
        uint32_t own;
        uint32_t mapped;
        int32_t newIndex;
    };
    mem::vector<uint8_t> rewritten(renderInfo.vertexCount);
    for (FaceSet& set : renderInfo.faceSets)
    {
        const size_t n = set.bones.size();
        if (n <= size_t(limit))
        {
            continue;
        }
        // The number of bones that have to go: a palette of 30 with a limit of 27 has to lose 3.
        size_t excess = n - size_t(limit);
        mem::vector<Entry> entries(n);
        for (size_t j = 0; j < n; ++j)
        {
            entries[j] = {set.bones[j] & 0xFF, set.bones[j] & 0xFF, -1};
        }
        // Looks in the palette as it was before folding, so a parent that has itself been folded
        // still counts as present. The passes below follow such chains.
        auto inPalette = [&set](uint32_t bone)
        { return std::find(set.bones.begin(), set.bones.end(), bone) != set.bones.end(); };
        // Leaves go first, then the bones above them up to height 3, so that the finest joints are
        // given up before those that carry more of the body. If too few bones qualify, the palette
        // stays above the limit.
        for (int height = 0; height <= 3 && excess > 0; ++height)
        {
            for (size_t j = 0; j < n && excess > 0; ++j)
            {
                // Palette entries were checked against the bones; the low byte may still name
                // one past them.
                if (entries[j].own >= bones.size())
                {
                    continue;
                }
                const Bone& bone = bones[entries[j].own];
                if (bone.height == height && bone.parent >= 0 && entries[j].mapped == entries[j].own &&
                    inPalette(uint32_t(bone.parent)))
                {
                    entries[j].mapped = uint32_t(bone.parent) & 0xFF;
                    --excess;
                }
            }
        }
        // Emptied only after the last use of inPalette. The kept bones go back in their old order,
        // and each notes its new place.
        set.bones.clear();
        for (Entry& entry : entries)
        {
            if (entry.mapped == entry.own)
            {
                entry.newIndex = int32_t(set.bones.size());
                set.bones.push_back(entry.own);
            }
        }
        // A folded bone may point to a parent that was folded too, so places are handed down over
        // several passes. If bones 5 and 4 are folded and 3 is kept at place 2, then 4 gets place
        // 2 and 5 takes it from 4.
        for (int pass = 0; pass < 10; ++pass)
        {
            bool unresolved = false;
            for (Entry& entry : entries)
            {
                if (entry.newIndex >= 0)
                {
                    continue;
                }
                for (const Entry& other : entries)
                {
                    if (other.newIndex >= 0 && other.own == entry.mapped)
                    {
                        entry.newIndex = other.newIndex;
                        break;
                    }
                }
                unresolved = unresolved || entry.newIndex < 0;
            }
            if (!unresolved)
            {
                break;
            }
        }
        std::fill(rewritten.begin(), rewritten.end(), uint8_t(0));
        for (int32_t f = set.firstFace; f < set.firstFace + set.faceCount; ++f)
        {
            for (int corner = 0; corner < 3; ++corner)
            {
                const uint16_t vertex = indices[size_t(f) * 3 + size_t(corner)];
                // A vertex shared by several triangles of the set is rewritten once; a second time
                // would take its new places for old ones.
                if (rewritten[vertex] != 0)
                {
                    continue;
                }
                rewritten[vertex] = 1;
                uint8_t* bytes = vertices + size_t(vertex) * vertexStride + size_t(boneIndexOffset);
                for (int k = 0; k < 4; ++k)
                {
                    // A byte that is no palette position, or whose entry found no new place,
                    // stays as it is.
                    if (bytes[k] < n && entries[bytes[k]].newIndex >= 0)
                    {
                        // If place 6 was folded into a parent now at place 2, the byte 6 becomes
                        // 2. The weights are not changed, so the parent takes over the share of
                        // the folded bone.
                        bytes[k] = uint8_t(entries[bytes[k]].newIndex);
                    }
                }
            }
        }
    }
    renderInfo.indexBuffer->Unlock();
    renderInfo.vertexBuffer->Unlock();
}

void GraphicsMesh::FinishBounds()
{
    rootMotionBone = Name::noName;
    // The first bone without a parent, in file order, carries the root motion; a mesh without
    // bones has none.
    for (const Bone& bone : bones)
    {
        if (bone.parent == -1)
        {
            rootMotionBone = bone.name;
            break;
        }
    }
    if (physicsMesh == nullptr)
    {
        return;
    }
    const ABBox& physical = physicsMesh->GetBoundingBox();
    // Without vertices the collision box replaces the stored one; otherwise the result encloses
    // both.
    boundingBox = renderInfo.vertexCount == 0 ? physical : boundingBox.Merge(physical);
}

void GraphicsMesh::ReleaseResource(Resource*& resource) const
{
    // A resource without a manager is not unloaded here, only forgotten.
    if (resource != nullptr && resource->GetResourceManager() != nullptr)
    {
        resource->GetResourceManager()->UnloadResource(resource);
    }
    resource = nullptr;
}

// Leaves a mesh without geometry but with a box of some size, unlike the zero box that Destroy
// leaves.
void GraphicsMesh::InitializeDefault()
{
    Destroy();
    boundingBox = ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1));
}

// Gives back what the mesh holds and resets the members to their empty values, so it can run after
// a failed Initialize and again in the destructor.
void GraphicsMesh::Destroy()
{
    for (GraphicsTexture*& texture : textures)
    {
        // A reference to a Resource pointer cannot bind to a texture pointer, so a copy is passed;
        // the list itself is cleared afterwards.
        Resource* resource = texture;
        ReleaseResource(resource);
    }
    textures.clear();
    for (Material& material : materials)
    {
        Resource* shader = material.shader;
        Resource* variant = material.variantShader;
        ReleaseResource(shader);
        ReleaseResource(variant);
    }
    materials.clear();
    RenderDevice* device = GetDevice();
    if (device != nullptr)
    {
        device->DestroyVertexBuffer(&renderInfo.vertexBuffer);
        device->DestroyVertexDeclaration(&renderInfo.vertexDeclaration);
        device->DestroyIndexBuffer(&renderInfo.indexBuffer);
        device->DestroyIndexBuffer(&blendedFaces);
        device->DestroyIndexBuffer(&paintableFaces);
    }
    // Has to come after the device calls, since it overwrites the buffer pointers they need.
    renderInfo = MeshRenderInfo();
    blendedFaceCount = 0;
    paintableFaceCount = 0;
    sections.clear();
    hitBoxes.clear();
    bones.clear();
    boneTable.Clear();
    boneOrder.clear();
    // With stamp 0, AbsoluteFrames returns null instead of frames cached for the old bones.
    boneStamp = 0;
    rootMotionBone = Name::noName;
    if (physicsMesh != nullptr)
    {
        // Gives back the one use taken in ReadPhysicsMesh; other meshes of the same name may share
        // the object.
        Singleton<PhysicsMeshManager>::Get()->ReleasePhysicsMesh(GetFileName());
        physicsMesh = nullptr;
    }
    contours.clear();
    portals.clear();
    boundingBox = ABBox(Vec3(0, 0, 0), Vec3(0, 0, 0));
    mifData.Clear();
    localVertices.clear();
    localFaces.clear();
    hasLocalGeometry = false;
    hasVertexColors = false;
    // -1 means that the vertices have no such attribute, which makes ReducePalettes return early.
    weightOffset = -1;
    boneIndexOffset = -1;
    vertexStride = 0;
}

void GraphicsMesh::LogInfo() const
{
    Resource::LogInfo();
}

// Counts used sizes, not capacities, of what is in memory now and does not ask for a load. A
// shared physics mesh is counted in full for each mesh that holds it.
unsigned GraphicsMesh::GetSystemMemoryUsage() const
{
    size_t bytes = sizeof(*this);
    bytes += sections.size() * sizeof(Name);
    for (const FaceSet& set : renderInfo.faceSets)
    {
        bytes += sizeof(FaceSet) + set.bones.size() * sizeof(uint32_t);
    }
    bytes += hitBoxes.size() * sizeof(HitBox);
    for (const Bone& bone : bones)
    {
        bytes += sizeof(Bone) + bone.nameText.size();
    }
    // The table counts with all its slots, used or not, once it has been allocated.
    bytes +=
        boneTable.IsAllocated() ? sizeof(NameSlotTable<int32_t>::Slot) * NameSlotTable<int32_t>::kSlots : 0;
    for (const Material& material : materials)
    {
        bytes += sizeof(Material) + material.parameters.size() * sizeof(ShaderParameter);
    }
    bytes += textures.size() * sizeof(GraphicsTexture*);
    bytes += physicsMesh != nullptr ? physicsMesh->GetAllocatedSize() : 0;
    for (const auto& contour : contours)
    {
        bytes += sizeof(Contour) + contour->points.size() * sizeof(ContourPoint);
    }
    for (const auto& portal : portals)
    {
        bytes += sizeof(Portal) + portal->triangles.size() * sizeof(Portal::Triangle);
    }
    bytes += mifData.attachPoints.IsAllocated()
                 ? sizeof(NameSlotTable<AttachPoint>::Slot) * NameSlotTable<AttachPoint>::kSlots
                 : 0;
    for (const std::string& text : mifData.creationEntities)
    {
        bytes += text.size();
    }
    for (const std::string& text : mifData.creationAttachPoints)
    {
        bytes += text.size();
    }
    for (const std::string& text : mifData.skeletonEmitterBones)
    {
        bytes += text.size();
    }
    for (const RigidBodyDescription& body : mifData.rigidBodies)
    {
        bytes += sizeof(RigidBodyDescription) + body.parentNameText.size() + body.childNameText.size();
        for (const FusedBone& bone : body.fusedBones)
        {
            bytes += sizeof(FusedBone) + bone.nameText.size();
        }
    }
    bytes += mifData.joints.size() * sizeof(JointDescription) + mifData.text.size();
    if (!localVertices.empty() && !localFaces.empty())
    {
        bytes += localVertices.size() * sizeof(LocalVertex) + localFaces.size() * sizeof(LocalFace);
    }
    return unsigned(bytes);
}

unsigned GraphicsMesh::GetVideoMemoryUsage() const
{
    return (renderInfo.vertexBuffer != nullptr ? renderInfo.vertexBuffer->GetSize() : 0) +
           (renderInfo.indexBuffer != nullptr ? renderInfo.indexBuffer->GetSize() : 0);
}

// Takes over only the half extents; everything else in the box stays at its default.
OBBox GraphicsMesh::GetOBBox() const
{
    OBBox box;
    box.halfExtents = boundingBox.halfExtents;
    return box;
}

// Reports without loading anything itself. The first resource that is not loaded ends the check,
// so those after it are not marked as used in that call.
bool GraphicsMesh::GetIsReadyToUse(bool includeVariants) const
{
    MarkAsUsed();
    if (GetLoadedState() != kLoaded)
    {
        return false;
    }
    auto ready = [](const Resource* resource)
    {
        // A missing shader or texture counts as ready; otherwise it would hold the mesh back for
        // good.
        if (resource == nullptr)
        {
            return true;
        }
        resource->MarkAsUsed();
        return resource->GetLoadedState() == kLoaded;
    };
    for (const Material& material : materials)
    {
        if (!ready(material.shader) || (includeVariants && !ready(material.variantShader)))
        {
            return false;
        }
    }
    return std::all_of(textures.begin(), textures.end(), ready);
}

int GraphicsMesh::GetNumVertices() const
{
    EnsureAvailable();
    return int(renderInfo.vertexCount);
}

int GraphicsMesh::GetNumBones() const
{
    EnsureAvailable();
    return int(bones.size());
}

int GraphicsMesh::GetNumHitBoxes() const
{
    EnsureAvailable();
    return int(hitBoxes.size());
}

int GraphicsMesh::GetNumFaceSets() const
{
    EnsureAvailable();
    return int(renderInfo.faceSetCount);
}

// An index past the end wraps around: with 3 face sets, 5 gives set 2. Null is returned only when
// there are none.
const GraphicsMesh::FaceSet* GraphicsMesh::GetFaceSet(unsigned i) const
{
    EnsureAvailable();
    if (renderInfo.faceSets.empty())
    {
        return nullptr;
    }
    return &renderInfo.faceSets[i % renderInfo.faceSets.size()];
}

const ABBox& GraphicsMesh::GetBoundingBox() const
{
    EnsureAvailable();
    return boundingBox;
}

RenderVertexBuffer* GraphicsMesh::GetVertexBuffer() const
{
    EnsureAvailable();
    return renderInfo.vertexBuffer;
}

RenderVertexDeclaration* GraphicsMesh::GetVertexDeclaration() const
{
    EnsureAvailable();
    return renderInfo.vertexDeclaration;
}

RenderIndexBuffer* GraphicsMesh::GetIndexBuffer() const
{
    EnsureAvailable();
    return renderInfo.indexBuffer;
}

const GraphicsMesh::MeshRenderInfo& GraphicsMesh::GetMeshRenderInfo() const
{
    EnsureAvailable();
    return renderInfo;
}

int GraphicsMesh::GetNumMaterials() const
{
    EnsureAvailable();
    return int(materials.size());
}

const GraphicsMesh::Material* GraphicsMesh::GetMaterial(int i) const
{
    EnsureAvailable();
    // The sign is tested before the cast. The pointer refers to the mesh's own list, so it must
    // not be kept past a Destroy.
    return i >= 0 && size_t(i) < materials.size() ? &materials[size_t(i)] : nullptr;
}

const GraphicsMesh::Bone* GraphicsMesh::GetBone(int i) const
{
    EnsureAvailable();
    return i >= 0 && size_t(i) < bones.size() ? &bones[size_t(i)] : nullptr;
}

// Uses the name table that FinishBones fills, so bones set without it are not found. Gives -1 for
// an unknown name.
int GraphicsMesh::GetBoneIndex(const Name& name) const
{
    EnsureAvailable();
    const int32_t* index = boneTable.Find(name);
    return index != nullptr ? *index : -1;
}

const GraphicsMesh::HitBox* GraphicsMesh::GetHitBox(int i) const
{
    EnsureAvailable();
    return i >= 0 && size_t(i) < hitBoxes.size() ? &hitBoxes[size_t(i)] : nullptr;
}

// GetHitBoxIndex has already made the mesh available, so the list can be used directly.
const GraphicsMesh::HitBox* GraphicsMesh::GetHitBox(const Name& name) const
{
    const int index = GetHitBoxIndex(name);
    return index >= 0 ? &hitBoxes[size_t(index)] : nullptr;
}

// Searches in file order, so of two boxes with one name the first is found.
int GraphicsMesh::GetHitBoxIndex(const Name& name) const
{
    EnsureAvailable();
    for (size_t i = 0; i < hitBoxes.size(); ++i)
    {
        if (hitBoxes[i].name == name)
        {
            return int(i);
        }
    }
    return -1;
}

// Returns a copy of the box placed by the pose. A box with a bone index moves with that bone; one
// without takes over the whole frame of the bone that bears its name. An index out of range gives
// a default box.
GraphicsMesh::HitBox GraphicsMesh::GetHitBox(int i, const SkeletalPose& pose) const
{
    EnsureAvailable();
    if (i < 0 || size_t(i) >= hitBoxes.size())
    {
        return HitBox();
    }
    HitBox box = hitBoxes[size_t(i)];
    if (box.bone >= 0)
    {
        // The stored frame is relative to the bone, so the bone's posed frame goes on the left.
        box.frame = GetAbsCoords(pose, int(box.bone)) * box.frame;
    }
    else
    {
        const int found = GetBoneIndex(box.name);
        if (found < 0)
        {
            // No bone to follow: the box comes back as stored. Its axes were made unit length on
            // loading, so it needs no further step.
            box.bone = -1;
            return box;
        }
        box.frame = GetAbsCoords(pose, found);
        box.bone = found;
    }
    // Moves scaling in the pose from the axes into the extents: a bone scaled by 2 turns an extent
    // of 3 into 6.
    NormaliseBox(box, true);
    return box;
}

int GraphicsMesh::GetNumContours() const
{
    EnsureAvailable();
    return int(contours.size());
}

const GraphicsMesh::Contour* GraphicsMesh::GetContour(int i) const
{
    EnsureAvailable();
    return i >= 0 && size_t(i) < contours.size() ? contours[size_t(i)].get() : nullptr;
}

int GraphicsMesh::GetNumPortals() const
{
    EnsureAvailable();
    return int(portals.size());
}

const GraphicsMesh::Portal* GraphicsMesh::GetPortal(int i) const
{
    EnsureAvailable();
    return i >= 0 && size_t(i) < portals.size() ? portals[size_t(i)].get() : nullptr;
}

int GraphicsMesh::GetNumSections() const
{
    EnsureAvailable();
    return int(sections.size());
}

Name GraphicsMesh::GetSection(int i) const
{
    EnsureAvailable();
    return i >= 0 && size_t(i) < sections.size() ? sections[size_t(i)] : Name::noName;
}

Name GraphicsMesh::GetRootMotionBone() const
{
    EnsureAvailable();
    return rootMotionBone;
}

PhysicsMeshBase* GraphicsMesh::GetPhysicsMesh() const
{
    EnsureAvailable();
    return physicsMesh;
}

int GraphicsMesh::GetNumRigidBodyDescriptions() const
{
    EnsureAvailable();
    return int(mifData.rigidBodies.size());
}

const RigidBodyDescription* GraphicsMesh::GetRigidBodyDescription(int i) const
{
    EnsureAvailable();
    return i >= 0 && size_t(i) < mifData.rigidBodies.size() ? &mifData.rigidBodies[size_t(i)] : nullptr;
}

int GraphicsMesh::GetNumJointDescriptions() const
{
    EnsureAvailable();
    return int(mifData.joints.size());
}

const JointDescription* GraphicsMesh::GetJointDescription(int i) const
{
    EnsureAvailable();
    return i >= 0 && size_t(i) < mifData.joints.size() ? &mifData.joints[size_t(i)] : nullptr;
}

bool GraphicsMesh::HasRigidBodyData() const
{
    EnsureAvailable();
    return !mifData.rigidBodies.empty();
}

// With ensure false it returns what is in memory now, which may be empty, without calling
// EnsureAvailable.
const GraphicsMesh::MIFData& GraphicsMesh::GetMIFData(bool ensure) const
{
    if (ensure)
    {
        EnsureAvailable();
    }
    return mifData;
}

// This getter and the ones that follow, down to GetAllAttachedPoints, read the information data as
// it stands and do not call EnsureAvailable.
int GraphicsMesh::GetNumCreationData() const
{
    return int(mifData.creationAttachPoints.size());
}

// Entities and attach points are parallel lists, so an index has to lie within both. On false the
// two outputs are left alone.
bool GraphicsMesh::GetCreationData(int i, std::string& entity, std::string& attachPoint) const
{
    if (i < 0 || size_t(i) >= mifData.creationEntities.size() ||
        size_t(i) >= mifData.creationAttachPoints.size())
    {
        return false;
    }
    entity = mifData.creationEntities[size_t(i)];
    attachPoint = mifData.creationAttachPoints[size_t(i)];
    return true;
}

int GraphicsMesh::GetNumSkeletonEmitterBones() const
{
    return int(mifData.skeletonEmitterBones.size());
}

std::string GraphicsMesh::GetSkeletonEmitterBone(int i) const
{
    return i >= 0 && size_t(i) < mifData.skeletonEmitterBones.size() ? mifData.skeletonEmitterBones[size_t(i)]
                                                                     : std::string();
}

const AttachPoint* GraphicsMesh::GetAttachPoint(const Name& name) const
{
    return mifData.attachPoints.Find(name);
}

// Appends to the list without clearing it. Names come in slot order, which need not be the order
// in the file.
void GraphicsMesh::GetAllAttachedPoints(mem::vector<Name>& names) const
{
    if (!mifData.attachPoints.IsAllocated())
    {
        return;
    }
    for (int slot = mifData.attachPoints.GetFirstUsedSlot(); slot < NameSlotTable<AttachPoint>::kSlots;
         ++slot)
    {
        const Name& key = mifData.attachPoints.GetSlot(slot).key;
        if (key != Name::noName)
        {
            names.push_back(key);
        }
    }
}

// Computes the posed frame of every bone in mesh space, or returns null when the bone table is not
// finished. The pointer refers to this thread's cache: a later call on the same thread with
// another mesh or pose overwrites it, so callers use it at once.
const Coords* GraphicsMesh::AbsoluteFrames(const SkeletalPose& pose) const
{
    if (boneStamp == 0 || boneOrder.size() != bones.size())
    {
        return nullptr;
    }
    // Per thread, so that meshes shared by instances drawn or updated on several threads need
    // no lock; a caller asking about many bones of one pose pays for one walk.
    struct Frames
    {
        uint64_t mesh = 0;
        uint64_t pose = 0;
        mem::vector<Coords> absolute;
    };
    // The engine library is loaded with the program, so its thread storage sits at a fixed
    // offset and needs no lookup call.
    thread_local Frames frames __attribute__((tls_model("initial-exec")));
    const uint64_t poseStamp = pose.GetContentStamp();
    // Both stamps have to match: the same pose on another mesh, or changed contents of the pose,
    // needs a new walk.
    if (frames.mesh == boneStamp && frames.pose == poseStamp)
    {
        return frames.absolute.data();
    }
    // Marks the cache as invalid while it is rewritten. A finished mesh does not have stamp 0, so
    // an interrupted walk cannot be mistaken for a complete one.
    frames.mesh = 0;
    frames.absolute.resize(bones.size());
    Coords* absolute = frames.absolute.data();
    for (const int32_t index : boneOrder)
    {
        const Bone& entry = bones[size_t(index)];
        // The pose's frame applies inside the bone's rest frame, so it stands on the right; an
        // identity pose leaves the rest frame.
        const Coords posed = entry.local * pose.GetBoneCoords(entry.name);
        // boneOrder puts parents first, so the parent's entry already belongs to this pose.
        absolute[index] = entry.parent < 0 ? posed : absolute[entry.parent] * posed;
    }
    frames.mesh = boneStamp;
    frames.pose = poseStamp;
    return absolute;
}

// Gives the posed frame of one bone in mesh space; an index outside the bones gives the identity.
Coords GraphicsMesh::GetAbsCoords(const SkeletalPose& pose, int bone) const
{
    EnsureAvailable();
    if (bone < 0 || size_t(bone) >= bones.size())
    {
        return Coords::Identity();
    }
    if (const Coords* absolute = AbsoluteFrames(pose))
    {
        return absolute[bone];
    }
    // Without a finished table the frame is built from the bone up to its root, each parent
    // multiplied on from the left.
    Coords result = Coords::Identity();
    // A table filled by hand and not yet finished: the step limit guards a cycle in it.
    for (size_t steps = 0; bone >= 0 && size_t(bone) < bones.size() && steps <= bones.size(); ++steps)
    {
        const Bone& entry = bones[size_t(bone)];
        result = (entry.local * pose.GetBoneCoords(entry.name)) * result;
        bone = entry.parent;
    }
    return result;
}

Coords GraphicsMesh::GetAbsCoords(const SkeletalPose& pose, const Name& bone) const
{
    const int index = GetBoneIndex(bone);
    // An unknown bone name gives the identity, as an index out of range does.
    return index >= 0 ? GetAbsCoords(pose, index) : Coords::Identity();
}

// Writes the skinning matrices of a bone and everything below it into out, indexed by bone number,
// so out must have room for all bones of the mesh. parent is the posed frame that the first bone
// hangs from.
void GraphicsMesh::WalkSkinning(int bone, const Coords& parent, const SkeletalPose& pose, Coords* out) const
{
    // Depth first without recursion: a skeleton may be one long chain.
    struct Step
    {
        int bone;
        Coords parent;
    };
    mem::vector<Step> pending{{bone, parent}};
    while (!pending.empty())
    {
        // Copied, because pop_back ends the life of the entry and the pushes below may move the
        // storage.
        const Step step = pending.back();
        pending.pop_back();
        const Bone& entry = bones[size_t(step.bone)];
        const Coords absolute = step.parent * entry.local * pose.GetBoneCoords(entry.name);
        // From the bind pose into the bone and out again at its posed place. In the bind pose the
        // two cancel and the vertices stay where they are.
        out[step.bone] = absolute * entry.inverseBind;
        for (int32_t c = entry.firstChild; c < entry.firstChild + entry.childCount; ++c)
        {
            // Siblings are handled in reverse order, which does not matter: each needs only its
            // parent's frame, stored beside it.
            pending.push_back({c, absolute});
        }
    }
}

void GraphicsMesh::GetAbsCoords(const SkeletalPose& pose, Coords* out) const
{
    // Without a parent mesh the second pose is not read; this one merely fills the parameter.
    GetAbsCoords(pose, out, nullptr, pose);
}

// Fills out with the skinning matrices, one per bone. With a parent mesh, a root bone whose name
// exists there takes the frame of that bone, so the mesh follows the other skeleton, as clothing
// follows a body.
void GraphicsMesh::GetAbsCoords(const SkeletalPose& pose, Coords* out, const GraphicsMesh* parentMesh,
                                const SkeletalPose& parentPose) const
{
    EnsureAvailable();
    if (parentMesh == nullptr)
    {
        // The common case without a parent reuses the cached frames and multiplies once per bone.
        if (const Coords* absolute = AbsoluteFrames(pose))
        {
            for (size_t i = 0; i < bones.size(); ++i)
            {
                out[i] = absolute[i] * bones[i].inverseBind;
            }
            return;
        }
    }
    for (size_t i = 0; i < bones.size(); ++i)
    {
        const Bone& root = bones[i];
        // Children are covered by the walk from their root, so only roots start one.
        if (root.parent != -1)
        {
            continue;
        }
        const int inParent = parentMesh != nullptr ? parentMesh->GetBoneIndex(root.name) : -1;
        if (inParent < 0)
        {
            // A root unknown to the parent mesh, or any root when there is none, starts from the
            // mesh's own origin.
            WalkSkinning(int(i), Coords::Identity(), pose, out);
            continue;
        }
        const Coords attached = parentMesh->GetAbsCoords(parentPose, inParent);
        // The root's own rest frame and pose are left out here: the parent's bone takes their
        // place, and the children are posed relative to it.
        out[i] = attached * root.inverseBind;
        for (int32_t c = root.firstChild; c < root.firstChild + root.childCount; ++c)
        {
            WalkSkinning(c, attached, pose, out);
        }
    }
}

void GraphicsMesh::GetAttachedCoords(const SkeletalPose& pose, const Name& attachPoint, Coords& out) const
{
    const AttachPoint* point = GetAttachPoint(attachPoint);
    if (point == nullptr)
    {
        out = Coords::Identity();
        return;
    }
    // The point's frame is relative to its bone. If the mesh has no such bone, the bone's frame is
    // the identity and the point keeps its own coordinates.
    out = GetAbsCoords(pose, point->parent) * point->coords;
}

// Passes the material's textures and float values on to the shader. Integers, flags, texts and the
// types with 12 or 16 floats match no case here and are not sent.
void GraphicsMesh::SetShaderParameters(GraphicsShader2* shader, int material) const
{
    if (shader == nullptr || material < 0 || size_t(material) >= materials.size())
    {
        return;
    }
    for (const ShaderParameter& parameter : materials[size_t(material)].parameters)
    {
        switch (parameter.type)
        {
        case 7:
            // A missing texture is set as null, so that one from an earlier material does not stay
            // in its place.
            shader->SetTexture(parameter.name, 0,
                               parameter.texture != nullptr ? parameter.texture->GetTexture() : nullptr);
            break;
        case 8:
            shader->SetFloat2(parameter.name, 0, parameter.values);
            break;
        case 9:
        case 12:
            shader->SetFloat3(parameter.name, 0, parameter.values);
            break;
        case 10:
            shader->SetFloat(parameter.name, 0, parameter.values[0]);
            break;
        case 11:
        case 13:
            shader->SetFloat4(parameter.name, 0, parameter.values);
            break;
        default:
            break;
        }
    }
}

// A plain text search in the file name of each material's main shader. Materials without a shader
// are passed over, so a mesh without materials gives true.
bool GraphicsMesh::UsesShaderOfType(const char* pattern) const
{
    for (const Material& material : materials)
    {
        if (material.shader != nullptr && material.shader->GetFileName().find(pattern) == std::string::npos)
        {
            return false;
        }
    }
    return true;
}

// Draws one extra set of triangles over the mesh's own vertices. It does nothing when a buffer,
// the declaration or the device is missing, so a partial load simply draws less.
void GraphicsMesh::RenderFaces(RenderDevice* device, GraphicsShader2* shader, RenderIndexBuffer* indices,
                               uint32_t count) const
{
    RenderVertexBuffer* vertices = renderInfo.vertexBuffer;
    RenderVertexDeclaration* declaration = renderInfo.vertexDeclaration;
    if (device == nullptr || vertices == nullptr || declaration == nullptr || indices == nullptr ||
        count == 0)
    {
        return;
    }
    // Indices, vertices and declaration have to be in place before either kind of draw below.
    device->SetIndices(indices);
    device->SetStreamSource(0, vertices, 0, declaration->GetVertexSize());
    device->SetVertexDeclaration(declaration);
    const int vertexCount = int(renderInfo.vertexCount);
    if (shader == nullptr)
    {
        // Tools draw with states they set themselves: one bare draw.
        device->Draw(kRenderTriangleList, 0, vertexCount, int(count), 0, 0);
        return;
    }
    // With a shader, the draw goes through it, with the same ranges as the bare draw above.
    shader->Render(GetFileName().c_str(), device, kRenderTriangleList, 0, vertexCount, int(count), 0, 0);
}

// These are the triangles of chunk 11.
void GraphicsMesh::RenderBlendedFaces(RenderDevice* device, GraphicsShader2* shader) const
{
    RenderFaces(device, shader, blendedFaces, blendedFaceCount);
}

// These are the triangles of chunk 14.
void GraphicsMesh::RenderPaintableFaces(RenderDevice* device, GraphicsShader2* shader) const
{
    RenderFaces(device, shader, paintableFaces, paintableFaceCount);
}

} // namespace GAME
