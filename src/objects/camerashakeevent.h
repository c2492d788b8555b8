#pragma once
// The game event an actor sends when its animation shakes the camera.
#include "engine/worldvec3.h"
#include "objects/eventmanager.h"

#include <cstdint>

namespace GAME
{

class CameraShakeEvent : public GameEvent
{
public:
    int32_t type = 7;
    float duration = 0.0f; // milliseconds
    float strength = 0.0f;
    WorldVec3 position;
    int32_t reserved = 0;
};

} // namespace GAME
