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

private:
    bool mEmitting = false;
};

} // namespace GAME
