#pragma once
// Lightning: strikes at intervals that shorten with the intensity, each two or three flashes of
// a strong point light above the weather centre. No particles.
#include "engine/math/vec3.h"
#include "fx/weathersystem.h"

#include <cstdint>

namespace GAME
{

class LightningSystem : public WeatherSystem
{
public:
    // Reach of the flash's light.
    static constexpr float kLightRadius = 100.0f;

    LightningSystem(WeatherManager* manager, int templateIndex, float intensity);

    void Initialize() override;
    void Update(int ms) override;
    // The flash's light while it is on.
    void AddToScene(GraphicsScene& scene, Region* region) override;

    bool IsLightOn() const { return mLightOn; }
    bool IsInStrike() const { return mInStrike; }
    int32_t GetFlashesLeft() const { return mFlashesLeft; }
    int32_t GetStrikeTimer() const { return mStrikeTimer; }
    int32_t GetFlashTimer() const { return mFlashTimer; }
    const Vec3& GetLightOffset() const { return mLightOffset; }

private:
    // 100 ms plus a draw that spans up to 15 s at intensity 0 and 2 s at intensity 1.
    int32_t DrawStrikeDelay();

    bool mLightOn = false;
    bool mInStrike = false;
    int32_t mFlashTimer = 0;
    Vec3 mLightOffset;
    int32_t mStrikeTimer = 0;
    int32_t mFlashesLeft = 0;
    bool mCastsShadows;
};

} // namespace GAME
