// The weather kinds by their template type names: the one place a kind plugs into the manager.
#include "fx/fogsystem.h"
#include "fx/lightningsystem.h"
#include "fx/rainsystem.h"
#include "fx/snowsystem.h"
#include "fx/weathermanager.h"
#include "fx/windparticlesystem.h"

#include <iterator>

namespace GAME
{

namespace
{

template <class Kind> WeatherSystem* Make(WeatherManager& manager, int templateIndex, float intensity)
{
    return new Kind(&manager, templateIndex, intensity);
}

const WeatherKind kKinds[] = {
    {"Rain", &Make<RainSystem>},
    {"Snow", &Make<SnowSystem>},
    {"Mist", &Make<MistSystem>},
    {"Lightning", &Make<LightningSystem>},
    {"Fog", &Make<FogSystem>},
    {"GroundFog", &Make<GroundFogSystem>},
    {"WindParticle", &Make<WindParticleSystem>},
    {"Leaves", &Make<LeavesSystem>},
};

} // namespace

const WeatherKind* GetWeatherKinds(int& count)
{
    count = int(std::size(kKinds));
    return kKinds;
}

} // namespace GAME
