/*
 * Periodically pushes a disturbance into the world at or near an entity's position. Load fills the
 * ranges and the mode, and UpdateSelf counts a millisecond timer down. When it runs out, Fire
 * picks a position, strength and radius, hands them to the world and sets the timer again. The
 * angle is the state carried from one circle firing to the next. In the editor the entity can also
 * be picked by ray and draws its radii.
 */
#include "terrain/pointdisturbance.h"

#include "engine/core/milliseconds.h"
#include "engine/core/random.h"
#include "engine/core/randomfloat.h"
#include "engine/engine.h"
#include "engine/intersection.h"
#include "engine/math/colorconstants.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "engine/math/sphere.h"
#include "io/loadtable.h"
#include "render/graphicsengine.h"
#include "ui/debugrendermanager.h"
#include "world/world.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace GAME
{

GAME_RTTI_DEFINE(PointDisturbance, Entity)

namespace
{

// One 15-bit draw spread over a full turn.
constexpr float kRandToAngle = 0.00019175345f;
// The largest draw, 32767, gives 1, so both ends of a range can come up.
constexpr float kRandToUnit = 1.0f / 32767.0f;
// Spans above this cannot be reached by one 15-bit draw: such periods are not randomised.
constexpr int kLargestRandomSpan = 32766;

} // namespace

// Load leaves this starting angle alone, so circle firings go on from it.
PointDisturbance::PointDisturbance() : mAngle(float(Rand()) * kRandToAngle) {}

int PointDisturbance::ResolveEnum_Mode(const char* name)
{
    if (name == nullptr)
    {
        return kModeRadial;
    }
    if (std::strcmp(name, "Directional") == 0)
    {
        return kModeDirectional;
    }
    if (std::strcmp(name, "Circle") == 0)
    {
        return kModeCircle;
    }
    return kModeRadial;
}

void PointDisturbance::Load(const LoadTable& table)
{
    mMode = ResolveEnum_Mode(table.GetValue("mode", ""));
    // With both period keys missing the timer is set to 0 after each firing, so the next update
    // fires again.
    mMinPeriod = SecondsToMilliseconds(table.GetFloat("minPeriod", 0.0f));
    mMaxPeriod = SecondsToMilliseconds(table.GetFloat("maxPeriod", 0.0f));
    mMinRadius = table.GetFloat("minRadius", 0.0f);
    mMaxRadius = table.GetFloat("maxRadius", 0.0f);
    mMinStrength = table.GetFloat("minStrength", 0.0f);
    mMaxStrength = table.GetFloat("maxStrength", 0.0f);
    mFallOff = table.GetBool("fallOff", false);
    mRandomizePosition = table.GetBool("randomizePosition", true);
    mRandomizeRadius = table.GetFloat("randomizeRadius", 0.0f);
    // Fire adds the step to an angle it passes to cos and sin, hence radians: 90 degrees becomes
    // about 1.571, and four firings go once round.
    mStep = table.GetFloat("step", 0.0f) * kDegreesToRadians;
}

void PointDisturbance::UpdateBoundingBox()
{
    SetRegionBoundingBox(ABBox(GetCoords().origin.position, Vec3(mMaxRadius, mMaxRadius, mMaxRadius)), false);
}

void PointDisturbance::GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface, bool) const
{
    // An infinite distance means no hit; the point and surface are then left as the caller had
    // them.
    out.distance = std::numeric_limits<float>::infinity();
    if (!IsEngineInEditorMode())
    {
        return;
    }
    const float distance = Sphere(GetCoords().origin.position, mMaxRadius).GetIntersection(ray);
    if (std::isfinite(distance))
    {
        out.distance = distance;
        out.point = ray.GetPoint(distance);
        out.surface = static_cast<PhysicsSurface>(0);
    }
}

void PointDisturbance::UpdateSelf(int ms)
{
    const WorldCoords coords = GetCoords();
    mTimer -= ms;
    // The timer starts at 0, so the first update already fires. However long the update was, it
    // fires once at most.
    if (mTimer <= 0)
    {
        Fire(coords);
    }
    if (IsEngineInEditorMode())
    {
        RenderEditorShapes(coords);
    }
}

void PointDisturbance::Fire(const WorldCoords& coords)
{
    // Without a world nothing is pushed, but the angle still advances and the timer is still set.
    World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    WorldVec3 position = coords.origin;
    if (mMode == kModeCircle)
    {
        // Only the local copy moves, so the circle stays centred on the entity. This mode ignores
        // mRandomizePosition.
        position.Translate(
            Vec3(std::cos(mAngle) * mRandomizeRadius, 0.0f, std::sin(mAngle) * mRandomizeRadius), false);
        const float strength = mMinStrength + float(Rand()) * kRandToUnit * (mMaxStrength - mMinStrength);
        const float radius = mMinRadius + float(Rand()) * kRandToUnit * (mMaxRadius - mMinRadius);
        if (world != nullptr)
        {
            world->CreatePointDisturbance(position, radius, strength, mFallOff, kSplashNone);
        }
        mAngle += mStep;
    }
    else
    {
        if (mRandomizePosition && mRandomizeRadius > 0.0001f)
        {
            const float a = RandomFloat(-kPi, kPi);
            // The offset has the full length of mRandomizeRadius, so the point lies on the ring
            // around the entity, not inside it. Directional firings are moved the same way.
            position.Translate(Vec3(std::cos(a) * mRandomizeRadius, 0.0f, std::sin(a) * mRandomizeRadius),
                               false);
        }
        const float strength = RandomFloat(mMinStrength, mMaxStrength);
        const float radius = RandomFloat(mMinRadius, mMaxRadius);
        if (world != nullptr && mMode == kModeDirectional)
        {
            world->CreateDirectionalDisturbance(position, coords.zAxis, radius, strength, mFallOff,
                                                kSplashNone);
        }
        else if (world != nullptr)
        {
            world->CreatePointDisturbance(position, radius, strength, mFallOff, kSplashNone);
        }
    }
    // Periods reach ±2e9 ms: their difference is taken in 64 bits.
    const int64_t span = int64_t(mMaxPeriod) - mMinPeriod + 1;
    // The span counts both ends: 1000 to 3000 ms gives 2001, and the remainder 0 to 2000 is added
    // to 1000. A maximum below the minimum, or a span that is too large, uses the minimum: 10000
    // to 60000 ms waits 10000 each time.
    mTimer = span >= 1 && span <= kLargestRandomSpan ? mMinPeriod + Rand() % int(span) : mMinPeriod;
}

void PointDisturbance::RenderEditorShapes(const WorldCoords& coords) const
{
    Region* region = GetRegion();
    if (region == nullptr)
    {
        return;
    }
    DebugRenderManager& debug = *Singleton<DebugRenderManager>::Get();
    const Vec3& p = coords.origin.position;
    debug.RenderCircleXZ(region, p, mMinRadius, kWhite);
    debug.RenderCircleXZ(region, p, mMaxRadius, kWhite);
    if (mMode != kModeDirectional)
    {
        return;
    }
    // The line ends one unit past the outer circle, so a largest radius of 4 draws it 5 units
    // long.
    const Vec3 end = p + coords.zAxis * (mMaxRadius + 1.0f);
    GraphicsEngine* graphics = gEngine->GetGraphicsEngine();
    debug.RenderLine(region, p, end, kWhite, graphics != nullptr ? graphics->GetBasicShader() : nullptr);
    if (debug.IsEnabled())
    {
        debug.RenderSphere(region, Sphere(end, 0.1f), kWhite);
    }
}

} // namespace GAME
