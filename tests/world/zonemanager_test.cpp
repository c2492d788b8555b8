// The travel map's zone catalogue from the database: act lists, which act a region belongs to,
// the zones' key colours and the key drawn on a recording canvas.
#include "world/zonemanager.h"

#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/recordingdevice.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Builds a small database of zone records in memory and checks what the ZoneManager singleton
// makes of it. Each test first constructs an EntityWorld from a DatabaseWriter, and only then asks
// ZoneManager::Get() for lists, acts, colours or the drawn key, so the answers reflect that
// writer's records. The fixture destroys the singleton after each test, which keeps one test's
// catalogue out of the next.
constexpr const char* kMaster = "records/ui/riftgatemap/riftgate_mastertable.dbr";

// Returns the writer it was given, so the call can stand inside the EntityWorld constructor. The
// data holds the awkward cases on purpose: b is in two lists, regions 3 and 4 have none, and the
// first entry uses capitals and backslashes, which the expected list shows in lower case with
// forward slashes.
DatabaseWriter& ZoneRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord(kMaster, "Region001ZoneList,Records\\Zones\\A.dbr;records/zones/b.dbr,\n"
                                  "Region002ZoneList,records/zones/b.dbr;records/zones/c.dbr,\n"
                                  "Region005ZoneList,records/zones/e.dbr,\n");
    writer.AddTextRecord("records/zones/a.dbr",
                         "ZoneNameTag,tagZoneA,\nTeleportNameTag,tagGateA,\nmapIndex,7,\n");
    writer.AddTextRecord("records/zones/b.dbr", "ZoneNameTag,tagZoneB,\nmapIndex,2,\n");
    writer.AddTextRecord("records/zones/c.dbr", "ZoneNameTag,tagZoneC,\n");
    writer.AddTextRecord("records/zones/e.dbr", "ZoneNameTag,tagZoneE,\n");
    // The key's text style, with a top and a bottom colour of its own.
    writer.AddTextRecord("records/ui/styles/text/style_tabtext_largewhite.dbr",
                         "fontColor0.R,1.0,\nfontColor0.G,0.5,\nfontColor0.B,0.0,\n"
                         "fontColor1.R,0.0,\nfontColor1.G,0.25,\nfontColor1.B,1.0,\n");
    return writer;
}

// A device 100 pixels high: the key's columns hold two rows.
class ShortDevice : public test::RecordingDevice
{
public:
    // The expected rows lie 34 apart, so a third would start at 68 and its full step would end at
    // 102, past these 100 pixels.
    int GetHeight() const override { return 100; }
};

class ZoneManagerTest : public ::testing::Test
{
protected:
    // Runs after the test body's own world and canvas are gone. It also has to bear a second call,
    // because the last test already destroys the manager itself.
    ~ZoneManagerTest() override { ZoneManager::Destroy(); }

    // The region lives only for this call and carries nothing but a box and the zone name, so the
    // answer can depend on the name alone.
    ZonePage ActOf(const std::string& zone)
    {
        Region region(ABBox(Vec3(), Vec3(10.0f, 10.0f, 10.0f)));
        region.SetZoneRecord(zone);
        return ZoneManager::Get()->GetActFromRegion(&region);
    }

    // Declared first, so it exists before the writer and the test body's world, and outlives both.
    test::CapturingEngine log;
    DatabaseWriter writer;
};

TEST_F(ZoneManagerTest, ActListsAnswerTheLowestActAndZonesKeepTheirRecordData)
{
    GAME::test::EntityWorld kit(ZoneRecords(writer));
    const ZoneManager* zones = ZoneManager::Get();
    EXPECT_EQ(zones->GetZoneList(kZonePageAct1),
              (mem::vector<std::string>{"records/zones/a.dbr", "records/zones/b.dbr"}));
    EXPECT_EQ(zones->GetZoneList(kZonePageAct2),
              (mem::vector<std::string>{"records/zones/b.dbr", "records/zones/c.dbr"}));
    EXPECT_TRUE(zones->GetZoneList(kZonePageAct3).empty());
    // Region005's list is expected under page value 7, so a page's value cannot be read as its
    // region number.
    EXPECT_EQ(zones->GetZoneList(ZonePage(7)), (mem::vector<std::string>{"records/zones/e.dbr"}));

    // The first case is also spelled with capitals and backslashes and must still reach b, unlike
    // GetZoneData below. The last shows that an unlisted zone gets act 1, so that answer alone
    // does not prove a zone is listed.
    const struct
    {
        const char* zone;
        ZonePage act;
    } acts[] = {
        {"Records\\Zones\\B.DBR", kZonePageAct1}, // listed under two acts: the lower wins
        {"records/zones/c.dbr", kZonePageAct2},
        {"records/zones/e.dbr", kZonePageAct5},
        {"records/zones/unlisted.dbr", kZonePageAct1},
    };
    for (const auto& c : acts)
    {
        EXPECT_EQ(ActOf(c.zone), c.act) << c.zone;
    }
    EXPECT_EQ(zones->GetActFromRegion(nullptr), kZonePageAct1);

    const ZoneManager::ZoneData* a = zones->GetZoneData("records/zones/a.dbr");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->zoneNameTag, "tagZoneA");
    EXPECT_EQ(a->teleportNameTag, "tagGateA");
    EXPECT_EQ(a->mapIndex, 7);
    EXPECT_EQ(zones->GetZoneData("Records\\Zones\\A.dbr"), nullptr) << "looked up as given";

    Region region(ABBox(Vec3(), Vec3(10.0f, 10.0f, 10.0f)));
    region.SetZoneRecord("records/zones/a.dbr");
    const Color tint = region.GetTintColor();
    for (int i = 0; i < 3; ++i)
    {
        // A component of 0.5 would give 127.5, which is half a step from the rounded 128 and
        // fails. The bound below 1.0 makes 254 the highest step allowed.
        const float steps = a->color[i] * 255.0f;
        EXPECT_LT(a->color[i], 1.0f);
        EXPECT_NEAR(steps, float(int(steps + 0.5f)), 1e-3f) << "a whole number of 255ths";
    }
    EXPECT_EQ(tint, Color(a->color[0], a->color[1], a->color[2], 1.0f));
    region.SetZoneRecord("records/zones/unlisted.dbr");
    // A zone without data tints opaque black.
    EXPECT_EQ(region.GetTintColor(), Color(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(ZoneManagerTest, KeyFillsColumnsAsHighAsTheDevice)
{
    GAME::test::EntityWorld kit(ZoneRecords(writer));
    ShortDevice device;
    GraphicsCanvas canvas(&device, nullptr);
    canvas.SetKeepDrawnItems(true);
    ZoneManager::Get()->RenderKey(canvas);

    // Per zone: the white frame, the colour square and the name; zones in name order.
    const auto& drawn = canvas.GetDrawnItems();
    // Stops the test here on a wrong count, since the loop indexes up to item 11. There are four
    // zones although the lists hold five entries: b is drawn once.
    ASSERT_EQ(drawn.size(), 4u * 3u);
    const int expected[4][2] = {{0, 0}, {0, 34}, {300, 0}, {300, 34}};
    const char* names[4] = {"records/zones/a.dbr", "records/zones/b.dbr", "records/zones/c.dbr",
                            "records/zones/e.dbr"};
    for (int i = 0; i < 4; ++i)
    {
        const float x = float(expected[i][0]);
        const float y = float(expected[i][1]);
        // Three items per zone, so zone 2 (c) is read from items 6, 7 and 8.
        const auto& frame = drawn[size_t(i) * 3];
        const auto& square = drawn[size_t(i) * 3 + 1];
        const auto& text = drawn[size_t(i) * 3 + 2];
        const ZoneManager::ZoneData* zone = ZoneManager::Get()->GetZoneData(names[i]);
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(frame.kind, GraphicsCanvas::DrawnItem::kRect);
        EXPECT_EQ(frame.rect, Rect(x, y, 30.0f, 30.0f)) << names[i];
        EXPECT_EQ(frame.style, Name::Create("normal"));
        EXPECT_EQ(frame.color, Color(1.0f, 1.0f, 1.0f, 1.0f));
        // Inset by one pixel on each side, 30 - 2 = 28, which leaves a white border of the frame
        // visible.
        EXPECT_EQ(square.rect, Rect(x + 1.0f, y + 1.0f, 28.0f, 28.0f));
        EXPECT_EQ(square.color, Color(zone->color[0], zone->color[1], zone->color[2], 1.0f));
        EXPECT_EQ(text.kind, GraphicsCanvas::DrawnItem::kText);
        EXPECT_EQ(text.x, expected[i][0] + 40);
        EXPECT_EQ(text.y, expected[i][1] + 10);
        EXPECT_EQ(text.color, Color(1.0f, 0.5f, 0.0f, 1.0f)) << "the style's first colour on top";
        EXPECT_EQ(text.bottomColor, Color(0.0f, 0.25f, 1.0f, 1.0f)) << "its second below";
    }
}

TEST_F(ZoneManagerTest, MissingMasterLeavesEveryActEmptyAndDrawsNoKey)
{
    DatabaseWriter empty;
    GAME::test::EntityWorld kit(empty);
    ZoneManager* zones = ZoneManager::Get();
    // Runs to 7, the highest page value the first test finds filled.
    for (int page = 0; page < 8; ++page)
    {
        EXPECT_TRUE(zones->GetZoneList(ZonePage(page)).empty()) << page;
    }
    EXPECT_EQ(ActOf("records/zones/a.dbr"), kZonePageAct1);
    ShortDevice device;
    GraphicsCanvas canvas(&device, nullptr);
    canvas.SetKeepDrawnItems(true);
    zones->RenderKey(canvas);
    EXPECT_TRUE(canvas.GetDrawnItems().empty());
    ZoneManager::Destroy();
    EXPECT_EQ(ZoneManager::instance, nullptr);
}

} // namespace
