#pragma once
// The point light an emitter carries: a light entity of the emitter's own, never placed in a level,
// whose intensity the emitter sets from its particles each frame.
#include "fx/light.h"

namespace GAME
{

class EmitterLight : public Light
{
public:
    EmitterLight() = default;
    ~EmitterLight() override;

    // Unlike a placed light it needs no frustum planes, and outside simple mode it may always
    // cast shadows as its priority decides.
    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override;
    // Stands at the position, unrotated.
    void SetPosition(const WorldVec3& position);
};

} // namespace GAME
