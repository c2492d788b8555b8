#include "world/zonemanager.h"

namespace GAME
{

ZoneManager* ZoneManager::instance = nullptr;

ZoneManager* ZoneManager::Get()
{
    // Reading the zone records joins here with the record database.
    if (instance == nullptr)
    {
        instance = new ZoneManager;
    }
    return instance;
}

void ZoneManager::Destroy()
{
    delete instance;
    instance = nullptr;
}

} // namespace GAME
