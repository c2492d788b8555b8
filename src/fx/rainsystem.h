#pragma once
// Rain: drops fall from the spawn height along the wind, slant in gusts while the wind is
// strong, are cut short where they hit the world at the best quality, ripple the water where
// they end and draw as streaks along their own velocity.
#include "fx/weatherparticlesystem.h"

namespace GAME
{

class RainSystem : public WeatherParticleSystem
{
public:
    RainSystem(WeatherManager* manager, int templateIndex, float intensity);

    void Update(int ms) override;
    void SpawnParticle(WeatherParticle& particle) override;
    void OnParticleExpired(WeatherParticle& particle) override;
    int32_t GetSpawnInterval(float intensity) const override;
    float GetSoundVolumeScale() const override;
    // Streaks along each drop's velocity; no depth fading.
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;

    const Vec3& GetRainDirection() const { return mRainDirection; }
    bool IsInGust() const { return mInGust; }

private:
    float mSpawnHeight;
    // Zero until the end of the first update.
    Vec3 mRainDirection;
    int32_t mGustTimer = 0;
    bool mInGust = false;
    int32_t mWeatherQuality;
};

} // namespace GAME
