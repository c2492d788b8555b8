#pragma once
// The game event an actor or an effect sends to shake the camera.
#include "engine/worldvec3.h"
#include "objects/eventmanager.h"

#include <cstdint>

namespace GAME
{

class CameraShakeEvent : public GameEvent
{
public:
    static constexpr unsigned kType = 7;

    // The one sender of the record, so every shake reaches the camera in the same layout.
    static void Send(float durationMs, float strength, const WorldVec3& position)
    {
        CameraShakeEvent event;
        event.duration = durationMs;
        event.strength = strength;
        event.position = position;
        EventManager::Get()->Send(&event, kType);
    }

    int32_t type = int32_t(kType);
    float duration = 0.0f; // milliseconds
    float strength = 0.0f;
    WorldVec3 position;
    int32_t reserved = 0;
};

} // namespace GAME
