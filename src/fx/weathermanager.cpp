#include "fx/weathermanager.h"

namespace GAME
{

void WeatherManager::Initialize()
{
    // The record's climates and weather kinds are read here once the record database exists.
    mInitialized = true;
}

} // namespace GAME
