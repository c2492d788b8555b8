// The emitter's point light, and how the emitter drives it from its definition.
#include "fx/emitterlight.h"

#include "engine/engine.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsscene.h"

#include <algorithm>

namespace GAME
{

EmitterLight::~EmitterLight() = default;

void EmitterLight::AddToScene(GraphicsScene& scene, const Frustum* frustum)
{
    // A null frustum means no culling: an enabled light is then added wherever it stands.
    if (!IsEnabled() || (frustum != nullptr && IsOutside(*frustum)))
    {
        return;
    }
    GraphicsLight light;
    FillSceneLight(light);
    const GraphicsEngine* graphics = GetEngineGraphics();
    // The priority is handed over only outside simple mode and when low quality lighting is off.
    // With no graphics engine to ask, it is handed over as well.
    if (!GetSimpleMode() && (graphics == nullptr || !graphics->UseLowQualityLighting()))
    {
        light.SetShadowPriority(GetShadowPriority());
    }
    scene.AddLight(light, false);
    AddDebugSphere(scene);
}

void EmitterLight::SetPosition(const WorldVec3& position)
{
    SetCoords(WorldCoords(position, Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)));
}

void Emitter::UpdateLight(const EmitterData* data, float)
{
    const bool wanted = data->GetBoolean(int(EmitterBoolParam::Light));
    // The light is made the first time the definition wants one, and starts disabled until its
    // values are set below.
    if (mLight == nullptr && wanted)
    {
        mLight = new EmitterLight();
        mLight->Disable();
    }
    if (mLight == nullptr)
    {
        return;
    }
    // The centre offset turns with the emitter but not with the effect's axes.
    mLight->SetPosition(
        WorldVec3(mCoords.origin.region, mCoords.origin.position + mRotation.TransformVector(mCenterOffset)));
    if (!wanted)
    {
        // A light no longer wanted is switched off but kept, so turning it on again needs no new
        // allocation. Its position was still brought up to date above.
        mLight->Disable();
        return;
    }
    const auto at = [&](EmitterCurveParam param)
    { return data->GetCurve(int(param))->GetYFast(mEmitterTime); };
    mLight->Enable();
    mLight->SetShadowPriority(data->GetBoolean(int(EmitterBoolParam::LightShadows)) ? 1 : 0);
    mLight->SetSimpleMode(data->GetBoolean(int(EmitterBoolParam::LightSimpleMode)));
    mLight->SetColor(Color(at(EmitterCurveParam::LightRed), at(EmitterCurveParam::LightGreen),
                           at(EmitterCurveParam::LightBlue), 1.0f));
    mLight->SetRadius(at(EmitterCurveParam::LightRadius));
    mLight->UpdateBoundingBox();
}

// The light must exist; AddToScene checks that before calling. The intensity has to be set first,
// because adding the light fills the scene's copy from the entity.
void Emitter::AddLightToScene(GraphicsScene& scene, const Frustum* frustum, float intensity)
{
    mLight->SetIntensity(intensity);
    mLight->AddToScene(scene, frustum);
}

float Emitter::LightReach() const
{
    // Never less than 1: a radius of 0.3 gives 1, a radius of 12 gives 12.
    return mLight != nullptr ? std::max(1.0f, mLight->GetRadius()) : 1.0f;
}

void Emitter::DeleteLight()
{
    delete mLight;
    // Clearing the pointer lets UpdateLight make a new light later and makes a second call
    // harmless.
    mLight = nullptr;
}

} // namespace GAME
