#include "fx/weathermanager.h"

#include "fx/weathersystem.h"
#include "render/graphicsscene.h"

namespace GAME
{

WeatherManager::~WeatherManager()
{
    for (WeatherSystem* system : mSystems)
    {
        delete system;
    }
}

void WeatherManager::Initialize()
{
    // The record's climates and weather kinds are read here once the record database exists.
    mInitialized = true;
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
