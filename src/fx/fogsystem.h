#pragma once
// Fog banks that drift downwind across the weather centre, in clusters or spread along the
// upwind front, and ground fog that rises from the floor around the centre and fades in and out.
// Both react to particle modifiers within a linear reach.
#include "fx/weatherparticlesystem.h"

namespace GAME
{

class FogSystem : public WeatherParticleSystem
{
public:
    FogSystem(WeatherManager* manager, int templateIndex, float intensity);

    void SpawnParticle(WeatherParticle& particle) override;
    void UpdateParticle(WeatherParticle& particle, float seconds) override;
    int32_t GetSpawnInterval(float intensity) const override;
    void ApplyModifier(const ParticleModifier& modifier, int ms) override;
    // The generic lines, the spawn front and a box per particle.
    void DebugRender() override;

    float GetFadeScale() const { return mFadeScale; }
    bool IsInCluster() const { return mCluster; }
    int32_t GetSequenceLeft() const { return mSequenceLeft; }

protected:
    // Turns the rotation away from 0 by `radiansPerSecond`.
    static void Spin(WeatherParticle& particle, float radiansPerSecond, float seconds);

    int32_t mWeatherQuality;
    float mFadeScale;
    bool mCluster = false;
    Vec3 mClusterCentre;
    float mClusterRadius = 0.0f;
    int32_t mSequenceLeft = 0;

private:
    // The middle of the upwind spawn front, world space.
    Vec3 GetFrontCentre(const Vec3& downwind) const;
};

class GroundFogSystem : public FogSystem
{
public:
    GroundFogSystem(WeatherManager* manager, int templateIndex, float intensity);

    void SpawnParticle(WeatherParticle& particle) override;
    void UpdateParticle(WeatherParticle& particle, float seconds) override;
    int32_t GetSpawnInterval(float intensity) const override;
    // A box over the spawn square, then the generic lines.
    void DebugRender() override;
};

} // namespace GAME
