/*
 * Creates and ages particles carried by the weather's wind. Both kinds fill a particle through
 * SpawnBlown, which takes the centre, direction and strength from the weather manager; each update
 * runs the base class first and then sets opacity from the life that remains. Leaves differ in
 * their height, their constant fall and their tumbling.
 */
#include "fx/windparticlesystem.h"

#include "engine/core/random.h"
#include "engine/math/mathconstants.h"
#include "fx/weathermanager.h"

#include <numbers>

namespace GAME
{

namespace
{

// Milliseconds over which blown particles fade in and out.
constexpr int32_t kFadeMs = 500;

// The C library's draw scaled to [0, 1].
float WindRandUnit()
{
    return float(Rand()) / float(kRandMax);
}

} // namespace

WindParticleSystem::WindParticleSystem(WeatherManager* manager, int templateIndex, float intensity)
    : WeatherParticleSystem(manager, templateIndex, intensity)
{
    SetShaderChoice(WeatherManager::kShaderSimple, false);
}

int32_t WindParticleSystem::GetSpawnInterval(float intensity) const
{
    // Milliseconds: 150 at intensity 0, 95 at 0.5 and 40 at 1.
    return int32_t(150.0f - 110.0f * intensity);
}

void WindParticleSystem::SpawnBlown(WeatherParticle& particle, float height, float vertical)
{
    const float h = mManager->GetWindStrength() * 0.5f;
    const Vec3& direction = mManager->GetWindDirection();
    const Vec3& centre = mManager->GetBounds().center;
    const float z = centre.z + Spread(mSpawnRadius);
    const float x = centre.x + Spread(mSpawnRadius);
    particle.position = Vec3(x, centre.y + height, z);
    // Half the wind strength counts twice, in the slant and in the speed: at strength 2 the
    // template's speed applies unchanged, at strength 1 half of it, with a steeper path.
    particle.velocity = Normalize(Vec3(h * direction.x, vertical, h * direction.z)) * (mParticleSpeed * h);
    // Starts transparent, as UpdateParticle fades it in.
    particle.color = Color(1.0f, 1.0f, 1.0f, 0.0f);
    particle.size = mParticleSize * mVariation;
    particle.life = mParticleLife;
    particle.rotation = 7.0f * kPi / 8.0f + kPi / 4.0f * WindRandUnit();
    StepVariation(1.25f, 0.75f);
}

void WindParticleSystem::SpawnParticle(WeatherParticle& particle)
{
    SpawnBlown(particle, 0.0f, 2.0f * WindRandUnit() - 1.0f);
    // Lifts the particle 2 to 5 units above the centre.
    particle.position.y += 2.0f + 3.0f * WindRandUnit();
}

void WindParticleSystem::UpdateParticle(WeatherParticle& particle, float seconds)
{
    WeatherParticleSystem::UpdateParticle(particle, seconds);
    const int32_t life = particle.life;
    if (life > kFadeMs && life >= mParticleLife - kFadeMs)
    {
        // With a particle life of 5000, life 5000 gives 0, 4750 gives 0.5 and 4500 gives 1.
        particle.color.a = 1.0f - float(life - mParticleLife + kFadeMs) * 0.002f;
    }
    else if (life <= kFadeMs)
    {
        particle.color.a = float(life) * 0.002f;
    }
}

void WindParticleSystem::ApplyModifier(const ParticleModifier& modifier, int ms)
{
    PushParticles(modifier, ms, true);
}

LeavesSystem::LeavesSystem(WeatherManager* manager, int templateIndex, float intensity)
    : WindParticleSystem(manager, templateIndex, intensity),
      mSpawnHeight(manager->GetTemplate(unsigned(templateIndex)).spawnHeight)
{
}

void LeavesSystem::SpawnParticle(WeatherParticle& particle)
{
    // Leaves always fall.
    SpawnBlown(particle, mSpawnHeight, -0.25f - 0.75f * WindRandUnit());
}

void LeavesSystem::UpdateParticle(WeatherParticle& particle, float seconds)
{
    WindParticleSystem::UpdateParticle(particle, seconds);
    // Per update, not per second: leaves tumble faster at higher frame rates.
    particle.rotation += particle.size * 0.1f;
}

} // namespace GAME
