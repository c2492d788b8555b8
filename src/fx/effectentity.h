#pragma once
// A particle effect placed in the world: holds an effect resource, plays one effect made from it,
// moves it with itself and its anchors, carries an optional decal, shakes the camera once and
// removes or deletes itself when the effect has finished.
#include "engine/core/containers.h"
#include "engine/math/abbox.h"
#include "engine/worldcoords.h"
#include "fx/emitterbone.h"
#include "fx/simpleseg.h"
#include "objects/entity.h"

#include <string>

namespace GAME
{

class Decal;
class Effect;
class EffectResource;

class EffectEntity : public Entity
{
    GAME_RTTI_DECLARE(EffectEntity)

public:
    EffectEntity();
    // Releases the resource reference and the effect; a decal never attached is destroyed here.
    ~EffectEntity() override;
    EffectEntity(const EffectEntity&) = delete;
    EffectEntity& operator=(const EffectEntity&) = delete;

    // Object
    // The record keys of an effect entity; the base entity's keys are not read.
    void Load(const LoadTable& table) override;
    unsigned CalculateMemoryUsage() const override;
    unsigned CalculateAllocatedMemory() const override;

    // Takes the effect resource of the file, releasing the one held before with the effect made
    // from it; ReLoad or the next update makes the effect from the new file.
    void Load(const std::string& file);
    // Remakes the effect from the resource, loading it at once when it has not loaded yet.
    void ReLoad();
    void Reset();

    // Entity
    bool IsSavedByEditor() const override { return mSavedByEditor; }
    bool PreLoad(bool flag) override;
    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override;
    void UpdateBoundingBox() override;
    // Editor picking only: a unit sphere at the entity's position.
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface, bool flag) const override;
    using Entity::GetIntersection;
    void InitialUpdate() override;

    // Sets the effect emitting and turns each of its emitters on.
    void StartEmitting();
    // Clears it and turns each emitter off.
    void StopEmitting();
    bool IsEmitting() const { return mEmitting; }
    void DisableLooping();
    void DisableCameraShake() { mCameraShakeDuration = 0.0f; }
    bool HasActiveParticles() const;

    // Puts the effect into the world at the coords; with selfRemove it leaves once finished.
    void AddToWorld(const WorldCoords& coords, bool selfRemove);
    void SetSelfRemove(bool selfRemove) { mSelfRemove = selfRemove; }
    // Marks an attached effect to delete itself once its effect has finished.
    void MakeSelfDeletingChild() { mSelfDeletingChild = true; }
    bool IsSelfDeleting() const { return mSelfRemove || mSelfDeletingChild; }
    void SetSavedByEditor(bool saved) { mSavedByEditor = saved; }

    // From now on the caller's anchors drive the effect, whatever the value.
    void SetAnchored(bool anchored);
    void SetAnchor1(const WorldVec3& anchor) { mAnchor1 = anchor; }
    void SetAnchor2(const WorldVec3& anchor) { mAnchor2 = anchor; }
    // Kept for the next ReLoad.
    void SetScale(float scale) { mScale = scale; }
    float GetScale() const { return mScale; }
    // Scales every emitter of the current effect now; the kept scale is unchanged.
    void SetEffectScale(float scale);

    // Replaces the segment list; a segment without a flag emits.
    void SetDynamicLines(const mem::vector<SimpleSeg>& segments, const mem::vector<bool>& flags);
    const mem::vector<EmitterBone>& GetDynamicLines() const { return mBones; }
    // Appends one segment from each selected bone of the parent actor to its parent bone; false
    // when there is no posed parent actor.
    bool PullParentBones(mem::vector<EmitterBone>& out);

    Effect* GetEffect() const { return mEffect; }
    const EffectResource* GetEffectResource() const { return mResource; }
    Decal* GetDecal() const { return mDecal; }
    const mem::vector<std::string>& GetBoneNames() const { return mBoneNames; }
    bool UsesBones() const { return mUseBones; }
    bool UsesAllBones() const { return mAllBones; }
    bool HasDynamicLines() const { return mDynamicLines; }
    bool IsAnchored() const { return mAnchored; }
    const WorldVec3& GetAnchor1() const { return mAnchor1; }
    const WorldVec3& GetAnchor2() const { return mAnchor2; }
    float GetCameraShakeDuration() const { return mCameraShakeDuration; }
    float GetCameraShakeAmplitude() const { return mCameraShakeAmplitude; }

protected:
    void UpdateSelf(int ms) override;

private:
    // Sets the new effect's parent, anchoring, orientation fix, softness and emitting state.
    void ConfigureEffect();
    // Starts or stops the effect's emitters by the emitting flag.
    void ApplyEmitting();
    // Deletes the effect, which was made from the resource's definitions, then releases the
    // resource.
    void ReleaseResource();
    void UpdateAnchors();
    bool IsFinished() const;
    void SendCameraShake();

    ABBox mLocalBox;
    mem::vector<EmitterBone> mBones;
    mem::vector<std::string> mBoneNames;
    bool mDynamicLines = false;
    bool mAllBones = false;
    bool mUseBones = false;
    bool mSelfRemove = false;
    bool mEmitting = true;
    bool mAnchored = false;
    bool mBoxValid = false;
    bool mAnchorsGiven = false;
    bool mSelfDeletingChild = false;
    const EffectResource* mResource = nullptr;
    Effect* mEffect = nullptr;
    float mScale = 1.0f;
    bool mLocalOrientFix = false;
    WorldVec3 mAnchor1;
    WorldVec3 mAnchor2;
    bool mCanBeSoft = false;
    Decal* mDecal = nullptr;
    bool mDecalAttached = false;
    float mCameraShakeDuration = 0.0f;
    float mCameraShakeAmplitude = 0.0f;
    bool mSavedByEditor = true;
};

} // namespace GAME
