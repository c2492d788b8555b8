// The weather kinds by their template type names: the one place a kind plugs into the manager.
#include "fx/weathermanager.h"

#include <iterator>

namespace GAME
{

namespace
{

// A kind without its maker yet makes nothing, as an unknown type does.
const WeatherKind kKinds[] = {
    {"Rain", nullptr}, {"Snow", nullptr},      {"Mist", nullptr},         {"Lightning", nullptr},
    {"Fog", nullptr},  {"GroundFog", nullptr}, {"WindParticle", nullptr}, {"Leaves", nullptr},
};

} // namespace

const WeatherKind* GetWeatherKinds(int& count)
{
    count = int(std::size(kKinds));
    return kKinds;
}

} // namespace GAME
