#include "fx/weathermanager.h"

#include "audio/ambiancemanager.h"
#include "engine/engine.h"
#include "fx/weathersystem.h"
#include "io/options.h"
#include "render/graphicsscene.h"

#include <algorithm>

namespace GAME
{

namespace
{

// The value moved toward the target by at most `step`.
float Approach(float value, float target, float step)
{
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

AmbianceManager* Ambiance()
{
    return gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr;
}

} // namespace

WeatherManager::~WeatherManager()
{
    DeleteSystems();
}

void WeatherManager::DeleteSystems()
{
    for (WeatherSystem* system : mSystems)
    {
        delete system;
    }
    mSystems.clear();
}

void WeatherManager::Initialize()
{
    // The record's climates and weather kinds are read here once the record database exists.
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    mEnabled = options == nullptr || options->GetBool(Options::kWeatherEnabled);
    mInitialized = true;
}

void WeatherManager::SetEnabled(bool on)
{
    mEnabled = on;
    if (on)
    {
        return;
    }
    // The systems' fading and the shared render resources and wind sound come with the weather
    // systems themselves.
    DeleteSystems();
    mWindStrength = 1.0f;
    if (AmbianceManager* ambiance = Ambiance())
    {
        ambiance->SetWeatherAdjustments(0.0f, 0.0f, 0.0f, Color(0.0f, 0.0f, 0.0f, 1.0f));
    }
}

void WeatherManager::Update(const WorldVec3&, int ms)
{
    if (!mEnabled)
    {
        return;
    }
    // The climate, wind, systems and modifiers run here before the ambience once they exist.
    UpdateAmbience(ms);
}

void WeatherManager::UpdateAmbience(int ms)
{
    const float seconds = float(ms) / 1000.0f;
    const float slow = 0.1f * seconds;
    mDarkness = Approach(mDarkness, mTargetDarkness, slow);
    mFogDensity = Approach(mFogDensity, mTargetFogDensity, slow);
    mFogDistance = Approach(mFogDistance, mTargetFogDistance, seconds);
    mFogColor.r = Approach(mFogColor.r, mTargetFogColor.r, slow);
    mFogColor.g = Approach(mFogColor.g, mTargetFogColor.g, slow);
    mFogColor.b = Approach(mFogColor.b, mTargetFogColor.b, slow);
    if (AmbianceManager* ambiance = Ambiance())
    {
        ambiance->SetWeatherAdjustments(mDarkness, mFogDensity, mFogDistance, mFogColor);
    }
}

void WeatherManager::AddToScene(GraphicsScene& scene, Region* region)
{
    if (!scene.IsRenderFlagSet(kRenderWeather) || region == nullptr)
    {
        return;
    }
    for (WeatherSystem* system : mSystems)
    {
        system->AddToScene(scene, region);
    }
}

} // namespace GAME
