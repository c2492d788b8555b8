/*
 * Spawns, ages and draws the drops of a rain effect, and decides which way they fall. Update lets
 * the base class do its work first and then sets mRainDirection for the next frame: the manager's
 * wind as it is, or a slanted direction while a gust lasts. SpawnParticle turns that direction
 * into each drop's velocity, and OnParticleExpired ripples the water where the drop ended. Both
 * depend on the weather quality, which is read once at construction.
 */
#include "fx/rainsystem.h"

#include "engine/core/milliseconds.h"
#include "fx/weathermanager.h"
#include "fx/weatherwind.h"
#include "terrain/water.h"
#include "world/level.h"
#include "world/region.h"

#include <cmath>

namespace GAME
{

namespace
{

// A ripple where a drop ends: size, strength, no splash.
constexpr float kRippleSize = 0.5f;
constexpr float kRippleStrength = 5.0f;

} // namespace

// The manager is dereferenced in the initialisers, so it must not be null and templateIndex must
// name one of its templates.
RainSystem::RainSystem(WeatherManager* manager, int templateIndex, float intensity)
    : WeatherParticleSystem(manager, templateIndex, intensity),
      mSpawnHeight(manager->GetTemplate(unsigned(templateIndex)).spawnHeight),
      mWeatherQuality(WeatherManager::GetWeatherQuality())
{
    SetShaderChoice(WeatherManager::kShaderDirectional, false);
}

int32_t RainSystem::GetSpawnInterval(float intensity) const
{
    // Truncated: intensity 0 gives 20, 0.5 gives 11 and 1 gives 2.
    return int32_t(20.0f - 18.0f * intensity);
}

float RainSystem::GetSoundVolumeScale() const
{
    return 1.2f;
}

void RainSystem::SpawnParticle(WeatherParticle& particle)
{
    const float f1 = 0.4f * Uniform() + 0.8f;
    const float f2 = 0.4f * Uniform() + 0.8f;
    const Vec3& centre = mManager->GetBounds().center;
    const float z = centre.z + Spread(mSpawnRadius);
    const float x = centre.x + Spread(mSpawnRadius);
    particle.position = Vec3(x, centre.y + mSpawnHeight, z);
    const Vec3 direction(mRainDirection.x * f1, mRainDirection.y, mRainDirection.z * f2);
    particle.velocity = direction * mParticleSpeed;
    particle.color = Color(1.0f, 1.0f, 1.0f, 1.0f);
    particle.size = mParticleSize * mVariation;
    StepVariation(mCurrentIntensity * 0.5f + 1.0f, 0.5f);

    particle.life = mParticleLife;
    if (mWeatherQuality > 2 && mParticleSpeed > 0.0f)
    {
        const float distance = CastRay(particle.position, direction, 2.0f * mSpawnRadius);
        if (std::isfinite(distance))
        {
            // The life becomes the travel time to the hit: a distance of 10 at speed 20 is 500 ms.
            // The test above keeps the speed from being a zero divisor.
            particle.life = SecondsToMilliseconds(distance / mParticleSpeed);
        }
    }
}

void RainSystem::OnParticleExpired(WeatherParticle& particle)
{
    Region* region = mManager->GetRegion();
    if (mWeatherQuality < 2 || region == nullptr)
    {
        return;
    }
    Level* level = region->GetLevel(false);
    if (level == nullptr || !region->IsLevelLoaded() || level->GetWater() == nullptr)
    {
        return;
    }
    level->GetWater()->CreateRipple(ToManagerRegion(particle.position).position, kRippleSize, kRippleStrength,
                                    0);
}

void RainSystem::Update(int ms)
{
    WeatherParticleSystem::Update(ms);

    const Vec3 wind = mManager->GetWind();
    const float gustiness = mManager->GetNormalizedWindStrength();
    if (gustiness >= 0.5f)
    {
        // Stretches the strong half of the wind range to 0..1, so a strength of 0.75 gives v =
        // 0.5.
        const float v = (gustiness - 0.5f) * 2.0f;
        mGustTimer -= ms;
        if (mGustTimer <= 0)
        {
            if (mInGust)
            {
                // The pause before the next gust shortens as the wind grows: 1000 to 10000 ms at v
                // = 0, 250 to 1000 ms at v = 1. The max below keeps the modulus from reaching zero
                // if v ever passes 1.
                const int32_t lo = int32_t(1000.0f - 750.0f * v);
                const int32_t hi = -int32_t(9000.0f * v - 10000.0f);
                mGustTimer = lo + int32_t(NextRaw() % uint32_t(std::max(hi - lo + 1, 1)));
            }
            else
            {
                const Vec3 across = GetCrosswind(wind);
                const float w = 0.3f * (v + 1.0f);
                const float a = 2.0f * w * Uniform() - w;
                const float b = 2.0f * w * Uniform() - w;
                mRainDirection = Normalize(Vec3(wind.x + across.x * a, -1.0f, wind.z + across.z * b));
                // A gust lasts 100 to 500 ms.
                mGustTimer = 100 + int32_t(NextRaw() % 401u);
            }
            mInGust = !mInGust;
        }
    }
    if (!mInGust)
    {
        mRainDirection = wind;
    }
}

void RainSystem::RenderPass(const RenderablePass&, const Name&, GraphicsCanvas& canvas,
                            const GraphicsScene& scene) const
{
    DrawParticles(canvas, scene, true, false);
}

} // namespace GAME
