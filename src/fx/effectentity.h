#pragma once
// A particle effect placed in the world. First version: the emitting state; its emitters come with the
// effects subsystem.
#include "objects/entity.h"

namespace GAME
{

class EffectEntity : public Entity
{
    GAME_RTTI_DECLARE(EffectEntity)

public:
    // Sets the effect emitting and turns each of its emitters on.
    void StartEmitting();
    // Clears it and turns each emitter off.
    void StopEmitting();
    bool IsEmitting() const { return mEmitting; }

    // Puts the effect into the world at the coords; with selfRemove it leaves once finished.
    void AddToWorld(const WorldCoords& coords, bool selfRemove);
    void SetSelfRemove(bool selfRemove) { mSelfRemove = selfRemove; }
    // Marks an attached effect to delete itself once its effect has finished.
    void MakeSelfDeletingChild() { mSelfDeletingChild = true; }
    bool IsSelfDeleting() const { return mSelfRemove || mSelfDeletingChild; }

private:
    bool mEmitting = false;
    bool mSelfRemove = false;
    bool mSelfDeletingChild = false;
};

} // namespace GAME
