#pragma once
// One playing instance of an effect definition: a live emitter for each emitter definition,
// driven as a group. The definition is not kept: every call that needs it receives it again, and
// emitter i always belongs with definition i.
#include "engine/core/containers.h"
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/worldcoords.h"
#include "fx/emitterbone.h"

namespace GAME
{

class EffectData;
class EffectEntity;
class Emitter;
class EmitterData;
class EmitterLight;
struct Frustum;
class GraphicsScene;
class Region;

class Effect
{
public:
    // One emitter per definition of the data, in order; none for null.
    explicit Effect(const EffectData* data);
    virtual ~Effect();
    // The emitters are owned: a copy would share them.
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // Makes an emitter from the definition and appends it; a parent already set carries its light.
    void AddEmitter(const EmitterData* data);
    // Deletes emitter index; an index outside the list changes nothing.
    void RemoveEmitter(int index);
    int GetNumEmitters() const { return int(mEmitters.size()); }
    const Emitter* GetEmitter(int index) const { return mEmitters[size_t(index)]; }
    // Emitter index's light (no range check).
    EmitterLight* GetLight(int index) const;

    // Kept by the effect and passed to every emitter.
    void SetPause(bool pause);
    void SetAnchored(bool anchored);
    void SetAnchor1(const WorldVec3& position);
    void SetAnchor2(const WorldVec3& position);
    void SetParentEntity(EffectEntity* parent);
    void SetBoundingBox(const ABBox& box);
    // Passed to every emitter only.
    void SetScale(float scale);
    void SetEditorRegion(Region* region);
    void SetLocalOrientFix(bool fix);
    void SetCanBeSoft(bool canBeSoft);
    void DisableLooping();
    void StartEmitting();
    void StopEmitting();
    void PreLoad(bool load);
    void AddToScene(GraphicsScene& scene, const Frustum* frustum);

    // The segments handed to every emitter's update, copied.
    void SetBoneList(const mem::vector<EmitterBone>& bones);
    const mem::vector<EmitterBone>& GetBoneList() const { return mBones; }
    // Reset, Update and GetProgress pass over an emitter that the definitions given have no
    // entry for (all of them for null definitions).
    // Restarts every emitter from its definition and forgets the bones.
    void Reset(const EffectData* data);
    // One frame of every emitter at the coords; box becomes the box around them all, relative to
    // the effect's position for emitters that do not emit locally. Without emitters box is kept.
    void Update(const WorldCoords& coords, const EffectData* data, ABBox& box);

    // No live particles, and every emitter finished or stopped; true without emitters.
    bool IsComplete() const;
    bool HasActiveParticles() const;
    int GetNumParticles() const;
    // The least progress of the emitters (a looping one gives 0); 1 without emitters.
    float GetProgress(const EffectData* data) const;
    // The sum of the emitters' scores, each advancing its own.
    float GetFrameScore();
    unsigned CalculateMemoryUsage() const;

    bool GetPause() const { return mPaused; }
    bool GetAnchored() const { return mAnchored; }
    const Coords& GetFrame() const { return mFrame; }
    EffectEntity* GetParentEntity() const { return mParent; }
    const ABBox& GetBoundingBox() const { return mBoundingBox; }
    const WorldVec3& GetAnchor1() const { return mAnchor1; }
    const WorldVec3& GetAnchor2() const { return mAnchor2; }

private:
    // The definition of emitter `index`, null when the definitions have none for it.
    static const EmitterData* DefinitionOf(const EffectData* data, size_t index);
    // The parent carries the emitter's light.
    void AttachLight(Emitter& emitter);
    template <class Call> void ForEachEmitter(Call call)
    {
        for (Emitter* emitter : mEmitters)
        {
            call(*emitter);
        }
    }

    bool mPaused = false;
    bool mAnchored = false;
    mem::vector<EmitterBone> mBones;
    Coords mFrame;
    EffectEntity* mParent = nullptr;
    mem::vector<Emitter*> mEmitters;
    ABBox mBoundingBox;
    WorldVec3 mAnchor1;
    WorldVec3 mAnchor2;
};

} // namespace GAME
