// The emitter's point light.
#include "fx/emitter.h"

namespace GAME
{

// The light follows the definition once light entities can be lit; until then no light is made.
void Emitter::UpdateLight(const EmitterData*, float) {}

void Emitter::AddLightToScene(GraphicsScene&, const Frustum*, float) {}

float Emitter::LightReach() const
{
    return 1.0f;
}

void Emitter::DeleteLight()
{
    mLight = nullptr;
}

} // namespace GAME
