/*
 * Builds a table of zones from a master record and uses it to look zones up and draw a colour key.
 * The first Get creates the shared instance and loads it: each of the five page lists is read in
 * turn, and every record named there is loaded into a map keyed by normalised record name. Region
 * lookups search the page lists, while data lookups and the key use the map. Colours are drawn at
 * random during loading, so they hold only for the life of the instance.
 */
#include "world/zonemanager.h"

#include "engine/core/name.h"
#include "engine/core/random.h"
#include "engine/core/singleton.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "io/filesystem.h"
#include "io/loadtable.h"
#include "io/localizationmanager.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "render/stylenames.h"
#include "ui/graphicscanvas.h"
#include "ui/stylemanager.h"
#include "world/region.h"

namespace GAME
{

namespace
{

constexpr const char* kMasterRecord = "records/ui/riftgatemap/riftgate_mastertable.dbr";
constexpr const char* kZoneListFields[5] = {"Region001ZoneList", "Region002ZoneList", "Region003ZoneList",
                                            "Region004ZoneList", "Region005ZoneList"};
constexpr const char* kKeyTextStyle = "records/ui/styles/text/style_tabtext_largewhite.dbr";
constexpr int kKeyRowHeight = 34;
constexpr int kKeyColumnWidth = 300;

// A channel of a zone's key colour, below 1.
float RandomChannel()
{
    // The remainder is at most 254, so the largest result is 254/255, about 0.996.
    return float(Rand() % 255) * (1.0f / 255.0f);
}

// Works on its own copy, leaving the caller's string unchanged. Listed names and region records
// both pass through here, so they can be compared with plain equality.
std::string Normalized(std::string name)
{
    NormalizeFileName(name);
    return name;
}

} // namespace

ZoneManager* ZoneManager::instance = nullptr;

ZoneManager* ZoneManager::Get()
{
    if (instance == nullptr)
    {
        // The pointer is set before Load runs, so a nested Get during loading would return this
        // object rather than build a second one.
        instance = new ZoneManager;
        instance->Load();
    }
    return instance;
}

// Ends the life of every list reference and zone pointer handed out earlier. Clearing the pointer
// lets a later Get load afresh, with new colours.
void ZoneManager::Destroy()
{
    delete instance;
    instance = nullptr;
}

void ZoneManager::Load()
{
    ObjectManager* objects = ObjectManager::Get();
    const LoadTable* master = objects->LoadTableFile(kMasterRecord);
    for (int page = 0; page < 5; ++page)
    {
        const unsigned count = master->GetNumElementsForField(kZoneListFields[page]);
        for (unsigned i = 0; i < count; ++i)
        {
            const std::string name = Normalized(master->GetArrayValue(kZoneListFields[page], i, ""));
            mZoneLists[page].push_back(name);
            LoadDBR(name);
        }
    }
}

// Uses the name as the map key unchanged, so the caller must normalise it first.
void ZoneManager::LoadDBR(const std::string& name)
{
    const LoadTable* record = ObjectManager::Get()->LoadTableFile(name);
    ZoneData zone;
    zone.zoneNameTag = record->GetValue("ZoneNameTag", "");
    zone.color[0] = RandomChannel();
    zone.color[1] = RandomChannel();
    zone.color[2] = RandomChannel();
    zone.mapIndex = record->GetInt("mapIndex", 0);
    zone.teleportNameTag = record->GetValue("TeleportNameTag", "");
    // A zone listed twice keeps its last reading, its colour included.
    mZones[name] = zone;
}

const mem::vector<std::string>& ZoneManager::GetZoneList(ZonePage page) const
{
    // Any page outside the first four, including a negative one, falls back to the last list.
    return mZoneLists[page >= kZonePageAct1 && page < kZonePageAct5 ? page : kZonePageAct5];
}

// The earliest page wins when a zone is listed on several. A null region and an unlisted zone both
// give act 1, so callers cannot tell these from a real match.
ZonePage ZoneManager::GetActFromRegion(const Region* region) const
{
    if (region == nullptr)
    {
        return kZonePageAct1;
    }
    const std::string zone = Normalized(region->GetZoneRecord());
    for (int page = 0; page < 5; ++page)
    {
        for (const std::string& listed : mZoneLists[page])
        {
            if (listed == zone)
            {
                return ZonePage(page);
            }
        }
    }
    return kZonePageAct1;
}

const ZoneManager::ZoneData* ZoneManager::GetZoneData(const std::string& name) const
{
    auto it = mZones.find(name);
    return it != mZones.end() ? &it->second : nullptr;
}

void ZoneManager::RenderKey(GraphicsCanvas& canvas) const
{
    const RenderDevice* device = canvas.GetRenderDevice();
    const int height = device != nullptr ? device->GetHeight() : 0;
    int x = 0;
    int y = 0;
    for (const auto& [name, zone] : mZones)
    {
        // Wraps before a row would cross the bottom edge: with height 100, rows start at 0 and 34,
        // and the third, needing 102, opens the column at x = 300.
        if (height < y + kKeyRowHeight)
        {
            x += kKeyColumnWidth;
            y = 0;
        }
        RenderZoneKey(x, y, zone, canvas);
        y += kKeyRowHeight;
    }
}

void ZoneManager::RenderZoneKey(int x, int y, const ZoneData& zone, GraphicsCanvas& canvas) const
{
    canvas.RenderStyledRect(Rect(float(x), float(y), 30.0f, 30.0f), kNormalStyle,
                            Color(1.0f, 1.0f, 1.0f, 1.0f));
    // Drawn second and inset by 1, so the white square beneath shows as a thin border.
    canvas.RenderStyledRect(Rect(float(x + 1), float(y + 1), 28.0f, 28.0f), kNormalStyle,
                            Color(zone.color[0], zone.color[1], zone.color[2], 1.0f));
    const FontStyle* style = Singleton<StyleManager>::Get()->GetStyle(kKeyTextStyle);
    if (style == nullptr)
    {
        return;
    }
    const std::wstring text =
        LocalizationManager::Instance().Localize("SimpleStringFormat", zone.zoneNameTag.c_str());
    // Local copies let the alpha be forced to opaque without altering the style itself.
    Color top = style->color0;
    Color bottom = style->color1;
    top.a = 1.0f;
    bottom.a = 1.0f;
    canvas.RenderText2d(x + 40, y + 10, top, bottom, text, style->font, int(style->size), kGraphicsXAlignLeft,
                        kGraphicsYAlignTop, style->flags, style->layout);
}

} // namespace GAME
