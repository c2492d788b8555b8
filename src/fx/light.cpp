/*
 * Lights that sit in the world as entities and hand a point light to the scene when it is drawn.
 * Load fills the fields from a record, InitialUpdate builds the bounding box from the radius,
 * UpdateSelf changes colour, radius or intensity as time passes, and AddToScene reads what the
 * fields hold at that moment. The animated kinds share a random on/off timer, which must be
 * rearmed after it flips, and a radius that swings between bounds. The two ambiance-driven kinds
 * keep their last values while there is no ambiance manager.
 */
#include "fx/light.h"

#include "audio/ambiancemanager.h"
#include "engine/core/randomfloat.h"
#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "engine/math/ray.h"
#include "engine/math/sphere.h"
#include "io/loadtable.h"
#include "objects/editorfilter.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "ui/debugrendermanager.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME
{

GAME_RTTI_DEFINE(Light, Entity)
GAME_RTTI_DEFINE(DayNightLight, Light)
GAME_RTTI_DEFINE(FlickerLight, Light)
GAME_RTTI_DEFINE(FireLight, Light)
GAME_RTTI_DEFINE(PulseLight, Light)
GAME_RTTI_DEFINE(NightLight, Light)

namespace
{

// Breathing and colour swings never take more than this of one frame, so a stall does not jump them.
constexpr int kLightMaxStepMs = 100;
// The marker the scene's debug flag draws at each light.
constexpr float kDebugSphereRadius = 0.25f;

AmbianceManager* LightAmbiance()
{
    return gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr;
}

// Reads "<prefix>.r", ".g" and ".b" into the colour, default 0; alpha is left as it is.
void LoadRgb(const LoadTable& table, const std::string& prefix, Color& color)
{
    color.r = table.GetFloat(prefix + ".r", 0.0f);
    color.g = table.GetFloat(prefix + ".g", 0.0f);
    color.b = table.GetFloat(prefix + ".b", 0.0f);
}

// Red, green and blue from a towards b by t; alpha is left as it is.
void BlendRgb(Color& out, const Color& a, const Color& b, float t)
{
    out.r = a.r + (b.r - a.r) * t;
    out.g = a.g + (b.g - a.g) * t;
    out.b = a.b + (b.b - a.b) * t;
}

// Phase lengths come from records: a bound past about twelve days (or not a number) is held within
// reach of the timer's arithmetic instead of overflowing it.
constexpr float kMaxPhaseMs = float(1 << 30);

// The not-a-number test comes first because clamp would pass such a value through to an undefined
// integer conversion. Fractions are cut toward zero: 1.9 gives 1.
int32_t PhaseMs(float ms)
{
    return std::isnan(ms) ? 0 : int32_t(std::trunc(std::clamp(ms, -kMaxPhaseMs, kMaxPhaseMs)));
}

int32_t LightMilliseconds(float seconds)
{
    return PhaseMs(seconds * 1000.0f);
}

// The seconds of one breathing or swing step.
float StepSeconds(int ms)
{
    return float(std::min(ms, kLightMaxStepMs)) * 0.001f;
}

} // namespace

// ---- Light ----

Light::~Light()
{
    // Whether or not editor mode is still on, an id the filter kept must not outlive the light.
    if (EditorFilter::Exists())
    {
        EditorFilter::Get()->RemoveFilterObject(GetObjectId());
    }
}

void Light::Load(const LoadTable& table)
{
    // A missing key overwrites the default radius of 10 with 0. The box is left alone here;
    // InitialUpdate builds it.
    mRadius = table.GetFloat("radius", 0.0f);
    LoadRgb(table, "color", mColor);
    mShadowPriority = table.GetInt("shadowPriority", 0);
}

void Light::SetIntensity(float intensity)
{
    mIntensity = std::clamp(intensity, 0.0f, 1.0f);
}

void Light::SetRadius(float radius)
{
    mRadius = radius;
    UpdateBoundingBox();
}

Color Light::GetScaledColor() const
{
    return Color(mIntensity * mColor.r, mIntensity * mColor.g, mIntensity * mColor.b, 1.0f);
}

bool Light::IsOutside(const Frustum& frustum) const
{
    const Vec3 position = GetPosition();
    for (uint32_t i = 0; i < frustum.GetNumPlanes(); ++i)
    {
        // With radius 10, a centre at -9 still reaches in front of the plane and one at -11 does
        // not. A sphere beyond a corner but behind no single plane is kept.
        if (frustum.planes[i].GetDistance(position) < -mRadius)
        {
            return true;
        }
    }
    return false;
}

void Light::FillSceneLight(GraphicsLight& light) const
{
    light.SetType(GraphicsLight::kPoint);
    light.SetObjectToWorldCoords(GetCoords());
    light.SetColor(GetScaledColor());
    light.SetRadius(mRadius);
    light.SetShadowIntensity(mShadowIntensity);
    light.SetId(GetObjectId());
    light.SetGroup(0);
    light.SetCastsShadows(false);
    light.SetCastsSpecular(false);
}

void Light::AddDebugSphere(const GraphicsScene& scene) const
{
    if (scene.IsRenderFlagSet(kRenderDebug))
    {
        DebugRenderManager::Get()->RenderSphere(GetRegion(), Sphere(GetPosition(), kDebugSphereRadius),
                                                GetScaledColor());
    }
}

void Light::AddToScene(GraphicsScene& scene, const Frustum* frustum)
{
    // The plane count has to be tested here: IsOutside finds nothing to reject in a frustum
    // without planes and would let the light through.
    if (!mEnabled || (frustum != nullptr && (frustum->GetNumPlanes() == 0 || IsOutside(*frustum))))
    {
        return;
    }
    GraphicsLight light;
    FillSceneLight(light);
    if (!mSimpleMode)
    {
        const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
        const bool lowQuality = graphics != nullptr && graphics->UseLowQualityLighting();
        light.SetCastsSpecular(!lowQuality);
        // Under low quality a priority of 2 is passed on only when shadows are forced; a priority
        // of 0 is not passed on even then.
        if (mShadowPriority > 0 && (!lowQuality || mForceShadows))
        {
            light.SetShadowPriority(mShadowPriority);
        }
    }
    scene.AddLight(light, false);
    AddDebugSphere(scene);
}

void Light::UpdateBoundingBox()
{
    SetRegionBoundingBox(ABBox(GetPosition(), Vec3(mRadius, mRadius, mRadius)), false);
}

void Light::GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface, bool pick) const
{
    const float distance = pick && IsEngineInEditorMode()
                               ? Sphere(GetPosition(), GetRadius()).GetIntersection(ray)
                               : std::numeric_limits<float>::infinity();
    out.distance = distance;
    if (std::isfinite(distance))
    {
        out.point = ray.GetPoint(distance);
        out.surface = PhysicsSurface(0);
    }
}

void Light::InitialUpdate()
{
    Entity::InitialUpdate();
    if (IsEngineInEditorMode())
    {
        EditorFilter::Get()->AddFilterObject(GetObjectId(), kEditorFilterLight);
    }
    // The box is taken from the radius that Load left, so a FireLight's box has the size of its
    // random starting radius.
    UpdateBoundingBox();
}

// ---- Shared laws ----

void LightPhase::Load(const LoadTable& table)
{
    minOff = LightMilliseconds(table.GetFloat("minOff", 0.0f));
    maxOff = LightMilliseconds(table.GetFloat("maxOff", 0.0f));
    minOn = LightMilliseconds(table.GetFloat("minOn", 0.0f));
    maxOn = LightMilliseconds(table.GetFloat("maxOn", 0.0f));
}

bool LightPhase::Advance(int ms)
{
    // The timer starts at 0, so the first update already flips a new light to lit. A long frame
    // still flips once: 5 ms left and a 40 ms frame give -35, which Rearm overwrites.
    timer -= ms;
    if (timer > 0)
    {
        return false;
    }
    on = !on;
    return true;
}

void LightPhase::Rearm()
{
    // Runs after the flip, so the flag tells the phase being entered. With minOff 1, maxOff 2,
    // minOn 3 and maxOn 4 seconds, a lit phase lasts 2000 to 4000 ms and a dark one 1000 to 3000.
    timer = on ? PhaseMs(RandomFloat(float(maxOff), float(maxOn)))
               : PhaseMs(RandomFloat(float(minOff), float(minOn)));
}

void LightBreathing::Load(const LoadTable& table)
{
    minRadius = table.GetFloat("minRadius", 0.0f);
    maxRadius = table.GetFloat("maxRadius", 0.0f);
    expandSpeed = table.GetFloat("expandSpeed", 0.0f);
}

void LightBreathing::Step(float& radius, float step)
{
    // The bound is tested after the move and the radius is not pulled back: with maxRadius 3, a
    // step of 0.25 from 2.9 gives 3.15, and the next step shrinks it.
    if (expanding)
    {
        radius += step;
        expanding = radius < maxRadius;
    }
    else
    {
        radius -= step;
        expanding = radius <= minRadius;
    }
}

// ---- FlickerLight ----

void FlickerLight::Load(const LoadTable& table)
{
    Light::Load(table);
    mPhase.Load(table);
}

void FlickerLight::UpdateSelf(int ms)
{
    if (mPhase.Advance(ms))
    {
        mPhase.Rearm();
    }
    Entity::UpdateSelf(ms);
}

void FlickerLight::AddToScene(GraphicsScene& scene, const Frustum* frustum)
{
    if (mPhase.on)
    {
        Light::AddToScene(scene, frustum);
    }
}

// ---- FireLight ----

void FireLight::Load(const LoadTable& table)
{
    LoadRgb(table, "color", mColor);
    // The flicker overwrites mColor, so the loaded colour is kept apart to offset from and to
    // return to.
    mBaseColor = mColor;
    SetShadowPriority(table.GetInt("shadowPriority", 0));
    mFlickerMin = table.GetFloat("flickerMin", 0.0f);
    mFlickerMax = table.GetFloat("flickerMax", 0.0f);
    mBreathing.Load(table);
    mPhase.Load(table);
    mBobAmount = table.GetFloat("bobAmount", 0.0f);
    mBobSpeed = table.GetFloat("bobSpeed", 0.0f);
    mRadius = RandomFloat(mBreathing.minRadius, mBreathing.maxRadius);
    // Maps a draw from 0 to 1 onto -bobAmount to +bobAmount: with an amount of 0.5, a draw of 0.75
    // gives 0.25.
    mBobOffset = mBobAmount * (2.0f * RandomFloat(0.0f, 1.0f) - 1.0f);
}

void FireLight::UpdateSelf(int ms)
{
    // Marks moves made during Entity::UpdateSelf as the light's own, so NotePlacement ignores
    // them. It must be cleared at the end, or later placements would be ignored too.
    mInOwnUpdate = true;
    const float step = StepSeconds(ms) * mBreathing.expandSpeed;
    if (mPhase.Advance(ms))
    {
        if (mPhase.on)
        {
            // One offset for all three channels keeps the flame's hue.
            const float d = RandomFloat(mFlickerMin, mFlickerMax);
            // Starts from the base colour, not the last flicker, so offsets do not add up. A base
            // of 0.9, 0.5, 0.1 with an offset of 0.2 gives 1.0, 0.7, 0.3.
            mColor.r = std::clamp(mBaseColor.r + d, 0.0f, 1.0f);
            mColor.g = std::clamp(mBaseColor.g + d, 0.0f, 1.0f);
            mColor.b = std::clamp(mBaseColor.b + d, 0.0f, 1.0f);
        }
        else
        {
            mColor = mBaseColor;
        }
        mPhase.Rearm();
    }
    // Written directly: the box keeps its loaded size rather than following every breath.
    mBreathing.Step(mRadius, step);
    Entity::UpdateSelf(ms);
    mInOwnUpdate = false;
}

void FireLight::NotePlacement()
{
    if (!mInOwnUpdate)
    {
        mPlacement = GetCoords();
    }
}

void FireLight::OnAddToLevel(Level* level)
{
    Entity::OnAddToLevel(level);
    NotePlacement();
}

void FireLight::OnMoveInLevel(Level* level)
{
    Entity::OnMoveInLevel(level);
    NotePlacement();
}

// ---- PulseLight ----

void PulseLight::Load(const LoadTable& table)
{
    SetShadowPriority(table.GetInt("shadowPriority", 0));
    mBreathing.Load(table);
    LoadRgb(table, "firstColor", mFirstColor);
    LoadRgb(table, "secondColor", mSecondColor);
    mColorPeriod = table.GetFloat("colorPeriod", 0.0f);
    // The swing starts out expanding, so the radius grows from here. mColor is not loaded; the
    // first update writes it.
    mRadius = mBreathing.minRadius;
    mPhaseTime = RandomFloat(0.0f, mColorPeriod);
}

void PulseLight::UpdateSelf(int ms)
{
    const float dt = StepSeconds(ms);
    mBreathing.Step(mRadius, dt * mBreathing.expandSpeed);
    mPhaseTime += dt;
    // With a period of 3, the blend is a quarter done after 0.25 s, complete after 1 s and held
    // until the time passes 3. The reset to 0 then starts the way back from the colour that was
    // held.
    if (mPhaseTime > mColorPeriod)
    {
        mPhaseTime = 0.0f;
        mTowardSecond = !mTowardSecond;
    }
    // The elapsed seconds themselves, not a share of the period: a long period holds the target colour
    // for its remainder.
    const float f = std::clamp(mPhaseTime, 0.0f, 1.0f);
    if (mTowardSecond)
    {
        BlendRgb(mColor, mFirstColor, mSecondColor, f);
    }
    else
    {
        BlendRgb(mColor, mSecondColor, mFirstColor, f);
    }
}

// ---- NightLight ----

void NightLight::Load(const LoadTable& table)
{
    Light::Load(table);
    mUseInterpolatedEnvironment = table.GetBool("useInterpolatedEnvironment", false);
}

void NightLight::UpdateSelf(int ms)
{
    Entity::UpdateSelf(ms);
    const AmbianceManager* ambiance = LightAmbiance();
    if (ambiance == nullptr)
    {
        return;
    }
    SetShadowIntensity(ambiance->GetShadowIntensity());
    float scale = 0.0f;
    if (mUseInterpolatedEnvironment)
    {
        scale = ambiance->GetInterpolatedNightLightScale();
    }
    else
    {
        Region* region = GetRegion();
        const bool indoor = region != nullptr && region->IsUnderground();
        scale = ambiance->GetNightLightScale(indoor ? AmbianceManager::kIndoor : AmbianceManager::kOutdoor);
    }
    // SetIntensity cuts a scale above 1 to 1, so the ambiance can dim the light's colour but not
    // brighten it.
    SetIntensity(scale);
}

// ---- DayNightLight ----

void DayNightLight::Load(const LoadTable& table)
{
    SetShadowPriority(table.GetInt("shadowPriority", 0));
    LoadRgb(table, "dayColor", mDayColor);
    LoadRgb(table, "nightColor", mNightColor);
    mRadius = table.GetFloat("radius", 0.0f);
}

void DayNightLight::UpdateSelf(int ms)
{
    if (const AmbianceManager* ambiance = LightAmbiance())
    {
        // A scale of 0.25 gives a colour a quarter of the way from day to night. The outdoor scale
        // is used even underground, and the intensity is left alone.
        BlendRgb(mColor, mDayColor, mNightColor, ambiance->GetNightLightScale(AmbianceManager::kOutdoor));
    }
    Entity::UpdateSelf(ms);
}

} // namespace GAME
