/*
 * Spawns snow and mist through one shared class: the two differ only in the shader, the softness
 * and the two interval numbers they pass to its constructor.
 */
#include "fx/snowsystem.h"

#include "fx/weathermanager.h"

namespace GAME
{

namespace
{

// Snow and mist start this far above the weather centre.
constexpr float kFallHeight = 20.0f;

} // namespace

LiftedParticleSystem::LiftedParticleSystem(WeatherManager* manager, int templateIndex, float intensity,
                                           const Look& look)
    : WeatherParticleSystem(manager, templateIndex, intensity), mSlowest(look.slowest), mSlope(look.slope)
{
    SetShaderChoice(look.shader, look.soft);
}

void LiftedParticleSystem::SpawnParticle(WeatherParticle& particle)
{
    // The base spawn comes first, because the lift is added to the position it leaves.
    WeatherParticleSystem::SpawnParticle(particle);
    particle.position.y += kFallHeight;
}

int32_t LiftedParticleSystem::GetSpawnInterval(float intensity) const
{
    // At intensity 0.5 snow gives 30 - 13.5 = 16.5, cut to 16, and mist gives 55; at 1 they give 3
    // and 10.
    return int32_t(mSlowest - mSlope * intensity);
}

SnowSystem::SnowSystem(WeatherManager* manager, int templateIndex, float intensity)
    : LiftedParticleSystem(manager, templateIndex, intensity,
                           {WeatherManager::kShaderDirectional, false, 30.0f, 27.0f})
{
}

MistSystem::MistSystem(WeatherManager* manager, int templateIndex, float intensity)
    : LiftedParticleSystem(manager, templateIndex, intensity,
                           {WeatherManager::kShaderSimple, true, 100.0f, 90.0f})
{
}

} // namespace GAME
