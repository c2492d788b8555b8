// Text styles from their records: sizes under the interface scale, colours and attributes, the
// language's font folder, and line heights from the font.
#include "ui/stylemanager.h"

#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/fontkit.h"
#include "fixtures/tempfolder.h"
#include "io/localizationmanager.h"
#include "io/options.h"
#include "lib/databasewriter.h"
#include "lib/zipwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace GAME
{
namespace
{

// Builds font styles from small in-memory databases and checks the size, colours, font file and
// line height they end up with. A test first adds its records to mRecords and then calls
// UseRecords, which builds the database from what the writer holds at that moment. The interface
// scale and the language take effect when a style is made, so they are set before the first
// GetStyle. Styles are cached in a manager shared by the whole process, so the destructor and the
// looping tests call UnloadAll to keep one case's styles out of the next.
class StyleManagerTest : public ::testing::Test
{
protected:
    StyleManagerTest()
    {
        // Comes before any test body because SetUiScale writes to this engine's options and
        // directly loaded fonts go back to its graphics engine.
        mLog.Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                        "nosound", false, false);
    }
    ~StyleManagerTest() override
    {
        // The order matters: the styles go while the graphics engine that holds their fonts is
        // still up, then the database world, and the engine last.
        Styles().UnloadAll();
        mKit.reset();
        mLog.Shutdown();
    }

    static StyleManager& Styles() { return *Singleton<StyleManager>::Get(); }
    void SetUiScale(float value) { mLog.GetOptions()->SetFloat(Options::kUiScale, value); }
    // The database holds what the writer has so far.
    void UseRecords() { mKit = std::make_unique<GAME::test::EntityWorld>(mRecords); }

    test::CapturingEngine mLog;
    DatabaseWriter mRecords;
    std::unique_ptr<GAME::test::EntityWorld> mKit;
};

TEST_F(StyleManagerTest, SizesFollowTheInterfaceScaleAndTheMinimum)
{
    mRecords.AddRecord("records/ten.dbr").AddInt("fontSize", 10);
    mRecords.AddRecord("records/eleven.dbr").AddInt("fontSize", 11);
    mRecords.AddRecord("records/five.dbr").AddInt("fontSize", 5);
    // Zero and negative sizes both come out as 1, in the scaled and in the unscaled style.
    mRecords.AddRecord("records/zero.dbr").AddInt("fontSize", 0);
    mRecords.AddRecord("records/negative.dbr").AddInt("fontSize", -3);
    mRecords.AddRecord("records/floor.dbr").AddInt("fontSize", 10).AddInt("lowResMinimumFontSize", 12);
    UseRecords();
    const struct
    {
        const char* record;
        float uiScale;
        // Expected of the scaled style, where a fraction left by the factor rounds up: 11 x 1.4 =
        // 15.4 gives 16, and the default 16 x 1.8 = 28.8 gives 29.
        uint32_t size;
        // Expected of the unscaled style, which ignores factor and minimum: a size of 10 at scale
        // 0 stays 10 where the scaled style gets 8.
        uint32_t unscaled;
    } cases[] = {
        // At 0.5 neither the factor nor the minimum applies.
        {"records/ten.dbr", 0.5f, 10, 10},
        {"records/five.dbr", 0.5f, 5, 5},
        {"records/zero.dbr", 0.5f, 1, 1},
        {"records/negative.dbr", 0.5f, 1, 1},
        // Factor 1.8 at 1.0; 1.4 at 0.75, raised to the next whole number.
        {"records/ten.dbr", 1.0f, 18, 10},
        {"records/eleven.dbr", 0.75f, 16, 11},
        // Factor 0.7 at 0: 7, then the minimum of 8 or the record's own.
        {"records/ten.dbr", 0.0f, 8, 10},
        {"records/floor.dbr", 0.0f, 12, 10},
        {"records/floor.dbr", 0.5f, 10, 10},
        // A missing record takes the defaults.
        {"records/missing.dbr", 0.5f, 16, 16},
        {"records/missing.dbr", 1.0f, 29, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.record) + " at " + std::to_string(c.uiScale));
        // Several cases share a record, and a style keeps the size it was made with; without this
        // the second case of ten.dbr would get the first one's style back.
        Styles().UnloadAll();
        SetUiScale(c.uiScale);
        FontStyle* scaled = Styles().GetStyle(c.record);
        FontStyle* unscaled = Styles().GetUnscaledStyle(c.record);
        ASSERT_NE(scaled, nullptr);
        ASSERT_NE(unscaled, nullptr);
        EXPECT_NE(scaled, unscaled) << "the two maps keep their own styles";
        EXPECT_EQ(scaled->size, c.size);
        EXPECT_EQ(unscaled->size, c.unscaled);
        // The same pointer for the rest of the run, whatever the scale does meanwhile.
        SetUiScale(0.25f);
        EXPECT_EQ(Styles().GetStyle(c.record), scaled);
        EXPECT_EQ(scaled->size, c.size);
    }
}

TEST_F(StyleManagerTest, ColoursAndAttributesComeFromTheRecord)
{
    // Blue and alpha are left out on purpose: a missing component of colour 0 counts as 1.
    mRecords.AddRecord("records/one.dbr")
        .AddFloat("fontColor0.R", 0.25f)
        .AddFloat("fontColor0.G", 0.5f)
        .AddBool("fontAttribBold", true);
    mRecords.AddRecord("records/two.dbr")
        .AddFloat("fontColor0.B", 0.0f)
        .AddFloat("fontColor1.R", 0.0f)
        .AddBool("fontAttribItalic", true)
        .AddBool("fontAttribBold", true)
        .AddString("fontName", "fonts/other.fnt");
    UseRecords();
    FontStyle* one = Styles().GetStyle("records/one.dbr");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->color0, Color(0.25f, 0.5f, 1.0f, 1.0f));
    EXPECT_EQ(one->color1, one->color0) << "only colour 0 given";
    EXPECT_EQ(one->flags, kFontStyleBold);
    EXPECT_EQ(one->fontFile, "fonts/jura.fnt");
    ASSERT_NE(one->font, nullptr);
    EXPECT_EQ(one->font->GetFileName(), "fonts/jura.fnt");

    FontStyle* two = Styles().GetStyle("records/two.dbr");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->color0, Color(1.0f, 1.0f, 0.0f, 1.0f));
    // Red is the record's own 0, while blue is 0 because colour 0 has 0 there; a plain default
    // would have given 1.
    EXPECT_EQ(two->color1, Color(0.0f, 1.0f, 0.0f, 1.0f)) << "the missing components follow colour 0";
    EXPECT_EQ(two->flags, kFontStyleBold | kFontStyleItalic);
    EXPECT_EQ(two->fontFile, "fonts/other.fnt");

    // A missing record, and no record name at all, give the defaults.
    for (const char* name : {"records/missing.dbr", ""})
    {
        SCOPED_TRACE(name);
        FontStyle* missing = Styles().GetStyle(name);
        ASSERT_NE(missing, nullptr);
        EXPECT_EQ(missing->color0, Color(1.0f, 1.0f, 1.0f, 1.0f));
        EXPECT_EQ(missing->flags, kFontStyleNone);
        EXPECT_EQ(missing->fontFile, "fonts/jura.fnt");
        // A style made of defaults is cached under the asked name too, so asking again gives the
        // same pointer.
        EXPECT_EQ(Styles().GetStyle(name), missing);
        EXPECT_NE(Styles().GetUnscaledStyle(name), nullptr);
    }
}

TEST_F(StyleManagerTest, TheLanguagesFontFolderAndFileReplaceTheRecordsFont)
{
    mRecords.AddRecord("records/plain.dbr");
    mRecords.AddRecord("records/bare.dbr").AddString("fontName", "bare.fnt");
    mRecords.AddRecord("records/back.dbr").AddString("fontName", "fonts\\ui\\back.fnt");
    UseRecords();
    test::ScratchFolder packs("stylepacks");
    // Writes a language pack holding nothing but its definition. The language line is the name
    // that Load is given later, and the fonts line names the folder put before the font's file
    // name.
    const auto pack = [&](const std::string& file, const std::string& definition)
    {
        ZipWriter zip;
        zip.AddFile("language.def", definition, ZipWriter::kStored);
        ASSERT_TRUE(zip.WriteFile(packs / file));
    };
    pack("korean.zip", "language=Korean Pack\nversion=v1.1.9\nfonts=ko\n");
    pack("folder.zip", "language=Folder Pack\nversion=v1.1.9\nfonts=extra\n");
    LocalizationManager& localization = LocalizationManager::Instance();
    // The packs have to be written before this call and registered by it before Load can select
    // them by name.
    localization.InitializeCommunityLanguages(packs.Path());
    const struct
    {
        const char* language;
        const char* record;
        const char* file;
        // The font resource's name, which the resource manager normalises.
        const char* resource;
    } cases[] = {
        {"Korean Pack", "records/plain.dbr", "fonts/ko/korean.fnt", "fonts/ko/korean.fnt"},
        {"Korean Pack", "records/bare.dbr", "bare.fnt", "bare.fnt"},
        {"Folder Pack", "records/plain.dbr", "fonts/extra/jura.fnt", "fonts/extra/jura.fnt"},
        // The last backslash counts when there is no slash.
        {"Folder Pack", "records/back.dbr", "fonts\\ui\\extra\\back.fnt", "fonts/ui/extra/back.fnt"},
        {"English", "records/plain.dbr", "fonts/jura.fnt", "fonts/jura.fnt"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.language) + ", " + c.record);
        // The language is switched before the style is made, and the styles are dropped because
        // three cases use plain.dbr and would otherwise share the first one's font.
        localization.Load(c.language);
        Styles().UnloadAll();
        FontStyle* style = Styles().GetStyle(c.record);
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->fontFile, c.file);
        ASSERT_NE(style->font, nullptr);
        EXPECT_EQ(style->font->GetFileName(), c.resource) << "the font is asked for by the substituted name";
        if (std::string(c.record) == "records/plain.dbr")
        {
            // The direct load substitutes alike and makes no style.
            const size_t styles = StyleManager::GetNumStyles();
            GraphicsFont2* direct = Styles().LoadFontDirect("fonts/jura.fnt");
            ASSERT_NE(direct, nullptr);
            EXPECT_EQ(direct->GetFileName(), c.file);
            EXPECT_EQ(StyleManager::GetNumStyles(), styles);
            // No style owns this font, so UnloadAll would not give it back; the test does so
            // itself.
            mLog.GetGraphicsEngine()->UnloadFont(direct);
        }
    }
    // The localization manager outlives the test, so the language goes back to English for those
    // that follow.
    localization.Load("English");
}

TEST_F(StyleManagerTest, TheLineHeightComesFromTheFontOnceAndIsKept)
{
    UseRecords();
    FntxFont fixture = test::MakeBlockFntx(10, 5);
    fixture.styles[0].lineHeight = 12;
    std::unique_ptr<GraphicsFont2> font = test::MakeFont(fixture);
    FontStyle* style = Styles().GetUnscaledStyle("records/missing.dbr");
    ASSERT_NE(style, nullptr);
    // Kept to be put back at the end: the block font dies with this scope, and the fixture's
    // UnloadAll must not meet a style that still points to it.
    GraphicsFont2* own = style->font;
    style->font = font.get();
    style->size = 25;
    // 25 / 10 x 12, truncated.
    EXPECT_EQ(style->GetLineHeight(), 30u);
    // Worked out afresh, this size would give 10 / 10 x 12 = 12.
    style->size = 10;
    EXPECT_EQ(style->GetLineHeight(), 30u) << "computed once";

    // The scaled map's style is a separate object with no line height kept yet, so it shows what
    // its own font gives.
    FontStyle* empty = Styles().GetStyle("records/missing.dbr");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetLineHeight(), 0u) << "a font without styles";
    style->font = own;
}

} // namespace
} // namespace GAME
