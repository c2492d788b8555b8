#pragma once
// Snow and mist: the generic spawn lifted 20 above the weather centre, drifting down the wind.
// Snow draws with the directional shader, mist with the simple soft one.
#include "fx/weatherparticlesystem.h"

namespace GAME
{

class SnowSystem : public WeatherParticleSystem
{
public:
    SnowSystem(WeatherManager* manager, int templateIndex, float intensity);

    void SpawnParticle(WeatherParticle& particle) override;
    int32_t GetSpawnInterval(float intensity) const override;
};

class MistSystem : public WeatherParticleSystem
{
public:
    MistSystem(WeatherManager* manager, int templateIndex, float intensity);

    void SpawnParticle(WeatherParticle& particle) override;
    int32_t GetSpawnInterval(float intensity) const override;
};

} // namespace GAME
