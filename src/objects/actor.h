#pragma once
// The entity with a skinned, animated mesh: characters, creatures, props and interactive
// objects. It owns one mesh instance (mesh, textures, shader, pose, animation channel), reads
// its look and physical constants from its record, rebuilds its pose while it is drawn, takes
// part in physics as a static mesh, a compound of hit boxes or one box, and carries entities at
// its attachment points and bones.
#include "audio/sounddescriptor.h"
#include "engine/math/color.h"
#include "mesh/geometrybus.h"
#include "objects/camerashakeevent.h"
#include "objects/entity.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace GAME
{

class ActorConfigCommand;
class DecalType;
class GraphicsAnim;
class GraphicsMesh;
class GraphicsMeshInstance;
class GraphicsTexture;
class SkeletalPose;

class Actor : public Entity
{
    GAME_RTTI_DECLARE(Actor)

public:
    // 0 never fades, 1 fades at once, 2 fades over time.
    enum TransparencyMode : int32_t
    {
        kTransparencyNone = 0,
        kTransparencyInstant = 1,
        kTransparencyFaded = 2,
    };
    // The map marker kinds; -1 is no marker.
    static constexpr int kNoMapNugget = -1;
    static constexpr int kCustomMapNugget = 14;
    // Custom markers are drawn smaller than the kinds' own icons.
    static constexpr float kCustomNuggetScale = 0.75f;
    // The game event type of a camera shake.
    static constexpr unsigned kCameraShakeEvent = CameraShakeEvent::kType;
    // Added to the ambient highlight of a highlighted actor.
    static constexpr float kHighlightBoost = 0.25f;

    Actor();
    ~Actor() override;

    // Object
    void Load(const LoadTable& table) override;
    unsigned CalculateMemoryUsage() const override;
    unsigned CalculateAllocatedMemory() const override;

    // Entity
    // The editor stream: the current scale as three floats.
    void Read(BinaryReader& reader) override;
    void Write(BinaryWriter& writer) const override;
    bool PreLoad(bool flag) override;
    // The actor's marker, when it has a kind (and, for "Custom", its bitmap).
    void AppendDetailMapData(mem::vector<MinimapGameNugget>& out) override;
    void OnAddToLevel(Level* level) override;
    void OnRemoveFromLevel(Level* level) override;
    void OnMoveInLevel(Level* level) override;
    void OnDestroy() override;
    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override;
    const PhysicsMeshBase* GetPhysicsMesh() const override;
    // False without a mesh; half extents are raised to kMinCollisionExtent.
    bool GetCollisionBox(OBBox& box) const override;
    void UpdateBoundingBox() override;
    bool OccludesPathing() const override { return true; }
    int GetNumHitBoxes() const override;
    // The mesh's hit box for the current pose, scaled and in the region frame.
    OBBox GetHitBox(int index) override;
    Vec3 GetCenterOfMass() override;
    void CollisionCallback(const CollisionData& data) override;
    // No hit (distance +infinity) when skipTransparent is set and the mesh is faded out.
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface,
                         bool skipTransparent) const override;
    using Entity::GetIntersection;
    bool CheckLOS(const Ray& ray, float distance) const override;
    void InitialUpdate() override;
    void SetTransparency(const Frustum& frustum) override;
    void Attach(Entity* child, const Coords& offset, const Name& attachPoint, bool attachToBone,
                bool unscaled) override;
    using Entity::Attach;
    // The attachment point's frame with unit axes, its position carried across portals.
    WorldCoords GetAttachedCoords(const Name& name) override;
    // The point's frame (identity while the mesh is not loaded) composed onto the coords;
    // mirrored frames stay mirrored.
    WorldCoords GetAttachedCoordsInRegion(const Name& name, bool scaled) override;
    // As the attachment frame, for a bone; a mirrored local frame is made right-handed by
    // negating its Y axis.
    WorldCoords GetBoneCoordsInRegion(const Name& name, bool scaled) override;
    // The entity's record, then a has-pose word and, when set, the pose and the object box.
    void SaveState(BinaryWriter& writer) const override;
    // A restored pose is saved again by every later SaveState, whatever the physics mode.
    void RestoreState(BinaryReader& reader, Restoration pass) override;
    float GetExtents() const override { return mActorRadius; }
    // The actor radius times the length of the current scale.
    float GetRadius() const override;
    void AnimationCallback(int channel, const Name& event) override;
    // 2 (not drawable) when the mesh has dissolved or faded out; 0 stays 0.
    Visibility GetVisibility() const override;
    PhysicsShape GetCollisionShape() override { return mCollisionShape; }
    float GetPhysicsMass() const override { return mPhysicsMass; }
    float GetPhysicsFriction() const override { return mPhysicsFriction; }
    float GetPhysicsRestitution() const override { return mPhysicsRestitution; }
    // Always a full pose update; no counting, initial update or hooks.
    void FastUpdate(int ms) override;

    // IPhysics2
    // Mode 1: a static mesh body or a compound of hit boxes, false; mode 2: the entity's box, true.
    bool PhysicsSetup(PhysicsSystem2* system) override;
    // Takes the body's velocity as the motion; a fast fall puts the body to sleep.
    void PhysicsUpdate(PhysicsSystem2* system) override;

    // The actor's own operations.
    virtual bool IsCharacter() const { return false; }
    // Plays on the instance's channel at the speed, fading the animation before it out over
    // the blend time; 0 is the only channel and is not checked.
    virtual void PlayAnimation(int channel, const GraphicsAnim* anim, bool loop, float speed,
                               int blendTimeMs);
    virtual std::string GetAlternateMeshName() const { return mAlternateMesh; }
    // Current scale and the instance's; the base scale stays.
    virtual void SetScale(const Vec3& scale);
    virtual void SetScale(float scale) { SetScale(Vec3(scale, scale, scale)); }
    // The mesh's triangles inside the box (the actor's region space), placed and scaled as the
    // actor stands, for the navigation build; only a static actor that occludes pathing has any.
    virtual void GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces);
    virtual void GeometryBusStop(const ABBox& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                                 mem::vector<GeometryBusAdvanced::Face>& faces, float minNormalY);
    // Passed to the actors attached now.
    virtual void SetHighlight(bool on);
    // Only the size keys (and, without `full`, the obstacle key outside the editor).
    virtual void LoadLite(const LoadTable& table, bool full);
    // Called after each pose computation so that subclasses can adjust the pose.
    virtual void TweakPose() {}
    // The mesh's normal where the ray meets it, in the caller's frame.
    virtual bool GetNormal(const Ray& ray, Vec3& normal) const;
    virtual void EnableOutline(bool on);
    // The localized "SimpleStringFormat" of the description tag.
    virtual std::wstring GetGameDescription(bool, bool) const;
    virtual bool IsDescriptionVisible() const { return mDescriptionVisible; }
    virtual void GetPose(SkeletalPose& pose);
    virtual void SetPose(const SkeletalPose& pose);
    // Sends a camera-shake game event at the actor's position through the event manager.
    virtual void SendCameraShakeEvent(int duration, float strength);
    virtual bool ShouldCastShadows() const { return true; }
    // The parent actor's, else 0.
    virtual float GetAmbientHighlight() const;
    // Turns off the child's highlight and outline when they came from this actor.
    virtual void Detach(Entity* child);
    virtual void OnTeleported() {}
    virtual void SetParentLevel(unsigned) {}
    virtual bool UseAlternateMesh(bool) const { return false; }
    // Copies the parent actor's pose, rebuilds the own pose now and updates the children with 0 ms.
    virtual void ForcePoseUpdate();
    // Called before the animation update.
    virtual void PreAnimationUpdate(int) {}
    // Sends the command through the network shim when the network is enabled, the command can
    // travel and the game's controller has communications on; otherwise executes it here. The
    // actor (or the shim) owns the command from the call on. Always true.
    virtual bool Enqueue(ActorConfigCommand* command);
    // Executes and deletes the command; true.
    virtual bool LocalEnqueue(ActorConfigCommand* command);
    // Plays the sound at the actor's position through the sound manager and keeps it, with the
    // flag, as the last sound; nothing for a sound whose name has at most one character.
    void PlaySound(const SoundDescriptor& descriptor, bool flag);
    const SoundDescriptor& GetLastSound() const { return mLastSound; }
    bool GetLastSoundFlag() const { return mLastSoundFlag; }

    GraphicsMeshInstance* GetMeshInstance() const { return mMeshInstance.get(); }
    bool GetIsDissolved() const;
    int GetLastFrameRendered() const { return mLastFrameRendered; }
    bool GetCastsShadows() const { return mCastsShadows; }
    void SetCastsShadows(bool on) { mCastsShadows = on; }
    bool GetFellFaceDown() const { return mFellFaceDown; }
    void SetFellFaceDown(bool on) { mFellFaceDown = on; }
    int GetIconPosition() const { return mInteractIconPosition; }
    GraphicsTexture* GetCustomNuggetBitmap() const { return mCustomNuggetBitmap; }
    int GetMapNuggetType() const { return mMapNuggetType; }
    const Vec3& GetCurrentScale() const { return mCurrentScale; }
    const Vec3& GetBaseScale() const { return mBaseScale; }
    const Color& GetTintColor() const { return mTintColor; }
    void SetTintColor(const Color& colour) { mTintColor = colour; }
    // Stored and passed to the attached actors.
    void SetTransparency(float transparency);
    float GetTransparency() const { return mTransparency; }
    float GetMaxTransparency() const { return mMaxTransparency; }
    TransparencyMode GetTransparencyMode() const { return mTransparencyMode; }
    // The actor height at the scale's size along Y, also when the scale mirrors it.
    float GetHeight() const { return std::fabs(mCurrentScale.y) * mActorHeight; }
    float GetActorHeight() const { return mActorHeight; }
    const std::string& GetDescriptionTag() const { return mDescriptionTag; }
    void SetDescriptionVisible(bool visible) { mDescriptionVisible = visible; }
    bool GetHighlight() const { return mHighlight; }
    bool IsOutlineEnabled() const { return mOutlineEnabled; }
    // Stored, given to the mesh instance and to the attached actors.
    void SetOutlineColor(const Color& colour);
    const Color& GetOutlineColor() const { return mOutlineColor; }
    float GetOutlineThickness() const { return mOutlineThickness; }
    const DecalType* GetRagdollDecal() const { return mRagdollDecal; }
    const mem::vector<unsigned>& GetPathObstacleIds() const { return mPathObstacleIds; }
    bool HasRigidBodyData() const;
    bool IsPoseRestored() const { return mPoseRestored; }
    // The default of "mesh" at the next Load.
    void ForceDefaultMeshFile(const std::string& file) { mDefaultMeshFile = file; }

    // Mesh: SetMesh changes the instance only; RestoreMesh puts back the record's (or alternate) mesh.
    void SetMesh(const char* fileName);
    void RestoreMesh();
    std::string GetMeshFileName() const { return mMeshFile; }
    const std::string& GetDbrShaderName() const { return mShader; }

    // Textures, one family per kind: the record's single name, the list entry ("" outside the
    // list or for an empty entry), the list length, the instance's texture (null restores the
    // record's name) and the record's list put back on the instance.
    std::string GetBaseTextureName() const { return mTextureNames[0]; }
    std::string GetBaseTextureName(unsigned index) const { return ListEntry(0, index); }
    unsigned GetBaseTexturesSize() const { return unsigned(mTextureLists[0].size()); }
    void SetBaseTexture(const char* name) { SetKindTexture(0, name); }
    void RestoreBaseTextures() { RestoreKindTextures(0); }
    std::string GetBumpTextureName() const { return mTextureNames[1]; }
    std::string GetBumpTextureName(unsigned index) const { return ListEntry(1, index); }
    unsigned GetBumpTexturesSize() const { return unsigned(mTextureLists[1].size()); }
    void SetBumpTexture(const char* name) { SetKindTexture(1, name); }
    void RestoreBumpTextures() { RestoreKindTextures(1); }
    std::string GetSpecTextureName() const { return mTextureNames[2]; }
    std::string GetSpecTextureName(unsigned index) const { return ListEntry(2, index); }
    unsigned GetSpecTexturesSize() const { return unsigned(mTextureLists[2].size()); }
    void SetSpecTexture(const char* name) { SetKindTexture(2, name); }
    void RestoreSpecTextures() { RestoreKindTextures(2); }
    std::string GetGlowTextureName() const { return mTextureNames[3]; }
    std::string GetGlowTextureName(unsigned index) const { return ListEntry(3, index); }
    unsigned GetGlowTexturesSize() const { return unsigned(mTextureLists[3].size()); }
    void SetGlowTexture(const char* name) { SetKindTexture(3, name); }
    void RestoreGlowTextures() { RestoreKindTextures(3); }

    // Pose from object-space bone frames, then TweakPose and the pose update.
    void SetObjectSpacePose(const SkeletalPose& pose);
    void StopAnimation(int channel);
    void StopAnimations();
    // The speed of the animation the channel plays.
    float GetAnimationSpeedMultiplier(int channel) const;
    void SetAnimationSpeedMultiplier(int channel, float multiplier);

    // The bone's frame in the region; the own coords for an unknown bone.
    WorldCoords GetBoneCoords(const Name& name);
    bool HasAttachPoint(const Name& name) const;
    int GetNumSkeletonEmitterBones() const;
    std::string GetSkeletonEmitterBone(int index) const;

    // Half extents of the collision box never fall below this.
    static constexpr float kMinCollisionExtent = 0.1f;

protected:
    void UpdateSelf(int ms) override;
    // Path obstacles from the hit boxes; nothing in editor mode.
    void CreatePathObstacles() override;
    void RemovePathObstacles() override;
    // True for scenes asking for actors; a shadow scene only for shadow casters.
    virtual bool ShouldRenderForScene(const GraphicsScene& scene) const;
    // Marks the attachments created without creating any.
    void DisableCreateAttachements() { mAttachmentsCreated = true; }

private:
    // The radius, height and scale of the record, each refused with a line when it is no
    // usable length.
    void LoadDimensions(const LoadTable& table);
    Actor* GetParentActor() const;
    GraphicsMeshInstance* ParentInstance() const;
    void UpdatePose(const Actor* parent);
    // Copies the parent actor's pose into the own instance.
    void CopyParentPose();
    // The full pose work of an update: animation, fading, tweak, pose.
    void FullPoseUpdate(int ms, Vec3& rootMotion);
    // Creates the mesh's attachments once it has loaded.
    void CreateAttachmentsIfLoaded();
    void CreateAttachmentsFromMesh();
    int GetBoneIndex(const Name& name) const;
    // The ray moved into the actor's local frame.
    Ray ToLocal(const Ray& ray) const;
    std::string ListEntry(int kind, unsigned index) const;
    void SetKindTexture(int kind, const char* name);
    void RestoreKindTextures(int kind);
    // Calls `apply` on every attached actor.
    template <class Apply> void ForEachAttachedActor(Apply apply);
    // The mesh whose triangles navigation builds gather; null when the actor adds none.
    const GraphicsMesh* PathingMesh() const;

    mem::vector<unsigned> mPathObstacleIds;
    bool mAttachmentsCreated = false;
    std::string mMeshFile;
    std::string mAlternateMesh;
    std::unique_ptr<GraphicsMeshInstance> mMeshInstance;
    bool mCastsShadows = true;
    std::string mDefaultMeshFile;
    std::string mTextureNames[4];
    mem::vector<std::string> mTextureLists[4];
    std::string mShader;
    float mActorRadius = 1.0f;
    float mActorHeight = 1.0f;
    TransparencyMode mTransparencyMode = kTransparencyNone;
    float mTransparency = 1.0f;
    float mMaxTransparency = 0.5f;
    bool mPoseRestored = false;
    int mLastFrameRendered = 0;
    SoundDescriptor mLastSound;
    bool mLastSoundFlag = false;
    std::string mDescriptionTag;
    bool mDescriptionVisible = false;
    Color mTintColor{1.0f, 1.0f, 1.0f, 1.0f};
    bool mHighlight = false;
    bool mOutlineEnabled = false;
    Color mOutlineColor;
    float mOutlineThickness = 0.0f;
    Vec3 mCurrentScale{1.0f, 1.0f, 1.0f};
    Vec3 mBaseScale{1.0f, 1.0f, 1.0f};
    int mMapNuggetType = kNoMapNugget;
    GraphicsTexture* mCustomNuggetBitmap = nullptr;
    bool mUpdated = true;
    const DecalType* mRagdollDecal = nullptr;
    PhysicsShape mCollisionShape = kPhysicsShapeBox;
    float mPhysicsMass = 1.0f;
    float mPhysicsFriction = 1.0f;
    float mPhysicsRestitution = 0.0f;
    bool mFellFaceDown = false;
    bool mAlwaysAnimate = false;
    bool mTransparent = false;
    int mInteractIconPosition = 0;
};

} // namespace GAME
