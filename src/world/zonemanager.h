#pragma once
#include "engine/core/containers.h"

#include <string>

namespace GAME
{

enum ZonePage : int32_t
{
    kZonePageAct1 = 0,
    kZonePageAct5 = 4,
};

// The catalogue of the world's zones for the travel map, built once from the database.
class ZoneManager
{
public:
    struct ZoneData
    {
        std::string zoneNameTag;
        std::string teleportNameTag;
        uint64_t unused = 0;
        int32_t mapIndex = 0;
        float color[3] = {0.0f, 0.0f, 0.0f};
    };

    ZoneManager() = default;
    virtual ~ZoneManager() = default;
    ZoneManager(const ZoneManager&) = default;
    ZoneManager& operator=(const ZoneManager&) = default;

    // The one instance, made on first use.
    static ZoneManager* Get();
    // Deletes the instance and clears the pointer.
    static void Destroy();

    static ZoneManager* instance;

private:
    mem::vector<std::string> mZoneLists[5];
    mem::map<std::string, ZoneData> mZones;
};

} // namespace GAME
