// A database record from outside bytes, in the record store's text form, as every record the zone
// catalogue reads: the master record of the acts' zone lists, each zone record it lists and the
// style its colour key is written in. The catalogue is built from them, asked for each act's zones
// and the act of a region in each listed zone, and its key drawn; every zone an act lists has its
// data, and a region's act is one of the five.
#include "engine/core/singleton.h"
#include "recordengine.h"
#include "ui/stylemanager.h"
#include "world/zonemanager.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace GAME;
using fuzz::Require;

namespace
{

// The names the catalogue reads by, and the one zone record name the seeds list.
constexpr const char* kMasterRecord = "records/ui/riftgatemap/riftgate_mastertable.dbr";
constexpr const char* kKeyStyle = "records/ui/styles/text/style_tabtext_largewhite.dbr";
constexpr const char* kZoneRecord = "records/fuzz/zone.dbr";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Started<fuzz::RecordEngine>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text;
    fuzz::RecordEngine* setup = fuzz::RecordInput<fuzz::RecordEngine>(data, size, text);
    if (setup == nullptr)
    {
        return 0;
    }
    setup->SetRecords({{kMasterRecord, text}, {kKeyStyle, text}, {kZoneRecord, text}});
    ZoneManager::Destroy();
    Singleton<StyleManager>::Get()->UnloadAll();
    const ZoneManager* zones = ZoneManager::Get();
    Region region(ABBox(Vec3(8.0f, 8.0f, 8.0f), Vec3(8.0f, 8.0f, 8.0f)));
    Require(zones->GetActFromRegion(nullptr) == kZonePageAct1);
    for (int page = kZonePageAct1; page <= kZonePageAct5 + 1; ++page)
    {
        const mem::vector<std::string>& listed = zones->GetZoneList(ZonePage(page));
        for (const std::string& zone : listed)
        {
            Require(zones->GetZoneData(zone) != nullptr);
            region.SetZoneRecord(zone);
            const ZonePage act = zones->GetActFromRegion(&region);
            Require(act >= kZonePageAct1 && act <= kZonePageAct5 && act <= page);
        }
    }
    zones->RenderKey(*setup->graphics->GetCanvas());
    ZoneManager::Destroy();
    Singleton<StyleManager>::Get()->UnloadAll();
    return 0;
}
