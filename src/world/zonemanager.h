#pragma once
#include "engine/core/containers.h"

#include <cstdint>
#include <string>

namespace GAME
{

class GraphicsCanvas;
class Region;

enum ZonePage : int32_t
{
    kZonePageAct1 = 0,
    kZonePageAct2 = 1,
    kZonePageAct3 = 2,
    kZonePageAct4 = 3,
    kZonePageAct5 = 4,
};

// The catalogue of the world's zones for the travel map, built once from the database: the zone
// records of each act, and per zone record its name tags, map index and key colour.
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

    // The one instance, made and filled from the database on first use.
    static ZoneManager* Get();
    // Deletes the instance and clears the pointer; the next Get builds a new one.
    static void Destroy();

    static ZoneManager* instance;

    // The act's zone record names in the master record's order; a page past the last act gives
    // the last act's list.
    const mem::vector<std::string>& GetZoneList(ZonePage page) const;
    // The page of the first act, lowest first, that lists the region's zone record; act 1 for a
    // null region or a zone no act lists.
    ZonePage GetActFromRegion(const Region* region) const;
    // The data of the zone record of exactly that name (no normalising); null when none.
    const ZoneData* GetZoneData(const std::string& name) const;
    // The colour key of every zone in name order, in columns as high as the render device.
    void RenderKey(GraphicsCanvas& canvas) const;

private:
    void Load();
    void LoadDBR(const std::string& name);
    void RenderZoneKey(int x, int y, const ZoneData& zone, GraphicsCanvas& canvas) const;

    mem::vector<std::string> mZoneLists[5];
    mem::map<std::string, ZoneData> mZones;
};

} // namespace GAME
