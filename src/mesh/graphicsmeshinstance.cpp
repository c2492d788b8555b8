/*
 * Keeps the state of one placed mesh: pose, bone transforms, shaders, textures, dissolve and fade
 * timelines, section opacities and bounds. A new mesh drops what was made for the old skeleton.
 * Update steps the timelines and the animation and marks the pose stale, and PrepareForRendering
 * rebuilds a stale pose. Pose, scale and mesh changes flow through UpdateBoundingBox into the
 * object box and on into the region boxes. SetTransparency marks sections, which
 * UpdateSectionOpacities then fades and unmarks. Resources loaded through a manager hold a
 * reference that Release gives back.
 */
#include "mesh/graphicsmeshinstance.h"

#include "engine/core/log.h"
#include "engine/core/milliseconds.h"
#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "io/baseresourcemanager.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/resourceloader.h"
#include "net/netpacketbuffer.h"
#include "objects/objectmanager.h"
#include "physics/physicsmeshbase.h"
#include "render/gmieffect.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME
{

namespace
{

// A saved or replicated object box: centre and half extents, three f32 each.
constexpr uint32_t kBoxBytes = 24;
// See-through sections move this much opacity per millisecond and snap back to whole here.
constexpr float kOpacityRate = 0.004f;
// The highest opacity of a hidden section, and the point at which a returning one becomes whole.
constexpr float kOpacityCeiling = 0.75f;
// A section of this name is shown the other way round: it appears as the others fade out.
constexpr Name kFadeInSection = Name::Create("FadeIn");
// SetTransparency never marks a section of this name.
constexpr Name kNoTransparencySection = Name::Create("NoTransparency");
// A hit box of this name does not count when SetTransparency tests what is in the frustum.
constexpr Name kVisibilityBox = Name::Create("Visibility");
// CheckLOS tests only hit boxes of this name.
constexpr Name kBlockLOSBox = Name::Create("BlockLOS");

// Null while there is no graphics engine. Load accepts a null manager and gives null, so the
// setters need no check of their own; the same holds for the shader and texture managers.
BaseResourceManager* MeshResourceManager()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    return graphics != nullptr ? graphics->GetMeshManager() : nullptr;
}

BaseResourceManager* MeshShaderManager()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    return graphics != nullptr ? graphics->GetShaderManager() : nullptr;
}

BaseResourceManager* MeshTextureManager()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    return graphics != nullptr ? graphics->GetTextureManager() : nullptr;
}

// One new reference to the named resource; null for no name or no manager.
template <class T> T* Load(BaseResourceManager* manager, const char* name)
{
    if (name == nullptr || name[0] == '\0' || manager == nullptr)
    {
        return nullptr;
    }
    // The cast is not checked: the manager passed in must be the one whose resources are of type
    // T.
    return static_cast<T*>(manager->LoadResource(name));
}

// Drops the held reference (a resource without a manager is its maker's) and clears the pointer.
template <class T> void Release(T*& resource)
{
    if (resource != nullptr && resource->GetResourceManager() != nullptr)
    {
        resource->GetResourceManager()->UnloadResource(resource);
    }
    // Cleared in either case, so that releasing the same pointer again does nothing.
    resource = nullptr;
}

// A reference of our own to what the other holds, by its file name.
template <class T> T* Reload(BaseResourceManager* manager, const T* other)
{
    return other != nullptr ? Load<T>(manager, other->GetFileName().c_str()) : nullptr;
}

// Without a resource, an engine or a loader nothing is queued, so callers may pass pointers that
// are null.
void Enqueue(const Resource* resource, bool urgent)
{
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    if (resource != nullptr && loader != nullptr)
    {
        loader->EnqueueResource(resource, kResourcePriorityHigh, urgent, false);
    }
}

// Stricter than IsMeshLoaded, which also accepts a mesh that was loaded but whose initialization
// did not succeed.
bool MeshReady(const GraphicsMesh* mesh)
{
    return mesh != nullptr && mesh->GetLoadedState() == Resource::kLoaded &&
           mesh->GetInitResult() == Resource::kInitOk;
}

Vec3 Modulated(const Vec3& a, const Vec3& b)
{
    return Vec3(a.x * b.x, a.y * b.y, a.z * b.z);
}

// A posed hit box as an oriented box in mesh space, its centre and half extents scaled (the half
// extents by the scale's magnitude, so that a mirroring scale leaves the box the right way out).
OBBox ScaledHitBox(const GraphicsMesh::HitBox& box, const Vec3& scale)
{
    // With scale (-2, 1, 1), a centre at x = 3 moves to -6 while a half extent of 1 becomes 2, not
    // -2.
    OBBox out;
    out.center = Modulated(box.frame.origin, scale);
    out.halfExtents = Modulated(box.extents, Abs(scale));
    out.xAxis = box.frame.xAxis;
    out.yAxis = box.frame.yAxis;
    out.zAxis = box.frame.zAxis;
    return out;
}

// The share of a timeline that passes in one step: 50 ms of 200 gives 0.25. The duration must not
// be 0; the callers branch on instant before they come here.
float DurationStep(int elapsedMs, int32_t duration)
{
    return float(elapsedMs) / float(duration);
}

} // namespace

// ---- Construction and ownership ------------------------------------------------------------

GraphicsMeshInstance::GraphicsMeshInstance() = default;

// Goes through the assignment, which first releases what the target holds. It therefore relies on
// the members' default values being in place.
GraphicsMeshInstance::GraphicsMeshInstance(GraphicsMeshInstance& other) : GraphicsRenderable()
{
    *this = other;
}

// Takes its own references to the other's shaders and textures by loading them again by name, and
// copies the timelines, placement and boxes. The pose, scale, animation channel and effects stay
// the target's own.
GraphicsMeshInstance& GraphicsMeshInstance::operator=(GraphicsMeshInstance& other)
{
    // Needed for more than speed: the code below releases the target's resources before it reads
    // the other's, so assigning to itself would lose them all.
    if (&other == this)
    {
        return *this;
    }
    // A target that already holds resources gives them up first, so none is held twice.
    const bool meshChanges = mesh != other.mesh;
    ReleaseEntities();
    Release(mesh);
    Release(dbrShader);
    Release(transparentDbrShader);
    Release(dbrOverrideShader);
    Release(overrideShader);
    Release(dissolve.texture);
    if (other.mesh != nullptr)
    {
        // A mesh without a manager cannot be loaded again by name, so the pointer itself is
        // shared. Release does not unload such a mesh, and its maker has to keep it alive for both
        // instances.
        mesh = other.mesh->GetResourceManager() != nullptr
                   ? Reload(other.mesh->GetResourceManager(), other.mesh)
                   : other.mesh;
        // The other's entity requests are not shared: the next Update with a ready mesh makes this
        // instance's own.
        entitiesPending = true;
    }
    if (meshChanges)
    {
        // The bone transforms and the dissolve shader were made for the old mesh's skeleton.
        DropMeshState();
    }
    BaseResourceManager* shaders = MeshShaderManager();
    dbrShader = Reload(shaders, other.dbrShader);
    transparentDbrShader = Reload(shaders, other.transparentDbrShader);
    dbrOverrideShader = Reload(shaders, other.dbrOverrideShader);
    overrideShader = Reload(shaders, other.overrideShader);
    BaseResourceManager* texturesManager = MeshTextureManager();
    for (int kind = kTextureBase; kind <= kTextureSpec; ++kind)
    {
        Release(textures[kind]);
        textures[kind] = Reload(texturesManager, other.textures[kind]);
        mem::vector<GraphicsTexture*>& list = textureLists[kind];
        if (list.size() < other.textureLists[kind].size())
        {
            list.resize(other.textureLists[kind].size(), nullptr);
        }
        for (size_t i = 0; i < other.textureLists[kind].size(); ++i)
        {
            Release(list[i]);
            list[i] = Reload(texturesManager, other.textureLists[kind][i]);
        }
    }
    dissolve.dissolving = other.dissolve.dissolving;
    dissolve.undissolving = other.dissolve.undissolving;
    dissolve.duration = other.dissolve.duration;
    dissolve.param = other.dissolve.param;
    dissolve.isDissolved = other.dissolve.isDissolved;
    dissolve.useOverrideShader = other.dissolve.useOverrideShader;
    dissolve.texture = Reload(texturesManager, other.dissolve.texture);
    fade = other.fade;
    objectToRegionCoords = other.objectToRegionCoords;
    objectSpaceBox = other.objectSpaceBox;
    regionSpaceOBBox = other.regionSpaceOBBox;
    regionSpaceABBox = other.regionSpaceABBox;
    diffuseColor = other.diffuseColor;
    castsShadows = other.castsShadows;
    ignoreLightShadows = other.ignoreLightShadows;
    shadowBias = other.shadowBias;
    return *this;
}

GraphicsMeshInstance::~GraphicsMeshInstance()
{
    for (GMIEffect* retired : retiredEffects)
    {
        delete retired;
    }
    delete effect;
    // Has to come before ReleaseAll, which clears the mesh that holds the list of entity files.
    ReleaseEntities();
    ReleaseAll();
}

void GraphicsMeshInstance::ReleaseAll()
{
    Release(mesh);
    Release(dbrShader);
    Release(transparentDbrShader);
    Release(dbrOverrideShader);
    Release(overrideShader);
    Release(dissolveShader);
    Release(dissolve.texture);
    for (int kind = 0; kind < kNumTextureKinds; ++kind)
    {
        Release(textures[kind]);
        ClearTextures(TextureKind(kind));
    }
}

// Gives back the entities that Update requested. While entitiesPending is true nothing has been
// requested, so there is nothing to release. The flag is set again at the end, which makes a
// second call harmless and lets Update request the entities anew. Call it before the mesh is
// released or replaced, because the file names are read from the mesh.
void GraphicsMeshInstance::ReleaseEntities()
{
    if (mesh == nullptr || entitiesPending)
    {
        return;
    }
    ObjectManager* objects = ObjectManager::Get();
    for (const std::string& file : mesh->GetMIFData(false).creationEntities)
    {
        objects->Release(file);
    }
    entitiesPending = true;
}

// ---- Mesh and resources --------------------------------------------------------------------

void GraphicsMeshInstance::SetMesh(const char* fileName)
{
    // The reference that Load obtains passes to the overload below, which keeps it.
    SetMesh(Load<GraphicsMesh>(MeshResourceManager(), fileName));
}

// Takes over the caller's reference without adding one, and a later Release gives it back. Null is
// allowed and leaves the instance without a mesh.
void GraphicsMeshInstance::SetMesh(const GraphicsMesh* newMesh)
{
    ReleaseEntities();
    Release(mesh);
    mesh = const_cast<GraphicsMesh*>(newMesh);
    entitiesPending = true;
    // Does not wait for the mesh: until it is loaded the box is the placeholder cube, or a
    // restored box if there is one.
    UpdateBoundingBox(false);
    DropMeshState();
}

void GraphicsMeshInstance::DropMeshState()
{
    poseSetUp = false;
    // UpdatePose allocates this array only when it is null. Kept across a mesh change, it would
    // still have the old mesh's bone count.
    boneCoords.reset();
    // Rises whenever the bone transforms are dropped or refilled, so a holder of an older number
    // can tell that they changed.
    ++boneCoordsVersion;
    // Update chose this shader by the old mesh's bones and vertex colours, and chooses again once
    // it is null.
    Release(dissolveShader);
}

bool GraphicsMeshInstance::IsValid() const
{
    return MeshReady(mesh);
}

bool GraphicsMeshInstance::IsMeshLoaded() const
{
    return mesh != nullptr && mesh->GetLoadedState() == Resource::kLoaded;
}

// An empty name clears the shader: Load gives null and Enqueue passes over it. The name is
// remembered in either case.
void GraphicsMeshInstance::SetDbrShader(const std::string& name)
{
    dbrShaderName = name;
    Release(dbrShader);
    dbrShader = Load<GraphicsShader2>(MeshShaderManager(), name.c_str());
    Enqueue(dbrShader, true);
}

void GraphicsMeshInstance::SetTransparentDbrShader(const std::string& name)
{
    Release(transparentDbrShader);
    transparentDbrShader = Load<GraphicsShader2>(MeshShaderManager(), name.c_str());
    Enqueue(transparentDbrShader, true);
}

// The returned pointer is borrowed, as the single reference stays with the instance. Unlike the
// two setters above, the override setters queue nothing; PreLoad(true) does that for them.
GraphicsShader2* GraphicsMeshInstance::SetDbrOverrideShader(const char* fileName)
{
    Release(dbrOverrideShader);
    dbrOverrideShader = Load<GraphicsShader2>(MeshShaderManager(), fileName);
    return dbrOverrideShader;
}

GraphicsShader2* GraphicsMeshInstance::SetOverrideShader(const char* fileName)
{
    Release(overrideShader);
    overrideShader = Load<GraphicsShader2>(MeshShaderManager(), fileName);
    return overrideShader;
}

// Null drops whichever override is set. A given shader is dropped only while it is still the one
// in place, so a caller cannot remove an override that has since replaced its own.
void GraphicsMeshInstance::UnloadOverrideShader(const GraphicsShader2* shader)
{
    if (shader == nullptr || shader == overrideShader)
    {
        Release(overrideShader);
    }
}

void GraphicsMeshInstance::SetTexture(TextureKind kind, const char* name)
{
    Release(textures[kind]);
    textures[kind] = Load<GraphicsTexture>(MeshTextureManager(), name);
}

void GraphicsMeshInstance::SetTexture(TextureKind kind, const char* name, unsigned material)
{
    mem::vector<GraphicsTexture*>& list = textureLists[kind];
    if (material >= list.size())
    {
        // Slots in between are filled with null: setting material 3 on an empty list makes four
        // slots, the first three without a texture.
        list.resize(size_t(material) + 1, nullptr);
    }
    Release(list[material]);
    list[material] = Load<GraphicsTexture>(MeshTextureManager(), name);
}

std::string GraphicsMeshInstance::GetTextureName(TextureKind kind) const
{
    return textures[kind] != nullptr ? textures[kind]->GetFileName() : std::string();
}

std::string GraphicsMeshInstance::GetTextureName(TextureKind kind, unsigned material) const
{
    const GraphicsTexture* texture = GetTexture(kind, material);
    return texture != nullptr ? texture->GetFileName() : std::string();
}

void GraphicsMeshInstance::ClearTextures(TextureKind kind)
{
    // The list holds plain pointers, so clearing it alone would leave their references held.
    for (GraphicsTexture*& texture : textureLists[kind])
    {
        Release(texture);
    }
    textureLists[kind].clear();
}

// With all false only the mesh is queued, and not as urgent. With all true the textures and the
// override and dissolve shaders follow, all urgent. The two dbr shaders are missing here because
// their setters have queued them.
void GraphicsMeshInstance::PreLoad(bool all)
{
    Enqueue(mesh, all);
    if (!all)
    {
        return;
    }
    for (int kind = 0; kind < kNumTextureKinds; ++kind)
    {
        Enqueue(textures[kind], true);
        for (const GraphicsTexture* texture : textureLists[kind])
        {
            Enqueue(texture, true);
        }
    }
    Enqueue(overrideShader, true);
    Enqueue(dissolveShader, true);
    Enqueue(dbrOverrideShader, true);
}

float GraphicsMeshInstance::GetGlobalBlendAlphaMultiplier() const
{
    // The maximum is applied on reading, so the multiplier itself keeps its value and takes effect
    // again when the maximum is raised.
    return std::min(globalBlendAlphaMultiplier, maxGlobalBlendAlphaMultiplier);
}

float GraphicsMeshInstance::GetBoneTransparency(int bone) const
{
    // The list should hold one value per mesh bone; a bone it misses is drawn opaque.
    return bone >= 0 && size_t(bone) < boneTransparencies.size() ? boneTransparencies[size_t(bone)]
                                                                 : kInfinity;
}

// ---- Animation and effects -----------------------------------------------------------------

bool GraphicsMeshInstance::GetIsPlayingAnimation() const
{
    return animChannel.IsValid();
}

bool GraphicsMeshInstance::IsAnimationValid() const
{
    // A pose that was set directly counts too, even though no animation is playing.
    return GetIsPlayingAnimation() || !skeletalPose.IsEmpty();
}

// Detaches the effect at once but leaves its deletion to the next Update or to the destructor.
void GraphicsMeshInstance::RetireEffect(GMIEffect* replacement)
{
    (void)replacement; // the effect cleans up after itself without knowing its successor
    if (effect != nullptr)
    {
        effect->CleanParent();
        retiredEffects.push_back(effect);
    }
    effect = nullptr;
}

// Takes ownership: the effect must come from new, because this class deletes it. Null just removes
// the present one.
void GraphicsMeshInstance::InstallGMIEffect(GMIEffect* newEffect)
{
    RetireEffect(newEffect);
    effect = newEffect;
}

void GraphicsMeshInstance::RemoveEffect()
{
    RetireEffect(nullptr);
}

// ---- Dissolve and fade ---------------------------------------------------------------------

void GraphicsMeshInstance::BeginDissolve(int r, int g, int b, float seconds, const std::string& texture,
                                         bool useOverride)
{
    // The parameter runs from 0 (whole) to 1 (dissolved); BeginUnDissolve runs it back.
    dissolve.dissolving = true;
    dissolve.undissolving = false;
    dissolve.param = 0.0f;
    dissolve.useOverrideShader = useOverride;
    // About 1/255, which maps byte colours to the range 0 to 1: 255 gives 1.0 and 51 gives 0.2.
    constexpr float kByte = 0.003921569f;
    dissolve.color = Color(float(r) * kByte, float(g) * kByte, float(b) * kByte, 1.0f);
    dissolve.duration = SecondsToMilliseconds(seconds);
    Release(dissolve.texture);
    dissolve.texture = Load<GraphicsTexture>(MeshTextureManager(), texture.c_str());
    // Update loads dissolveShader once the mesh is ready. Before that there is no shader to put in
    // place, and the timeline runs without one.
    if (useOverride && dissolveShader != nullptr)
    {
        dissolveShader->EnsureAvailable();
        // Loaded again by name, so the override holds a reference of its own and can be released
        // while dissolveShader stays.
        dissolve.overrideShaderUsed = SetOverrideShader(dissolveShader->GetFileName().c_str());
    }
}

void GraphicsMeshInstance::BeginUnDissolve(int r, int g, int b, float seconds, const std::string& texture,
                                           bool useOverride)
{
    // Shares the setup of colour, texture, duration and shader, then turns the direction round.
    // The lines below must follow the call, since it sets the same fields for dissolving.
    BeginDissolve(r, g, b, seconds, texture, useOverride);
    dissolve.dissolving = false;
    dissolve.undissolving = true;
    dissolve.param = 1.0f;
    dissolve.isDissolved = false;
}

// Runs opposite to a dissolve: 1 is fully shown and 0 is faded out. The three colour values are
// ignored.
void GraphicsMeshInstance::BeginFade(int, int, int, float seconds)
{
    fade.fading = true;
    fade.unfading = false;
    fade.param = 1.0f;
    fade.duration = SecondsToMilliseconds(seconds);
}

void GraphicsMeshInstance::BeginUnFade(int, int, int, float seconds)
{
    fade.isFaded = false;
    fade.fading = false;
    fade.unfading = true;
    fade.param = 0.0f;
    fade.duration = SecondsToMilliseconds(seconds);
}

// A duration of 0 or less would divide by zero: such a timeline ends at its first step.
void GraphicsMeshInstance::StepDissolve(int elapsedMs)
{
    // The end is recognised in the step that reaches it. With a duration of 1000 and steps of 250
    // ms the parameter goes 0.25, 0.5, 0.75, 1.0, and the fourth step sets isDissolved.
    const bool instant = dissolve.duration <= 0;
    if (dissolve.dissolving)
    {
        dissolve.param = instant ? 1.0f : dissolve.param + DurationStep(elapsedMs, dissolve.duration);
        if (dissolve.param >= 1.0f)
        {
            dissolve.isDissolved = true;
            dissolve.param = 1.0f;
            dissolve.dissolving = false;
            if (dissolve.useOverrideShader)
            {
                // The override was needed only while the dissolve ran.
                UnloadOverrideShader(dissolve.overrideShaderUsed);
            }
        }
    }
    else if (dissolve.undissolving)
    {
        dissolve.param = instant ? 0.0f : dissolve.param - DurationStep(elapsedMs, dissolve.duration);
        if (dissolve.param <= 0.0f)
        {
            dissolve.param = 0.0f;
            dissolve.undissolving = false;
            if (dissolve.useOverrideShader)
            {
                UnloadOverrideShader(dissolve.overrideShaderUsed);
            }
        }
    }
}

void GraphicsMeshInstance::StepFade(int elapsedMs)
{
    // Here the end is recognised in the call after the one that reaches it, which also clamps an
    // overshoot. With a duration of 200 and steps of 100 ms the parameter goes 0.5, then 0, and
    // the third call sets isFaded.
    const bool instant = fade.duration <= 0;
    if (fade.fading)
    {
        if (fade.param > 0.0f && !instant)
        {
            fade.param -= DurationStep(elapsedMs, fade.duration);
        }
        else
        {
            fade.isFaded = true;
            fade.param = 0.0f;
            fade.fading = false;
        }
    }
    else if (fade.unfading)
    {
        if (fade.param >= 1.0f || instant)
        {
            fade.param = 1.0f;
            fade.unfading = false;
        }
        else
        {
            fade.param += DurationStep(elapsedMs, fade.duration);
        }
    }
}

// Advances the effect, the timelines and the animation by one step and returns the root's movement
// in motion. With rootBoneOnly the bone transforms are not marked stale, so they are not rebuilt
// on account of this step.
void GraphicsMeshInstance::Update(int elapsedMs, Vec3& motion, bool rootBoneOnly)
{
    if (effect != nullptr)
    {
        effect->Update(elapsedMs);
    }
    // Chosen here rather than in SetMesh because the choice needs the bones and vertex colours of
    // a loaded mesh. If Load gives null, the next Update tries again.
    if (dissolveShader == nullptr && MeshReady(mesh))
    {
        const bool skinned = mesh->GetNumBones() != 0;
        const bool colored = mesh->HasVertexColors();
        const char* name = skinned ? (colored ? "shaders/standarddissolveunusedcolorskinned.ssh"
                                              : "shaders/standarddissolveskinned.ssh")
                                   : (colored ? "shaders/standarddissolveunusedcolorstatic.ssh"
                                              : "shaders/standarddissolvestatic.ssh");
        dissolveShader = Load<GraphicsShader2>(MeshShaderManager(), name);
    }
    StepDissolve(elapsedMs);
    StepFade(elapsedMs);
    // Reset first, so the caller gets no movement when no animation is playing.
    motion = Vec3();
    if (GetIsPlayingAnimation())
    {
        Name rootBone = Name::noName;
        if (mesh != nullptr)
        {
            mesh->EnsureAvailable();
            rootBone = mesh->GetRootMotionBone();
        }
        animChannel.Update(elapsedMs, rootBone, skeletalPose, motion, rootBoneOnly);
        const GraphicsMesh::Bone* root = mesh != nullptr && rootBone != Name::noName
                                             ? mesh->GetBone(mesh->GetBoneIndex(rootBone))
                                             : nullptr;
        if (root != nullptr)
        {
            // Turned as a vector, so the origin of the bind frame adds nothing. The scale comes
            // after this, because it applies along the object's axes and not the bone's.
            motion = root->absoluteBind.TransformVector(motion);
        }
        motion = Modulated(motion, scale);
        if (!rootBoneOnly)
        {
            // PrepareForRendering sees this and rebuilds the bone transforms from the new pose.
            poseSetUp = false;
        }
    }
    // Deleted only here, after effect->Update has returned, so an effect that is replaced during
    // its own update is not destroyed while it runs.
    for (GMIEffect* retired : retiredEffects)
    {
        delete retired;
    }
    retiredEffects.clear();
    // Runs once for each mesh, as soon as the mesh is ready and its file list can be read.
    // Clearing the flag records that ReleaseEntities owes the object manager one release for each
    // file.
    if (entitiesPending && MeshReady(mesh))
    {
        ObjectManager* objects = ObjectManager::Get();
        for (const std::string& file : mesh->GetMIFData(false).creationEntities)
        {
            objects->CacheObjectEx(file, nullptr, 0);
        }
        entitiesPending = false;
    }
}

// ---- See-through sections ------------------------------------------------------------------

void GraphicsMeshInstance::SetTransparency(const Frustum& frustum, Region*, const Color&, bool testHitBoxes)
{
    // Only marks sections as hidden; the opacities move in UpdateSectionOpacities. The region and
    // colour arguments are not used.
    if (!MeshReady(mesh))
    {
        return;
    }
    if (testHitBoxes)
    {
        // One posed box inside the frustum is enough. If there is none, as with a mesh without hit
        // boxes, nothing is marked.
        bool blocks = false;
        for (int i = 0; i < mesh->GetNumHitBoxes() && !blocks; ++i)
        {
            const GraphicsMesh::HitBox posed = mesh->GetHitBox(i, skeletalPose);
            if (posed.name == kVisibilityBox)
            {
                continue;
            }
            // The scale is applied in mesh space, before the placement, because
            // objectToRegionCoords is kept apart from it. The centre then moves as a point, while
            // the axes only turn.
            OBBox box = ScaledHitBox(posed, scale);
            box.center = objectToRegionCoords.TransformPoint(box.center);
            box.xAxis = objectToRegionCoords.TransformVector(box.xAxis);
            box.yAxis = objectToRegionCoords.TransformVector(box.yAxis);
            box.zAxis = objectToRegionCoords.TransformVector(box.zAxis);
            blocks = box.IntersectsFrustum(frustum) && box.ClipIntersectsFrustum(frustum);
        }
        if (!blocks)
        {
            return;
        }
    }
    // A negative count would turn into a huge size, so it is held at 0 first.
    const size_t sections = size_t(std::max(mesh->GetNumSections(), 0));
    if (sectionOpacities.size() != sections)
    {
        // New sections start opaque and unmarked, and those already there keep their opacity.
        sectionOpacities.resize(sections, 1.0f);
        sectionHidden.resize(sections, false);
    }
    // Sections are reached through the face sets, so one that no face set uses is not marked.
    for (int i = 0; i < mesh->GetNumFaceSets(); ++i)
    {
        const int section = mesh->GetFaceSet(unsigned(i))->section;
        if (section >= 0 && size_t(section) < sectionHidden.size() && !sectionHidden[size_t(section)] &&
            mesh->GetSection(section) != kNoTransparencySection)
        {
            sectionHidden[size_t(section)] = true;
        }
    }
}

// Moves each section one step towards hidden or whole and then clears its mark. To keep a section
// hidden, SetTransparency has to mark it again before every call.
void GraphicsMeshInstance::UpdateSectionOpacities(int elapsedMs, float minOpacity)
{
    const float step = float(elapsedMs) * kOpacityRate;
    for (size_t s = 0; s < sectionOpacities.size(); ++s)
    {
        float& opacity = sectionOpacities[s];
        const bool hidden = s < sectionHidden.size() && sectionHidden[s];
        if (hidden)
        {
            // A whole section drops to the ceiling at once: with a 10 ms step of 0.04, 1.0 would
            // become 0.96 but is held to 0.75, and the next step gives 0.71. A minOpacity above
            // 0.75 is held to 0.75 too.
            opacity = std::min(std::max(opacity - step, minOpacity), kOpacityCeiling);
        }
        else
        {
            opacity += step;
            // Coming back with steps of 0.04, 0.70 goes to 0.74 and then reaches 0.78, which is
            // set to 1.0.
            if (opacity >= kOpacityCeiling)
            {
                opacity = 1.0f;
            }
        }
        if (s < sectionHidden.size())
        {
            sectionHidden[s] = false;
        }
    }
}

void GraphicsMeshInstance::SetSectionOpacity(float opacity, unsigned section)
{
    // A section beyond the list is ignored. The list gets its size in SetTransparency, so there
    // may be no entry to set before that has run.
    if (section < sectionOpacities.size())
    {
        sectionOpacities[section] = opacity;
    }
}

bool GraphicsMeshInstance::IsTransparent() const
{
    // An empty list gives false: sections that were never made see-through count as opaque.
    return std::any_of(sectionOpacities.begin(), sectionOpacities.end(), [](float o) { return o < 1.0f; });
}

float GraphicsMeshInstance::GetSectionOpacity(int section) const
{
    // Makes the mesh available and then shares the rest with AvailableSectionOpacity, which does
    // not do this itself and suits callers that already have.
    if (mesh != nullptr)
    {
        mesh->EnsureAvailable();
    }
    return AvailableSectionOpacity(section);
}

float GraphicsMeshInstance::AvailableSectionOpacity(int section) const
{
    const bool inside = section >= 0 && size_t(section) < sectionOpacities.size();
    // The stored value is turned round for this section: 1.0 gives 0.0 and 0.25 gives 0.75.
    // Without a stored value the section counts as whole, so this one is invisible and the others
    // are opaque.
    if (mesh != nullptr && mesh->GetSectionAvailable(section) == kFadeInSection)
    {
        return inside ? 1.0f - sectionOpacities[size_t(section)] : 0.0f;
    }
    return inside ? sectionOpacities[size_t(section)] : 1.0f;
}

// ---- Pose and bounds -----------------------------------------------------------------------

void GraphicsMeshInstance::UpdatePose(const GraphicsMeshInstance* parent, bool force)
{
    // Without force, an instance whose mesh is not loaded is left alone unless an animation is
    // playing. With force the mesh is made available here.
    if (mesh == nullptr || (!force && !IsMeshLoaded() && !GetIsPlayingAnimation()))
    {
        return;
    }
    mesh->EnsureAvailable();
    // Set even for a mesh without bones, so that PrepareForRendering does not come back here every
    // time.
    poseSetUp = true;
    const int bones = mesh->GetNumBones();
    if (bones <= 0)
    {
        return;
    }
    // Allocated once for each mesh and then refilled; DropMeshState resets it when the bone count
    // may change.
    if (boneCoords == nullptr)
    {
        boneCoords = std::make_unique<Coords[]>(size_t(bones));
    }
    const GraphicsMesh* parentMesh = parent != nullptr ? parent->mesh : nullptr;
    // The parent's pose is used only if its mesh has bones; otherwise the pose is computed alone.
    if (parentMesh != nullptr && parentMesh->GetNumBones() > 0)
    {
        mesh->GetAbsCoords(skeletalPose, boneCoords.get(), parentMesh, parent->skeletalPose);
    }
    else
    {
        mesh->GetAbsCoords(skeletalPose, boneCoords.get());
    }
    ++boneCoordsVersion;
    // Hit boxes follow the bones, so the bounds have to be taken again from the new pose.
    UpdateBoundingBox(false);
}

void GraphicsMeshInstance::PrepareForRendering()
{
    if (!poseSetUp)
    {
        // Forced, because the transforms are needed now, whether or not the mesh has finished
        // loading.
        UpdatePose(nullptr, true);
    }
}

void GraphicsMeshInstance::SetPoseFromObjectSpace(const SkeletalPose& objectPose)
{
    SetPoseFromObjectSpaceWith(objectPose, nullptr);
}

void GraphicsMeshInstance::SetPoseFromObjectSpace(const SkeletalPose& objectPose, const Coords& frame)
{
    SetPoseFromObjectSpaceWith(objectPose, &frame);
}

// Turns bone frames given in object space into the local offsets that skeletalPose holds. Only
// skeletalPose is written; the bone transforms follow when UpdatePose runs.
void GraphicsMeshInstance::SetPoseFromObjectSpaceWith(const SkeletalPose& objectPose, const Coords* frame)
{
    if (mesh == nullptr)
    {
        return;
    }
    mesh->EnsureAvailable();
    for (int i = 0; i < mesh->GetNumBones(); ++i)
    {
        const GraphicsMesh::Bone* bone = mesh->GetBone(i);
        const Coords& q = objectPose.GetBoneCoords(bone->name);
        const GraphicsMesh::Bone* parent = bone->parent >= 0 ? mesh->GetBone(bone->parent) : nullptr;
        Coords local;
        if (parent == nullptr)
        {
            // A root has no parent frame to remove. With a frame given, its coordinates are taken
            // over unchanged.
            local = frame != nullptr ? q : bone->local.GetInverse() * q;
        }
        else if (frame != nullptr && parent->parent < 0)
        {
            // With a frame given, a child of the root uses that frame and the root's inverse bind
            // offset in place of the root's own posed frame.
            local = bone->local.GetInverse() * parent->local.GetInverse() * *frame * q;
        }
        else
        {
            // Takes away the parent's posed frame and then the bone's bind offset. With plain
            // shifts along one axis, a bone at 8, a parent at 5 and a bind offset of 2 leave 1.
            local = bone->local.GetInverse() * objectPose.GetBoneCoords(parent->name).GetInverse() * q;
        }
        skeletalPose.SetBoneCoords(bone->name, local);
    }
}

void GraphicsMeshInstance::SetScale(const Vec3& newScale)
{
    scale = newScale;
    UpdateBoundingBox(false);
}

// The object box does not depend on the placement, so only the two region boxes are computed
// again.
void GraphicsMeshInstance::SetObjectToRegionCoords(const Coords& coords)
{
    objectToRegionCoords = coords;
    UpdateRegionSpaceBoundingBox();
}

// Takes the object box from the best source at hand: the posed hit boxes, else the mesh's own box,
// else a placeholder cube while the mesh is not loaded. A restored box stands in for the last two
// until hit boxes can replace it.
void GraphicsMeshInstance::UpdateBoundingBox(bool force)
{
    if (mesh != nullptr && (force || IsMeshLoaded()))
    {
        mesh->EnsureAvailable();
        if (mesh->GetNumHitBoxes() > 0 && mesh->GetNumBones() > 0)
        {
            // Started inside out, so that the first hit box sets both corners.
            Vec3 low(kInfinity, kInfinity, kInfinity);
            Vec3 high(-kInfinity, -kInfinity, -kInfinity);
            for (int i = 0; i < mesh->GetNumHitBoxes(); ++i)
            {
                const GraphicsMesh::HitBox box = mesh->GetHitBox(i, skeletalPose);
                const Coords& f = box.frame;
                for (int k = 0; k < 3; ++k)
                {
                    // How far the turned box reaches along axis k. Turned by 45 degrees about z
                    // with extents of 1 in x and y, it reaches 0.707 + 0.707, about 1.414, along
                    // x.
                    const float reach = std::fabs(f.xAxis[k]) * box.extents.x +
                                        std::fabs(f.yAxis[k]) * box.extents.y +
                                        std::fabs(f.zAxis[k]) * box.extents.z;
                    low[k] = std::min(low[k], f.origin[k] - reach);
                    high[k] = std::max(high[k], f.origin[k] + reach);
                }
            }
            // From here on the posed hit boxes count and the restored box is forgotten; the
            // scaling below relies on this flag.
            boxRestored = false;
            objectSpaceBox = ABBox((high + low) * 0.5f, (high - low) * 0.5f);
        }
        else if (!boxRestored)
        {
            objectSpaceBox = mesh->GetBoundingBox();
        }
    }
    else if (!boxRestored)
    {
        const float e = unloadedBoundingBoxExtents;
        objectSpaceBox = ABBox(Vec3(), Vec3(e, e, e));
    }
    // Each fresh box is unscaled and gets the scale here. A restored box was saved with the scale
    // already in it: at scale 2, a saved half extent of 2 would grow to 4.
    if (!boxRestored)
    {
        objectSpaceBox =
            ABBox(Modulated(objectSpaceBox.center, scale), Modulated(objectSpaceBox.halfExtents, Abs(scale)));
    }
    UpdateRegionSpaceBoundingBox();
}

// Both boxes are derived from the object box and the placement, so a change to either has to end
// here.
void GraphicsMeshInstance::UpdateRegionSpaceBoundingBox()
{
    regionSpaceOBBox = OBBox(objectToRegionCoords, objectSpaceBox);
    regionSpaceABBox = objectSpaceBox.Transformed(objectToRegionCoords);
}

// ---- Queries -------------------------------------------------------------------------------

void GraphicsMeshInstance::GetIntersection(const Ray& ray, Intersection& result, PhysicsSurface surface) const
{
    result.distance = kInfinity;
    if (mesh == nullptr)
    {
        return;
    }
    mesh->EnsureAvailable();
    // If there is a physics mesh its answer is final: a miss does not fall back to the boxes.
    if (const PhysicsMeshBase* physics = mesh->GetPhysicsMesh())
    {
        physics->GetIntersection(ray, result, surface, scale, kInfinity);
        return;
    }
    // Surfaces 0 and 8 ask for the physics mesh's own faces: boxes cannot answer them.
    if (surface == PhysicsSurface(0) || surface == PhysicsSurface(8))
    {
        return;
    }
    float distance = kInfinity;
    if (mesh->GetNumHitBoxes() > 0)
    {
        for (int i = 0; i < mesh->GetNumHitBoxes(); ++i)
        {
            // The nearest hit of all boxes counts, whatever order they come in.
            distance = std::min(distance,
                                ScaledHitBox(mesh->GetHitBox(i, skeletalPose), scale).GetIntersection(ray));
        }
    }
    else
    {
        // This box already contains the scale, unlike the hit boxes above, so it is tested as it
        // is.
        distance = objectSpaceBox.GetIntersection(ray);
    }
    if (distance < kInfinity)
    {
        result.distance = distance;
        // Boxes carry no surface information, so a box hit reports none.
        result.surface = kNoPhysicsSurface;
        result.point = ray.GetPoint(distance);
    }
}

// True means the view is clear, which is also the answer without a mesh. A blocking box counts
// only when it is hit before the given distance: with distance 10, a hit at exactly 10 leaves the
// view clear.
bool GraphicsMeshInstance::CheckLOS(const Ray& ray, float distance) const
{
    if (mesh == nullptr)
    {
        return true;
    }
    mesh->EnsureAvailable();
    for (int i = 0; i < mesh->GetNumHitBoxes(); ++i)
    {
        const GraphicsMesh::HitBox posed = mesh->GetHitBox(i, skeletalPose);
        if (posed.name == kBlockLOSBox && ScaledHitBox(posed, scale).GetIntersection(ray) < distance)
        {
            return false;
        }
    }
    return true;
}

void GraphicsMeshInstance::GetNormal(const Ray& ray, Vec3& normal) const
{
    // The upward normal is the answer when there is no mesh, when its geometry is not loaded, or
    // when no triangle facing the ray is hit.
    normal = Vec3(0.0f, 1.0f, 0.0f);
    if (mesh != nullptr)
    {
        mesh->GetNormal(ray, scale, normal);
    }
}

void GraphicsMeshInstance::GetAllAttachedPoints(mem::vector<Name>& names) const
{
    if (mesh != nullptr)
    {
        mesh->GetAllAttachedPoints(names);
    }
}

// ---- State ---------------------------------------------------------------------------------

// Saved state: the pose's short save form, then the object box as centre and half extents
// (six f32). The replication form is the pose's replication form and the same six floats.

void GraphicsMeshInstance::SaveState(BinaryWriter& writer) const
{
    // RestoreState reads these parts in the same order. The box is written with the scale already
    // applied, which is why a restored one is not scaled again.
    skeletalPose.WriteData(writer, false);
    writer.WriteVec3(objectSpaceBox.center);
    writer.WriteVec3(objectSpaceBox.halfExtents);
}

// Takes over a state that was read completely. Marking the box as restored keeps UpdateBoundingBox
// from replacing it with the mesh's box or the placeholder. The result is always true, so callers
// can use it at the end of their own condition.
bool GraphicsMeshInstance::ApplyRestored(const SkeletalPose& pose, const ABBox& box)
{
    skeletalPose = pose;
    objectSpaceBox = box;
    boxRestored = true;
    poseSetUp = true;
    UpdateRegionSpaceBoundingBox();
    return true;
}

bool GraphicsMeshInstance::RestoreState(BinaryReader& reader)
{
    // Read into a copy, so that data that is cut short leaves the instance as it was.
    SkeletalPose pose = skeletalPose;
    if (!pose.ReadData(reader) || reader.GetRemaining() < kBoxBytes)
    {
        LogRelease(
            kLogError,
            "The saved mesh instance state of %s is cut short or oversized; the instance was not restored.",
            mesh != nullptr ? mesh->GetFileName().c_str() : "no mesh");
        return false;
    }
    ABBox box;
    reader.ReadVec3(box.center);
    reader.ReadVec3(box.halfExtents);
    // The order matters: the state is applied only after the reader has reported no failure.
    return !reader.HasFailed() && ApplyRestored(pose, box);
}

void GraphicsMeshInstance::WriteReplicationData(NetPacketOutBuffer& buffer) const
{
    // Pose, centre, half extents: ReadReplicationData takes them in this order, so the two have to
    // change together.
    skeletalPose.WriteReplicationData(buffer);
    buffer.Add(objectSpaceBox.center);
    buffer.Add(objectSpaceBox.halfExtents);
}

bool GraphicsMeshInstance::ReadReplicationData(NetPacketInBuffer& buffer)
{
    // As in RestoreState, the pose is read into a copy and the instance changes only when
    // everything has arrived.
    SkeletalPose pose = skeletalPose;
    if (!pose.ReadReplicationData(buffer) || buffer.GetRemaining() < kBoxBytes)
    {
        // Marks the packet as failed as well, so that code reading on from the same buffer can see
        // it.
        buffer.Fail();
        LogRelease(
            kLogError,
            "The replicated mesh instance of %s is cut short or oversized; the instance was not changed.",
            mesh != nullptr ? mesh->GetFileName().c_str() : "no mesh");
        return false;
    }
    ABBox box;
    buffer.Remove(&box.center);
    buffer.Remove(&box.halfExtents);
    return !buffer.HasFailed() && ApplyRestored(pose, box);
}

} // namespace GAME
