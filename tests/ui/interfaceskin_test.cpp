// Interface skins from ".uis" files: areas by name with their bitmaps and regions, the first of
// two names kept, nameless blocks dropped, and reading that stops at a bad or unclosed block
// while the areas before it stay.
#include "ui/interfaceskin.h"

#include "fixtures/fileengine.h"
#include "lib/ddswriter.h"
#include "lib/uiswriter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

class InterfaceSkinTest : public test::FileEngineTest
{
protected:
    void SetUp() override
    {
        FileEngineTest::SetUp();
        // Cases that name this bitmap find it on disk; ui/missing.dds is never written, so the
        // case using it shows an area whose bitmap cannot load.
        Write("ui/panel.dds", BuildDds(DdsPixels::kBgra8, 8, 8));
    }
};

using SkinRegion = std::array<float, 4>;

// Copies the four numbers into a std::array so that one EXPECT_EQ compares the whole region and
// prints it on failure.
SkinRegion RegionOf(const InterfaceSkin::Area& area)
{
    return {area.region[0], area.region[1], area.region[2], area.region[3]};
}

TEST_F(InterfaceSkinTest, AreasComeByNameWithTheirRegionsWhateverTheFileHolds)
{
    const UisArea button{"button", "ui/panel.dds", "0.0, 0.0, 32.0, 32.0", {}};
    const UisArea second{"button", "ui/panel.dds", "1, 2, 3, 4", {}};
    const UisArea noRegion{"plain", "ui/panel.dds", "", {}};
    const UisArea nameless{"", "ui/panel.dds", "5, 6, 7, 8", {}};
    // The first three fields stay empty and the block is spelled out as raw lines, which puts the
    // key order in the test's hands. The "visible =" line has no value and must not swallow the
    // name on the line after it.
    const UisArea reordered{
        "",
        "",
        "",
        {"region = ( 9, 10, 11, 12 )", "visible =", "name = \"late\"", "bitmap = \"ui/panel.dds\""}};
    const UisArea badRegion{"bad", "ui/panel.dds", "1, two, 3, 4", {}};
    const UisArea missingBitmap{"ghost", "ui/missing.dds", "1, 1, 1, 1", {}};
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::pair<const char*, SkinRegion>> present;
        std::vector<const char*> absent;
        bool logged;
    };
    const std::string good = BuildUis({button});
    // "Button" is listed as absent beside a present "button", so lookup is case-sensitive. In the
    // case without a brace, "plain" is well formed but follows the broken block, so it must be
    // missing too: reading stops there instead of skipping ahead.
    const Case cases[] = {
        {"one area", good, {{"button", {0, 0, 32, 32}}}, {"Button", ""}, false},
        {"duplicate keeps the first", BuildUis({button, second}), {{"button", {0, 0, 32, 32}}}, {}, false},
        {"no region is zero", BuildUis({noRegion}), {{"plain", {0, 0, 0, 0}}}, {}, false},
        {"nameless dropped", BuildUis({nameless, noRegion}), {{"plain", {0, 0, 0, 0}}}, {""}, false},
        {"keys in any order", BuildUis({reordered}), {{"late", {9, 10, 11, 12}}}, {}, false},
        {"region not four numbers", BuildUis({badRegion}), {{"bad", {0, 0, 0, 0}}}, {}, true},
        {"bitmap that does not load", BuildUis({missingBitmap}), {{"ghost", {1, 1, 1, 1}}}, {}, false},
        {"words outside blocks", "Skin version 2 ;\n" + good, {{"button", {0, 0, 32, 32}}}, {}, false},
        {"area without a brace",
         good + "Area name = \"x\" }\n" + BuildUis({noRegion}),
         {{"button", {0, 0, 32, 32}}},
         {"x", "plain"},
         true},
        {"block left open",
         good + "Area { name = \"open\" region = ( 1, 2, 3, 4 )",
         {{"button", {0, 0, 32, 32}}},
         {"open"},
         true},
        {"open after a key", good + "Area { name =", {{"button", {0, 0, 32, 32}}}, {""}, true},
        {"empty file", "", {}, {"button"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one log, so a message left from an earlier case would count for this
        // one.
        mLog.Clear();
        Write("skin.uis", c.text);
        InterfaceSkin skin("skin.uis");
        for (const auto& [name, region] : c.present)
        {
            const InterfaceSkin::Area* area = skin.GetArea(name);
            // Has to be an ASSERT, since the lines below dereference the area.
            ASSERT_NE(area, nullptr) << name;
            EXPECT_EQ(RegionOf(*area), region) << name;
            // Holds for "ghost" as well: a bitmap that does not load still leaves the area with a
            // texture object and its region.
            EXPECT_NE(area->texture, nullptr) << name;
        }
        for (const char* name : c.absent)
        {
            EXPECT_EQ(skin.GetArea(name), nullptr) << name;
        }
        // Compared with the flag instead of just expected, so a quiet case fails if the skin
        // complains about a file it should accept.
        EXPECT_EQ(mLog.Logged("Interface skin 'skin.uis'"), c.logged);
    }
}

TEST_F(InterfaceSkinTest, AFileThatCannotBeOpenedLeavesTheSkinEmpty)
{
    InterfaceSkin skin("nowhere.uis");
    EXPECT_EQ(skin.GetArea("button"), nullptr);
    EXPECT_TRUE(mLog.Logged("Interface skin 'nowhere.uis': cannot open the file"));
}

} // namespace
} // namespace GAME
