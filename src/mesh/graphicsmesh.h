#pragma once
// A mesh resource: what a mesh file turns into. Render buffers and face sets for drawing,
// materials with their shaders and textures, a bone hierarchy with a name lookup, hit boxes,
// contours, portals, section names, a bounding box and a shared physics mesh. Loaded on the
// resource loader's thread; the getters are then used on the main thread.
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/obbox.h"
#include "io/resource.h"
#include "mesh/geometrybus.h"
#include "physics/jointdescription.h"
#include "physics/rigidbodydescription.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME
{

class BinaryReader;
class GraphicsEngine;
class GraphicsShader2;
class GraphicsTexture;
class PhysicsMeshBase;
class RenderDevice;
class RenderIndexBuffer;
class RenderVertexBuffer;
class RenderVertexDeclaration;
class SkeletalPose;
struct Ray;
struct WorldCoords;

// A fixed open-addressing table of 503 slots keyed by name: first slot h mod 503, step
// (h mod 502) + 1; a slot keyed Name::noName is free. The slots are allocated on the first
// insertion; a full table drops further keys.
template <class T> class NameSlotTable
{
public:
    static constexpr int kSlots = 503;
    struct Slot
    {
        Name key;
        T value{};
    };

    // Stores the value under the key (replacing an earlier one); false when the table is full.
    bool Insert(const Name& key, const T& value);
    // The value of the key, or null.
    const T* Find(const Name& key) const;
    void Clear()
    {
        mSlots.reset();
        mFirstUsed = kSlots;
    }
    bool IsAllocated() const { return mSlots != nullptr; }
    int GetFirstUsedSlot() const { return mFirstUsed; }
    const Slot& GetSlot(int index) const { return mSlots[size_t(index)]; }

private:
    std::unique_ptr<Slot[]> mSlots;
    int mFirstUsed = kSlots;
};

// A named frame relative to a bone (its parent), where other entities are attached.
struct AttachPoint
{
    AttachPoint() = default;
    AttachPoint(const Name& parentBone, const Coords& frame) : parent(parentBone), coords(frame) {}

    Name name;
    Name parent;
    Coords coords;
    std::string nameText;
    std::string parentText;
};

class GraphicsMesh : public Resource
{
public:
    struct FaceSet
    {
        int32_t material = 0;
        int32_t firstFace = 0;
        int32_t faceCount = 0;
        mem::vector<uint32_t> bones; // the set's bone palette: mesh bone indices
        float box[6] = {};
        int32_t section = 0;
    };
    struct MeshRenderInfo
    {
        uint32_t faceCount = 0;
        uint32_t vertexCount = 0;
        uint32_t boneCount = 0;
        RenderVertexBuffer* vertexBuffer = nullptr;
        RenderVertexDeclaration* vertexDeclaration = nullptr;
        RenderIndexBuffer* indexBuffer = nullptr;
        mem::vector<FaceSet> faceSets;
        uint32_t faceSetCount = 0;
    };
    struct HitBox
    {
        Vec3 extents;
        Coords frame = Coords::Identity(); // axes of unit length
        Name name;
        int32_t bone = -1; // negative: the bone is found by the box's name
    };
    struct Bone
    {
        Name name;
        std::string nameText;
        Coords local = Coords::Identity();        // relative to the parent
        Coords absoluteBind = Coords::Identity(); // the bind pose in mesh space
        // Its inverse, kept with it because every skinned frame needs it for every bone.
        Coords inverseBind = Coords::Identity();
        int32_t parent = -1;
        int32_t childCount = 0;
        int32_t firstChild = 0;
        int32_t height = 0; // 0 for a leaf
    };
    struct ShaderParameter
    {
        Name name;
        uint32_t type = 0;
        float values[16] = {};
        int32_t integer = 0;
        bool flag = false;
        GraphicsTexture* texture = nullptr;
    };
    struct Material
    {
        GraphicsShader2* shader = nullptr;
        GraphicsShader2* variantShader = nullptr;
        mem::vector<ShaderParameter> parameters;
        // The adjusted shader file name the shader was loaded by.
        std::string shaderName;
    };
    struct ContourPoint
    {
        Vec3 position;
        Vec3 normal;
        Vec3 side;
    };
    struct Contour
    {
        mem::vector<ContourPoint> points;
    };
    struct Portal
    {
        struct Triangle
        {
            Vec3 corners[3];
        };
        mem::vector<Triangle> triangles;
    };
    struct LocalVertex
    {
        uint8_t bytes[32] = {}; // position at 0-11, normal at 20-31
    };
    struct LocalFace
    {
        uint16_t indices[3] = {};
    };
    // The mesh information: filled from the information text (chunk 3) and from chunk 0.
    struct MIFData
    {
        bool AddAttachPoint(const Name& name, const AttachPoint& point)
        {
            return attachPoints.Insert(name, point);
        }
        void Clear();

        NameSlotTable<AttachPoint> attachPoints;
        // Entities to create: record files and the points they go on, parallel lists.
        mem::vector<std::string> creationEntities;
        mem::vector<std::string> creationAttachPoints;
        mem::vector<std::string> skeletonEmitterBones;
        mem::vector<RigidBodyDescription> rigidBodies;
        mem::vector<JointDescription> joints;
        std::string text; // chunk 0
    };

    // Draws with the engine's graphics engine and its device.
    GraphicsMesh(BaseResourceManager* manager, const std::string& fileName);
    // Draws with that graphics engine; null loads without a device (no render buffers).
    GraphicsMesh(BaseResourceManager* manager, const std::string& fileName, GraphicsEngine* graphics);
    // Draws with that device and no graphics engine (no shaders or textures), as tools do.
    GraphicsMesh(BaseResourceManager* manager, const std::string& fileName, RenderDevice* device);
    ~GraphicsMesh() override;

    // Reads a mesh information text into data: its attach points, entities to create, skeleton
    // emitter bones, rigid bodies and joints. The body, joint and creation lists are emptied
    // first; attach points add to the table. False for a block that lacks its "{" or "=" or
    // runs past the end of the text, with the reason and its line in error when given.
    static bool ReadMIF(MIFData& data, const char* text, uint32_t length, std::string* error = nullptr);

    void PreLoadDependentResources() override;
    // 0 loaded; 1 some render buffer could not be made; 3 the device is lost (retried later);
    // 4 the file is not valid, with one log line naming the file and the fault and nothing kept.
    InitResult Initialize(const std::string& fileName, const void* data, int size) override;
    void InitializeDefault() override;
    void Destroy() override;
    void LogInfo() const override;
    unsigned GetSystemMemoryUsage() const override;
    unsigned GetVideoMemoryUsage() const override;
    virtual OBBox GetOBBox() const;

    // Geometry of a static mesh from its system-memory copy, placed by the coords (region
    // space) with the scale applied per mesh axis first; a mesh with bones gives nothing.
    // Appends the shared, slightly lifted vertices and index triples of the triangles that meet
    // the box and face up at least minNormalY; stops with a log line before an index would
    // pass 65535.
    virtual void GeometryBusStop(const WorldCoords& coords, const Vec3& scale, const ABBox& box,
                                 mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                                 mem::vector<GeometryBusAdvanced::Face>& faces, float minNormalY) const;
    // Appends every triangle that meets the box, wound the other way round.
    virtual void GeometryBusStop(const WorldCoords& coords, const Vec3& scale, const ABBox& box,
                                 mem::vector<GeometryBus::SimpleFace>& faces) const;
    // The copies, untouched for a mesh without one.
    virtual void GetFaces(mem::vector<LocalFace>& faces) const;
    virtual void GetVerts(mem::vector<LocalVertex>& vertices) const;
    // The normal of the nearest front-facing triangle the ray (object space) meets on the scaled
    // mesh; up (0, 1, 0) when none.
    virtual void GetNormal(const Ray& ray, const Vec3& scale, Vec3& normal) const;

    bool GetIsReadyToUse(bool includeVariants) const;

    int GetNumVertices() const;
    int GetNumBones() const;
    int GetNumHitBoxes() const;
    int GetNumFaceSets() const;
    // Face set i modulo the count; null for a mesh without face sets.
    const FaceSet* GetFaceSet(unsigned i) const;
    const ABBox& GetBoundingBox() const;
    // The point the mesh is balanced around: its bounding box's centre.
    Vec3 GetCenterPoint() const { return GetBoundingBox().center; }
    RenderVertexBuffer* GetVertexBuffer() const;
    RenderVertexDeclaration* GetVertexDeclaration() const;
    RenderIndexBuffer* GetIndexBuffer() const;
    const MeshRenderInfo& GetMeshRenderInfo() const;
    int GetNumMaterials() const;
    const Material* GetMaterial(int i) const;
    const Bone* GetBone(int i) const;
    // -1 for an absent name (and always for Name::noName).
    int GetBoneIndex(const Name& name) const;
    const HitBox* GetHitBox(int i) const;
    const HitBox* GetHitBox(const Name& name) const;
    int GetHitBoxIndex(const Name& name) const;
    // Box i placed by the pose: its frame in mesh space, extents scaled with the pose.
    HitBox GetHitBox(int i, const SkeletalPose& pose) const;
    int GetNumContours() const;
    const Contour* GetContour(int i) const;
    int GetNumPortals() const;
    const Portal* GetPortal(int i) const;
    int GetNumSections() const;
    Name GetSection(int i) const;
    // The same three for a caller that made the mesh available itself this frame (a pass being
    // drawn), without asking again.
    int GetNumBonesAvailable() const { return int(bones.size()); }
    const Material* GetMaterialAvailable(int i) const
    {
        return i >= 0 && size_t(i) < materials.size() ? &materials[size_t(i)] : nullptr;
    }
    Name GetSectionAvailable(int i) const
    {
        return i >= 0 && size_t(i) < sections.size() ? sections[size_t(i)] : Name::noName;
    }
    Name GetRootMotionBone() const;
    PhysicsMeshBase* GetPhysicsMesh() const;
    int GetNumRigidBodyDescriptions() const;
    const RigidBodyDescription* GetRigidBodyDescription(int i) const;
    int GetNumJointDescriptions() const;
    const JointDescription* GetJointDescription(int i) const;
    bool HasRigidBodyData() const;
    const MIFData& GetMIFData(bool ensure) const;
    MIFData& GetMIFDataForWriting() { return mifData; }
    int GetNumCreationData() const;
    bool GetCreationData(int i, std::string& entity, std::string& attachPoint) const;
    int GetNumSkeletonEmitterBones() const;
    std::string GetSkeletonEmitterBone(int i) const;
    const AttachPoint* GetAttachPoint(const Name& name) const;
    void GetAllAttachedPoints(mem::vector<Name>& names) const;
    bool HasVertexColors() const { return hasVertexColors; }
    bool HasLocalGeometry() const { return hasLocalGeometry; }
    const mem::vector<LocalVertex>& GetLocalVertices() const { return localVertices; }
    const mem::vector<LocalFace>& GetLocalFaces() const { return localFaces; }

    // The bone's mesh-space frame under the pose; identity for -1 or an absent name.
    Coords GetAbsCoords(const SkeletalPose& pose, int bone) const;
    Coords GetAbsCoords(const SkeletalPose& pose, const Name& bone) const;
    // The skinning transform of every bone, GetNumBones() entries.
    void GetAbsCoords(const SkeletalPose& pose, Coords* out) const;
    // The same, roots that the parent mesh also has following that bone under its pose.
    void GetAbsCoords(const SkeletalPose& pose, Coords* out, const GraphicsMesh* parentMesh,
                      const SkeletalPose& parentPose) const;
    // The attach point's frame under the pose; identity for an absent point.
    void GetAttachedCoords(const SkeletalPose& pose, const Name& attachPoint, Coords& out) const;

    void SetShaderParameters(GraphicsShader2* shader, int material) const;
    bool UsesShaderOfType(const char* pattern) const;
    // Every pass of the shader's current style draws the faces; without a shader, one bare draw.
    void RenderBlendedFaces(RenderDevice* device, GraphicsShader2* shader) const;
    void RenderPaintableFaces(RenderDevice* device, GraphicsShader2* shader) const;

    // Tests and the actor's first callers fill the tables directly.
    mem::vector<Bone>& BonesForWriting()
    {
        boneStamp = 0;
        return bones;
    }
    mem::vector<HitBox>& HitBoxesForWriting() { return hitBoxes; }
    void SetBoundingBox(const ABBox& box) { boundingBox = box; }
    // Shared, not owned: the physics mesh cache keeps it.
    void SetPhysicsMesh(PhysicsMeshBase* mesh) { physicsMesh = mesh; }
    // Rebuilds the bone table, parents, heights and bind frames after BonesForWriting.
    bool FinishBones(const char*& error);

private:
    struct LoadState;

    RenderDevice* GetDevice() const;
    // The system-memory copies are there to read: the mesh has loaded (a load in progress is
    // waited for) and kept them.
    bool HasLoadedLocalGeometry() const;
    // Each reads one chunk's contents; false with the reason on a fault. Partial is set when a
    // render buffer could not be made.
    bool ReadPhysicsMesh(BinaryReader& reader, const char*& error);
    bool ReadVertices(BinaryReader& reader, LoadState& state, const char*& error);
    bool ReadFaces(BinaryReader& reader, LoadState& state, const char*& error);
    bool ReadBones(BinaryReader& reader, const char*& error);
    bool ReadMaterials(BinaryReader& reader, const char*& error);
    bool ReadHitBoxes(BinaryReader& reader, const char*& error);
    bool ReadContours(BinaryReader& reader, const char*& error);
    bool ReadExtraFaces(BinaryReader& reader, LoadState& state, uint32_t& count, RenderIndexBuffer*& buffer,
                        const char*& error);
    bool ReadPortals(BinaryReader& reader, const char*& error);
    bool ReadSections(BinaryReader& reader, const char*& error);
    bool CheckIndices(const LoadState& state, const char*& error) const;
    // The stored box held to the world's bound, with a line when it is held or is no box at all
    // (the box is then left as it was).
    void TakeBoundingBox(const std::string& fileName, const Vec3& minimum, const Vec3& maximum);
    void ReducePalettes();
    void FinishBounds();
    std::string AdjustShaderName(std::string name) const;
    void RenderFaces(RenderDevice* device, GraphicsShader2* shader, RenderIndexBuffer* indices,
                     uint32_t count) const;
    void WalkSkinning(int bone, const Coords& parent, const SkeletalPose& pose, Coords* out) const;
    // Every bone's mesh-space frame under the pose, GetNumBones() entries, kept per thread for
    // the last mesh and pose asked; null while the bone table is not finished.
    const Coords* AbsoluteFrames(const SkeletalPose& pose) const;
    void ReleaseResource(Resource*& resource) const;

    GraphicsEngine* graphicsEngine = nullptr;
    RenderDevice* ownDevice = nullptr; // used when there is no graphics engine
    MeshRenderInfo renderInfo;
    mem::vector<Name> sections;
    mem::vector<HitBox> hitBoxes;
    mem::vector<Bone> bones;
    NameSlotTable<int32_t> boneTable;
    // Bone indexes with every parent before its children, from FinishBones.
    mem::vector<int32_t> boneOrder;
    // Names the finished bone table for cached frames; 0 while it is not finished.
    uint64_t boneStamp = 0;
    Name rootMotionBone;
    ABBox boundingBox{Vec3(0, 0, 0), Vec3(1, 1, 1)};
    mem::vector<Material> materials;
    mem::vector<GraphicsTexture*> textures;
    PhysicsMeshBase* physicsMesh = nullptr; // shared through the physics mesh cache
    mem::vector<std::unique_ptr<Contour>> contours;
    mem::vector<std::unique_ptr<Portal>> portals;
    MIFData mifData;
    uint32_t blendedFaceCount = 0;
    RenderIndexBuffer* blendedFaces = nullptr;
    bool hasLocalGeometry = false;
    mem::vector<LocalVertex> localVertices;
    mem::vector<LocalFace> localFaces;
    uint32_t paintableFaceCount = 0;
    RenderIndexBuffer* paintableFaces = nullptr;
    bool hasVertexColors = false;
    // Vertex layout: byte offsets of the skin weights (type 5) and bone indices (type 6), -1
    // when absent, and the stride.
    int32_t weightOffset = -1;
    int32_t boneIndexOffset = -1;
    uint32_t vertexStride = 0;
};

template <class T> bool NameSlotTable<T>::Insert(const Name& key, const T& value)
{
    if (key == Name::noName)
    {
        return false;
    }
    if (mSlots == nullptr)
    {
        mSlots = std::make_unique<Slot[]>(kSlots);
    }
    const uint32_t h = key.GetDigest();
    uint32_t slot = h % kSlots;
    const uint32_t step = h % (kSlots - 1) + 1;
    for (int probe = 0; probe < kSlots; ++probe)
    {
        Slot& entry = mSlots[slot];
        if (entry.key == Name::noName || entry.key == key)
        {
            entry.key = key;
            entry.value = value;
            mFirstUsed = int(slot) < mFirstUsed ? int(slot) : mFirstUsed;
            return true;
        }
        slot = (slot + step) % kSlots;
    }
    return false;
}

template <class T> const T* NameSlotTable<T>::Find(const Name& key) const
{
    if (mSlots == nullptr || key == Name::noName)
    {
        return nullptr;
    }
    const uint32_t h = key.GetDigest();
    uint32_t slot = h % kSlots;
    const uint32_t step = h % (kSlots - 1) + 1;
    for (int probe = 0; probe < kSlots; ++probe)
    {
        const Slot& entry = mSlots[slot];
        if (entry.key == Name::noName)
        {
            return nullptr;
        }
        if (entry.key == key)
        {
            return &entry.value;
        }
        slot = (slot + step) % kSlots;
    }
    return nullptr;
}

} // namespace GAME
