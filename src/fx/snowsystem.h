#pragma once
// Snow and mist: the generic spawn lifted 20 above the weather centre, drifting down the wind.
// Snow draws with the directional shader, mist with the simple soft one and sparser spawns.
#include "fx/weatherparticlesystem.h"

namespace GAME
{

class LiftedParticleSystem : public WeatherParticleSystem
{
public:
    void SpawnParticle(WeatherParticle& particle) override;
    // trunc(slowest - slope * intensity).
    int32_t GetSpawnInterval(float intensity) const override;

protected:
    struct Look
    {
        int shader;
        bool soft;
        // The interval at intensity 0 and what each unit of intensity takes off it.
        float slowest;
        float slope;
    };
    LiftedParticleSystem(WeatherManager* manager, int templateIndex, float intensity, const Look& look);

private:
    float mSlowest;
    float mSlope;
};

class SnowSystem : public LiftedParticleSystem
{
public:
    SnowSystem(WeatherManager* manager, int templateIndex, float intensity);
};

class MistSystem : public LiftedParticleSystem
{
public:
    MistSystem(WeatherManager* manager, int templateIndex, float intensity);
};

} // namespace GAME
