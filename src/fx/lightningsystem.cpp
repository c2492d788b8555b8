/*
 * Counts down to lightning strikes and blinks a point light during each one. Update runs one of
 * two millisecond timers: the strike timer while idle, the flash timer while a strike is on.
 * AddToScene only reads the resulting light state and offset, and builds a new light on each call.
 * Initialize draws the first delay, so it has to run before the first Update, which would
 * otherwise strike at once.
 */
#include "fx/lightningsystem.h"

#include "engine/worldcoords.h"
#include "fx/weathermanager.h"
#include "fx/weatherparticlesystem.h"
#include "render/graphicslight.h"
#include "render/graphicsscene.h"

namespace GAME
{

LightningSystem::LightningSystem(WeatherManager* manager, int templateIndex, float intensity)
    : WeatherSystem(manager, templateIndex, intensity),
      mCastsShadows(WeatherManager::GetWeatherQuality() == 3)
{
}

int32_t LightningSystem::DrawStrikeDelay()
{
    // Intensity 0 gives -99 + 15000 = 14901, so delays run from 100 to 15000 ms; intensity 1 gives
    // 1901, so 100 to 2000 ms.
    int32_t span = -99 - int32_t(13000.0f * mCurrentIntensity - 15000.0f);
    if (span == 0)
    {
        span = 1;
    }
    // A target above 1 would give a negative span; it then strikes at the shortest delay.
    return 100 + (span > 0 ? int32_t(mManager->GetRandomGen().Next() % uint32_t(span)) : 0);
}

void LightningSystem::Initialize()
{
    SetCurrentIntensity(mCurrentIntensity, false);
    mStrikeTimer = DrawStrikeDelay();
}

void LightningSystem::Update(int ms)
{
    RampIntensity(ms);
    RandomUniform& random = mManager->GetRandomGen();
    if (mInStrike)
    {
        mFlashTimer -= ms;
        if (mFlashTimer <= 0)
        {
            if (mLightOn)
            {
                // A flash is counted when its light goes out, so a strike can only end with the
                // light off.
                --mFlashesLeft;
                mLightOn = false;
                mFlashTimer = int32_t((random.RandFloat() + 1.0f) * 35.0f);
            }
            else
            {
                mLightOn = true;
                mFlashTimer = int32_t((random.RandFloat() + 1.0f) * 40.0f);
            }
            if (mFlashesLeft <= 0)
            {
                mInStrike = false;
            }
        }
        return;
    }
    mStrikeTimer -= ms;
    if (mStrikeTimer <= 0)
    {
        mFlashesLeft = 2 + int32_t(random.Next() % 2u);
        mFlashTimer = int32_t((random.RandFloat() + 1.0f) * 40.0f);
        const float x = 60.0f * random.RandFloat() - 30.0f;
        const float z = 60.0f * random.RandFloat() - 30.0f;
        mLightOffset = Vec3(x, 30.0f, z);
        // Drawn now but not counted down until the strike is over, because Update returns early
        // during one.
        mStrikeTimer = DrawStrikeDelay();
        mLightOn = true;
        mInStrike = true;
    }
}

void LightningSystem::AddToScene(GraphicsScene& scene, Region*)
{
    if (!mLightOn)
    {
        return;
    }
    GraphicsLight light;
    light.SetType(GraphicsLight::kPoint);
    WorldCoords coords(mManager->GetRegion());
    coords.origin.position = mManager->GetBoundsInRegion().center + mLightOffset;
    light.SetObjectToWorldCoords(coords);
    light.SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    light.SetRadius(kLightRadius);
    light.SetShadowPriority(mCastsShadows ? 1 : 0);
    scene.AddLight(light, false);
}

} // namespace GAME
