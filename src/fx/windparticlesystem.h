#pragma once
// Particles blown by the wind: dust and debris spread around the weather centre, and leaves that
// fall from the spawn height while they tumble. Both fade in and out and react to particle
// modifiers within a squared reach.
#include "fx/weatherparticlesystem.h"

namespace GAME
{

class WindParticleSystem : public WeatherParticleSystem
{
public:
    WindParticleSystem(WeatherManager* manager, int templateIndex, float intensity);

    void SpawnParticle(WeatherParticle& particle) override;
    void UpdateParticle(WeatherParticle& particle, float seconds) override;
    int32_t GetSpawnInterval(float intensity) const override;
    void ApplyModifier(const ParticleModifier& modifier, int ms) override;

protected:
    // The shared part of both spawns: the square around the centre at the given height, blown
    // along the wind with the given vertical component.
    void SpawnBlown(WeatherParticle& particle, float height, float vertical);
};

class LeavesSystem : public WindParticleSystem
{
public:
    LeavesSystem(WeatherManager* manager, int templateIndex, float intensity);

    void SpawnParticle(WeatherParticle& particle) override;
    void UpdateParticle(WeatherParticle& particle, float seconds) override;

private:
    float mSpawnHeight;
};

} // namespace GAME
