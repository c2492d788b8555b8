/*
 * Spawns and ages two kinds of fog particles and draws their debug shapes. Drifting banks start on
 * a line upwind of the weather centre and cross it with the wind, while ground fog starts at
 * random points around the centre and creeps in random directions. Both take wind, bounds and
 * position from the weather manager and scale their alpha by one shared fade factor. A particle's
 * life, set at spawn, later drives its fade in the update, which then hands over to the base
 * particle system.
 */
#include "fx/fogsystem.h"

#include "engine/core/milliseconds.h"
#include "engine/engine.h"
#include "engine/math/mathconstants.h"
#include "fx/weathermanager.h"
#include "ui/debugrendermanager.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace GAME
{

namespace
{

// How far the movement adjustment carries the spawn front ahead of a moving centre.
constexpr float kMovementLead = 10.0f;
// A new sequence forms a cluster with this chance.
constexpr float kClusterChance = 0.25f;

// Maps u from 0 to 1 onto -2 pi to 2 pi, so 0.25 gives -pi. The sign matters as well as the angle,
// because Spin takes its direction from it.
float RandomRotation(float u)
{
    return 2.0f * kTwoPi * u - kTwoPi;
}

} // namespace

FogSystem::FogSystem(WeatherManager* manager, int templateIndex, float intensity)
    : WeatherParticleSystem(manager, templateIndex, intensity),
      mWeatherQuality(WeatherManager::GetWeatherQuality()),
      mFadeScale(gEngine != nullptr && gEngine->GetUseHighPrecisionDepthBuffer() ? 1.0f : 0.5f)
{
    SetShaderChoice(WeatherManager::kShaderSimple, true);
}

int32_t FogSystem::GetSpawnInterval(float intensity) const
{
    // Falls linearly from 150 at intensity 0 to 40 at intensity 1; 0.5 gives 95.
    return int32_t(150.0f - 110.0f * intensity);
}

Vec3 FogSystem::GetFrontCentre(const Vec3& downwind) const
{
    // One spawn radius upwind of the centre, so a bank that travels twice that radius leaves on
    // the far side.
    return mManager->GetBounds().center - downwind * mSpawnRadius +
           mManager->GetMovementAdjustment() * kMovementLead;
}

void FogSystem::SpawnParticle(WeatherParticle& particle)
{
    const Vec3 wind = mManager->GetWind();
    const Vec3 downwind = Normalize(Vec3(wind.x, 0.0f, wind.z));
    const Vec3 across(-downwind.z, 0.0f, downwind.x);
    const Vec3 front = GetFrontCentre(downwind);

    // One roll decides the layout for the next 10 to 50 particles. A cluster's centre is fixed
    // here in world space, so it stays put while the front moves on with the weather centre.
    if (mSequenceLeft <= 0)
    {
        mCluster = Uniform() <= kClusterChance;
        if (mCluster)
        {
            mClusterRadius = 2.0f * Uniform() + 2.0f;
            mClusterCentre = front + across * Spread(mSpawnRadius);
        }
        mSequenceLeft = 10 + int32_t(NextRaw() % 41u);
    }
    --mSequenceLeft;

    particle.position =
        mCluster ? mClusterCentre + across * Spread(mClusterRadius) : front + across * Spread(mSpawnRadius);
    particle.position.y += 4.0f * Uniform() + 1.0f;

    const float speed = mManager->GetWindStrength() * mParticleSpeed;
    particle.velocity = downwind * speed;
    particle.color = Color(1.0f, 1.0f, 1.0f, mFadeScale);
    particle.size = mParticleSize * mVariation;

    // The bank lives as long as it takes to cross the weather box, or to reach what stands in its
    // way at the best quality; a bank that does not move lives its template life.
    float distance = 2.0f * mSpawnRadius;
    if (mWeatherQuality >= 3)
    {
        // The result is used only when finite; otherwise the bank keeps the full crossing
        // distance.
        const float hit = CastRay(particle.position, downwind, (mSpawnRadius - mParticleSize) * 2.0f);
        distance = std::isfinite(hit) ? hit : distance;
    }
    // A distance of 40 at speed 4 gives ten seconds. The test also keeps a windless bank from
    // dividing by zero.
    particle.life = speed > 0.0f ? SecondsToMilliseconds(distance / speed) : mParticleLife;
    particle.rotation = RandomRotation(Uniform());
    StepVariation(1.25f, 0.75f);
}

void FogSystem::Spin(WeatherParticle& particle, float radiansPerSecond, float seconds)
{
    // The sign of the rotation never flips, so a particle keeps turning the way it started.
    particle.rotation += particle.rotation >= 0.0f ? radiansPerSecond * seconds : -radiansPerSecond * seconds;
}

void FogSystem::UpdateParticle(WeatherParticle& particle, float seconds)
{
    // Fades out linearly over the last 500 ms: 500 left still gives the full fade scale and 250
    // gives half of it, so there is no jump on entry.
    if (particle.life <= 500)
    {
        particle.color.a = float(particle.life) * 0.002f * mFadeScale;
    }
    Spin(particle, std::numbers::pi_v<float> / 9.0f, seconds);
    WeatherParticleSystem::UpdateParticle(particle, seconds);
}

void FogSystem::ApplyModifier(const ParticleModifier& modifier, int ms)
{
    PushParticles(modifier, ms, false);
}

void FogSystem::DebugRender()
{
    WeatherParticleSystem::DebugRender();
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    Region* region = mManager->GetRegion();
    // Particles and the front are in world space, but the debug calls take positions relative to
    // the region.
    const Vec3 offset = GetRegionWorldOffset(region);
    const Vec3 wind = mManager->GetWind();
    const Vec3 downwind = Normalize(Vec3(wind.x, 0.0f, wind.z));
    const Vec3 across(-downwind.z, 0.0f, downwind.x);
    const Vec3 front = GetFrontCentre(downwind) - offset;
    RenderDebugLine(region, front - across * mSpawnRadius, front + across * mSpawnRadius,
                    Color(0.0f, 1.0f, 0.0f, 1.0f));
    for (int32_t i = 0; i < mCount; ++i)
    {
        const WeatherParticle& particle = mParticles[size_t(i)];
        debug->RenderBox(region, ABBox(particle.position - offset, Vec3(0.5f, 0.5f, 0.5f)),
                         Color(1.0f, 0.0f, 1.0f, particle.color.a));
    }
}

GroundFogSystem::GroundFogSystem(WeatherManager* manager, int templateIndex, float intensity)
    : FogSystem(manager, templateIndex, intensity)
{
}

int32_t GroundFogSystem::GetSpawnInterval(float intensity) const
{
    return int32_t(100.0f - 80.0f * intensity);
}

void GroundFogSystem::SpawnParticle(WeatherParticle& particle)
{
    WorldVec3 point = mManager->GetPosition();
    // The two independent offsets fill a square rather than a disc.
    const float dz = Spread(mSpawnRadius);
    const float dx = Spread(mSpawnRadius);
    point.TranslateInRegion(Vec3(dx, 0.0f, dz));
    if (point.region != nullptr)
    {
        if (const World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
        {
            world->PutOnFloor(point);
        }
        point.Translate(Vec3(), true);
    }
    particle.position = point.GetWorldPosition();
    const float vz = Spread(mParticleSpeed);
    const float vx = Spread(mParticleSpeed);
    particle.velocity = Vec3(vx, 0.0f, vz);
    // Starts invisible, since UpdateParticle raises the alpha during the first second.
    particle.color = Color(1.0f, 1.0f, 1.0f, 0.0f);
    particle.size = mParticleSize * mVariation;
    particle.life = mParticleLife;
    particle.rotation = RandomRotation(Uniform());
    StepVariation(1.25f, 0.75f);
}

void GroundFogSystem::UpdateParticle(WeatherParticle& particle, float seconds)
{
    const int32_t life = particle.life;
    // With a template life of 5000, a life of 4750 gives a quarter of the fade scale. Between the
    // two fades the alpha is left as it stands, and the last second always belongs to the
    // fade-out.
    if (life >= 1000 && life > mParticleLife - 1000)
    {
        particle.color.a =
            std::clamp(1.0f - float(life - mParticleLife + 1000) * 0.001f, 0.0f, 1.0f) * mFadeScale;
    }
    else if (life < 1000)
    {
        particle.color.a = std::clamp(float(life) * 0.001f, 0.0f, 1.0f) * mFadeScale;
    }
    Spin(particle, std::numbers::pi_v<float> / 18.0f, seconds);
    // Goes to the base class directly, because FogSystem's update would spin the particle a second
    // time and apply its own shorter fade.
    WeatherParticleSystem::UpdateParticle(particle, seconds);
}

void GroundFogSystem::DebugRender()
{
    const WorldVec3& centre = mManager->GetPosition();
    Singleton<DebugRenderManager>::Get()->RenderBox(
        mManager->GetRegion(), ABBox(centre.position, Vec3(mSpawnRadius, 0.5f, mSpawnRadius)),
        Color(1.0f, 1.0f, 0.0f, 1.0f));
    WeatherParticleSystem::DebugRender();
}

} // namespace GAME
