/*
 * Runs a group of emitters as one effect: settings and commands are passed on to them, and their
 * state is combined into one answer. The effect owns its emitters but not their definitions, which
 * the caller hands in again on Reset, Update and GetProgress. Emitter and definition are paired by
 * index, so both lists have to keep the same order. Emitters past the end of the definitions are
 * skipped in those calls.
 */
#include "fx/effect.h"

#include "fx/effectdata.h"
#include "fx/effectentity.h"
#include "fx/emitter.h"
#include "fx/emitterlight.h"

#include <algorithm>

namespace GAME
{

// Null data gives an effect with no emitters. Creating them in definition order sets up the
// pairing by index.
Effect::Effect(const EffectData* data)
{
    for (int i = 0; data != nullptr && i < data->GetNumEmitters(); ++i)
    {
        AddEmitter(data->GetEmitterData(i));
    }
}

Effect::~Effect()
{
    for (Emitter* emitter : mEmitters)
    {
        delete emitter;
    }
}

void Effect::AddEmitter(const EmitterData* data)
{
    Emitter* emitter = new Emitter(data);
    mEmitters.push_back(emitter);
    if (mParent != nullptr)
    {
        AttachLight(*emitter);
    }
}

// Needs a parent: mParent is used unchecked, so AddEmitter tests it first.
void Effect::AttachLight(Emitter& emitter)
{
    // An emitter without a light hands the parent null, which Attach refuses with its log line.
    mParent->Attach(emitter.GetLight(), Coords::Identity(), Names::empty, false, false);
}

// An index out of range is ignored. Later emitters move down one, so after removing emitter 1 of 3
// the former emitter 2 is paired with definition 1.
void Effect::RemoveEmitter(int index)
{
    if (index < 0 || index >= GetNumEmitters())
    {
        return;
    }
    delete mEmitters[size_t(index)];
    mEmitters.erase(mEmitters.begin() + index);
}

// The index is not checked here; it must be from 0 to GetNumEmitters() - 1.
EmitterLight* Effect::GetLight(int index) const
{
    return mEmitters[size_t(index)]->GetLight();
}

void Effect::SetPause(bool pause)
{
    mPaused = pause;
    ForEachEmitter([&](Emitter& e) { e.SetPause(pause); });
}

void Effect::SetAnchored(bool anchored)
{
    mAnchored = anchored;
    ForEachEmitter([&](Emitter& e) { e.SetAnchored(anchored); });
}

void Effect::SetAnchor1(const WorldVec3& position)
{
    mAnchor1 = position;
    ForEachEmitter([&](Emitter& e) { e.SetAnchor1(mAnchor1); });
}

void Effect::SetAnchor2(const WorldVec3& position)
{
    mAnchor2 = position;
    ForEachEmitter([&](Emitter& e) { e.SetAnchor2(mAnchor2); });
}

void Effect::SetParentEntity(EffectEntity* parent)
{
    mParent = parent;
    ForEachEmitter([&](Emitter& e) { e.SetParentEntity(parent); });
}

void Effect::SetBoundingBox(const ABBox& box)
{
    mBoundingBox = box;
    ForEachEmitter([&](Emitter& e) { e.SetBoundingBox(mBoundingBox); });
}

// The scale is passed on without being kept, so it reaches the emitters present at the time of the
// call.
void Effect::SetScale(float scale)
{
    ForEachEmitter([&](Emitter& e) { e.SetScale(scale); });
}

void Effect::SetEditorRegion(Region* region)
{
    ForEachEmitter([&](Emitter& e) { e.SetEditorRegion(region); });
}

void Effect::SetLocalOrientFix(bool fix)
{
    ForEachEmitter([&](Emitter& e) { e.SetLocalOrientFix(fix); });
}

void Effect::SetCanBeSoft(bool canBeSoft)
{
    ForEachEmitter([&](Emitter& e) { e.SetCanBeSoft(canBeSoft); });
}

void Effect::DisableLooping()
{
    ForEachEmitter([](Emitter& e) { e.DisableLooping(); });
}

void Effect::StartEmitting()
{
    ForEachEmitter([](Emitter& e) { e.StartEmitting(); });
}

void Effect::StopEmitting()
{
    ForEachEmitter([](Emitter& e) { e.StopEmitting(); });
}

void Effect::PreLoad(bool load)
{
    ForEachEmitter([&](Emitter& e) { e.PreLoad(load); });
}

void Effect::AddToScene(GraphicsScene& scene, const Frustum* frustum)
{
    ForEachEmitter([&](Emitter& e) { e.AddToScene(scene, frustum); });
}

// The list is copied and handed to the emitters at the next Update. Reset clears it, so bones have
// to be set again after a reset.
void Effect::SetBoneList(const mem::vector<EmitterBone>& bones)
{
    mBones = bones;
}

const EmitterData* Effect::DefinitionOf(const EffectData* data, size_t index)
{
    // Definitions that lost emitters (a file reloaded smaller, or one that failed to reload) leave
    // the emitters past them without one.
    return data != nullptr && index < size_t(data->GetNumEmitters()) ? data->GetEmitterData(int(index))
                                                                     : nullptr;
}

// Emitters are reused, not recreated; one without a definition keeps the state it had.
void Effect::Reset(const EffectData* data)
{
    for (size_t i = 0; i < mEmitters.size(); ++i)
    {
        if (const EmitterData* definition = DefinitionOf(data, i))
        {
            mEmitters[i]->Reset(definition);
        }
    }
    mBones.clear();
}

void Effect::Update(const WorldCoords& coords, const EffectData* data, ABBox& box)
{
    mFrame = coords.GetRegionCoords();
    // Emitters get a null pointer, not an empty list, when the effect has no bones.
    const mem::vector<EmitterBone>* bones = mBones.empty() ? nullptr : &mBones;
    for (size_t i = 0; i < mEmitters.size(); ++i)
    {
        const EmitterData* definition = DefinitionOf(data, i);
        if (definition == nullptr)
        {
            continue;
        }
        Emitter& emitter = *mEmitters[i];
        ABBox covered(Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f));
        emitter.Update(coords, covered, definition, bones);
        // An emitter that does not emit locally reports its box in region space, so the effect's
        // origin is taken off before merging: a centre at x 105 with the origin at x 100 becomes
        // 5. This shifts the box without rotating it.
        if (!emitter.GetIsEmitLocally())
        {
            covered.center -= mFrame.origin;
        }
        // The first emitter overwrites whatever the caller's box held and later ones extend it. If
        // no emitter has a definition, the box comes back unchanged.
        box = i == 0 ? covered : box.Merge(covered);
    }
}

// True for an effect without emitters, whereas HasActiveParticles is false for one.
bool Effect::IsComplete() const
{
    return std::all_of(mEmitters.begin(), mEmitters.end(), [](const Emitter* e) { return e->IsComplete(); });
}

bool Effect::HasActiveParticles() const
{
    return std::any_of(mEmitters.begin(), mEmitters.end(),
                       [](const Emitter* e) { return e->HasActiveParticles(); });
}

int Effect::GetNumParticles() const
{
    int count = 0;
    for (const Emitter* emitter : mEmitters)
    {
        count += emitter->GetNumParticles();
    }
    return count;
}

// The effect is as far along as its slowest emitter: 0.4 and 0.9 give 0.4. With no emitter to ask,
// the result is 1.
float Effect::GetProgress(const EffectData* data) const
{
    float progress = 1.0f;
    for (size_t i = 0; i < mEmitters.size(); ++i)
    {
        if (const EmitterData* definition = DefinitionOf(data, i))
        {
            const float own = mEmitters[i]->GetProgress(definition);
            progress = i == 0 ? own : std::min(progress, own);
        }
    }
    return progress;
}

float Effect::GetFrameScore()
{
    float score = 0.0f;
    ForEachEmitter([&](Emitter& e) { score += e.GetFrameScore(); });
    return score;
}

unsigned Effect::CalculateMemoryUsage() const
{
    // Capacity is counted, not size, because the vectors hold on to that memory even when partly
    // filled.
    size_t bytes =
        sizeof(*this) + mBones.capacity() * sizeof(EmitterBone) + mEmitters.capacity() * sizeof(Emitter*);
    for (const Emitter* emitter : mEmitters)
    {
        bytes += emitter->CalculateMemoryUsage();
    }
    return unsigned(bytes);
}

} // namespace GAME
