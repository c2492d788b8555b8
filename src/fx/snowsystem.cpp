#include "fx/snowsystem.h"

#include "fx/weathermanager.h"

namespace GAME
{

namespace
{

// Snow and mist start this far above the weather centre.
constexpr float kFallHeight = 20.0f;

} // namespace

SnowSystem::SnowSystem(WeatherManager* manager, int templateIndex, float intensity)
    : WeatherParticleSystem(manager, templateIndex, intensity)
{
    SetShaderChoice(WeatherManager::kShaderDirectional, false);
}

void SnowSystem::SpawnParticle(WeatherParticle& particle)
{
    WeatherParticleSystem::SpawnParticle(particle);
    particle.position.y += kFallHeight;
}

int32_t SnowSystem::GetSpawnInterval(float intensity) const
{
    return int32_t(30.0f - 27.0f * intensity);
}

MistSystem::MistSystem(WeatherManager* manager, int templateIndex, float intensity)
    : WeatherParticleSystem(manager, templateIndex, intensity)
{
    SetShaderChoice(WeatherManager::kShaderSimple, true);
}

void MistSystem::SpawnParticle(WeatherParticle& particle)
{
    WeatherParticleSystem::SpawnParticle(particle);
    particle.position.y += kFallHeight;
}

int32_t MistSystem::GetSpawnInterval(float intensity) const
{
    return int32_t(100.0f - 90.0f * intensity);
}

} // namespace GAME
