#include "render/graphicsfont2.h"

#include "engine/core/ratelimitedlog.h"
#include "fixtures/enginefixture.h"
#include "fixtures/shaderfile.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "io/resourceloader.h"
#include "lib/fntxbaker.h"
#include "lib/fntxwriter.h"
#include "lib/truetypeheader.h"
#include "platform/glyphrasteriser.h"
#include "platform/module.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "render_headless/headlessconfig.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

using namespace GAME;

namespace
{

// The test font comes from the fonts-dejavu-core package the install script lists.
const char* const kTestFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A started headless engine reading fonts from a scratch folder.
class FontTest : public ::testing::Test
{
protected:
    FontTest()
    {
        files.AddSource(FileSystem::kPartitionMain, root.string(), "", false, false, false);
        engine = test::StartGameEngine(root, files);
        test::SettleStartUp(*engine);
        graphics = engine->GetGraphicsEngine();
    }
    ~FontTest() override { test::DestroyGameEngine(engine); }

    void WriteFile(const std::string& name, const std::string& bytes)
    {
        std::filesystem::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << bytes;
    }

    // Loads the font on the resource loader's thread and waits for it.
    GraphicsFont2* Load(const std::string& name)
    {
        auto* font = const_cast<GraphicsFont2*>(graphics->LoadFont(name));
        engine->GetResourceLoader()->LoadResource(font);
        return font;
    }

    // The test font, loaded as "fonts/sans.ttf" or the name given; null when it is missing or does
    // not load.
    GraphicsFont2* LoadTestFont(const std::string& name = "fonts/sans.ttf")
    {
        const std::string data = test::ReadFile(kTestFontPath);
        EXPECT_FALSE(data.empty()) << kTestFontPath;
        if (data.empty())
        {
            return nullptr;
        }
        WriteFile(name, data);
        GraphicsFont2* font = Load(name);
        EXPECT_EQ(font->GetInitResult(), Resource::kInitOk);
        if (font->GetInitResult() != Resource::kInitOk)
        {
            graphics->UnloadFont(font);
            return nullptr;
        }
        return font;
    }

public:
    // The engine moves on to its next frame: an update and the render the fonts count their use in.
    void NextFrame(uint32_t frames = 1)
    {
        for (uint32_t frame = 0; frame < frames; ++frame)
        {
            engine->Update(nullptr, nullptr, true, nullptr);
            engine->Render();
        }
    }
    // The frame whose text was drawn ends as a game's does: its updates, then its render.
    void EndFrame(uint32_t updates)
    {
        for (uint32_t update = 0; update < updates; ++update)
        {
            engine->Update(nullptr, nullptr, true, nullptr);
        }
        engine->Render();
    }

protected:
    // Lines of the engine's log that hold the text.
    size_t LogLines(const std::string& text) const
    {
        const std::string log = test::ReadFile((root / "game.html").string());
        size_t lines = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        {
            ++lines;
        }
        return lines;
    }

    std::filesystem::path root = test::FreshFolder("fonts");
    FileSystem files;
    Engine* engine = nullptr;
    GraphicsEngine* graphics = nullptr;
};

std::string ReadTestFont()
{
    return test::ReadFile(kTestFontPath);
}

// The characters of a text that should have ink (each but the spaces, once) and those that have.
struct InkCount
{
    size_t drawable = 0;
    size_t inked = 0;
};

// Measures and draws the text as the canvas does, then counts its glyphs with ink.
InkCount DrawText(GraphicsFont2& font, uint32_t size, const std::string& text)
{
    uint32_t width = 0;
    uint32_t height = 0;
    font.MeasureText(text, size, kFontStyleNone, width, height, kFontLayoutDefault);
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    font.RenderText(text, 0, 0, size, white, white, kFontStyleNone, kFontLayoutDefault);
    GraphicsFont2::Style* style = font.GetStyle(size, kFontStyleNone);
    InkCount count;
    std::set<char> seen;
    for (const char c : text)
    {
        if (c == ' ' || !seen.insert(c).second)
        {
            continue;
        }
        ++count.drawable;
        const GraphicsFont2::FNTMetric* metric =
            style != nullptr ? font.GetMetric(style, uint16_t(c)) : nullptr;
        count.inked += metric != nullptr && metric->width > 0 && metric->height > 0 ? 1 : 0;
    }
    return count;
}

enum class Ink
{
    kAll,
    kNone,
};

// Draws the text and expects every glyph of it with ink, or none.
void ExpectInk(GraphicsFont2& font, uint32_t size, const std::string& text, Ink ink)
{
    SCOPED_TRACE(::testing::Message() << "size " << size << " \"" << text << "\"");
    const InkCount count = DrawText(font, size, text);
    ASSERT_GT(count.drawable, 0u);
    EXPECT_EQ(count.inked, ink == Ink::kAll ? count.drawable : 0u);
}

// The TrueType styles holding a rasteriser font: what a style keeps beside its atlas room.
size_t OpenStyles(const GraphicsFont2& font)
{
    return size_t(std::count_if(font.GetStyles().begin(), font.GetStyles().end(),
                                [](const GraphicsFont2::Style* style)
                                { return style->systemFont != nullptr; }));
}

const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char* const kCapitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char* const kTitle = "The Kingdom of Wyrms";
// Body text is drawn at this size beside the titles, with characters new to it after each.
constexpr uint32_t kBodySize = 16;

TEST_F(FontTest, FntxStylesAreFoundExactlyOrByNearestSizeAndCached)
{
    FntxFont fixture = MakeSampleFntx({10, 14, 20});
    fixture.styles[1].flags = kFontStyleBold;
    WriteFile("fonts/sample.fnt", BuildFntx(fixture));
    GraphicsFont2* font = Load("fonts/sample.fnt");
    ASSERT_EQ(font->GetInitResult(), Resource::kInitOk);
    ASSERT_EQ(font->GetStyles().size(), 3u);
    ASSERT_NE(font->GetTexture(), nullptr);
    EXPECT_EQ(font->GetTexture()->GetWidth(), 64);

    const struct
    {
        uint32_t size;
        uint32_t flags;
        uint32_t expectedSize;
    } cases[] = {
        {14, kFontStyleBold, 14},                             // exact
        {10, kFontStyleNone, 10},   {14, kFontStyleNone, 14}, // nearest size, whatever its flags
        {12, kFontStyleNone, 10}, // equally near 10 and 14: the earlier style wins
        {40, kFontStyleItalic, 20}, {1, kFontStyleNone, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.size << " flags " << c.flags);
        GraphicsFont2::Style* style = font->GetStyle(c.size, c.flags);
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->size, c.expectedSize);
        // The answer is cached under the asked key.
        EXPECT_EQ(font->GetStyle(c.size, c.flags), style);
    }

    GraphicsFont2::Style* style = font->GetStyle(20, kFontStyleNone);
    EXPECT_EQ(font->GetKerningAmount(style, 'A', 'V'), -1);
    EXPECT_EQ(font->GetKerningAmount(style, 'V', 'A'), 0);
    EXPECT_EQ(font->GetLineHeight(20, kFontStyleNone), 25u);
    // 30 / 20 * 25, truncated.
    EXPECT_EQ(font->GetLineHeight(30, kFontStyleNone), 37u);
    EXPECT_EQ(style->defaultCharacter, '?');
    ASSERT_NE(font->GetMetric(style, 'Q'), nullptr);
    EXPECT_EQ(font->GetMetric(style, 'Q')->GetAdvance(), 12);
    EXPECT_EQ(font->GetMetric(style, L'\x263A'), nullptr);
    graphics->UnloadFont(font);
}

TEST_F(FontTest, DamagedFontFilesAreRefusedWithoutReadingPastTheirEnd)
{
    const std::string good = BuildFntx(MakeSampleFntx({12}));
    FntxFont noStyles = MakeSampleFntx({});
    FntxFont badFormat = MakeSampleFntx({12});
    badFormat.textureFormat = 7;
    std::string hugeCount = good;
    hugeCount[24] = char(0xFF);
    hugeCount[25] = char(0xFF);
    std::string hugeGlyphs = good;
    std::memset(hugeGlyphs.data() + 32 + 16, 0xFF, 4);
    std::string badVersion = good;
    badVersion[4] = 3;
    const struct
    {
        const char* name;
        std::string bytes;
        Resource::InitResult result;
        size_t styles;
    } cases[] = {
        {"good", good, Resource::kInitOk, 1},
        {"no styles", BuildFntx(noStyles), Resource::kInitOk, 0},
        {"short header", good.substr(0, 31), Resource::kInitNotInitialized, 0},
        {"bad version", badVersion, Resource::kInitNotInitialized, 0},
        {"bad format", BuildFntx(badFormat), Resource::kInitNotInitialized, 0},
        {"huge style count", hugeCount, Resource::kInitNotInitialized, 0},
        {"huge glyph count", hugeGlyphs, Resource::kInitNotInitialized, 0},
        {"texture cut short", good.substr(0, good.size() - 1), Resource::kInitNotInitialized, 0},
        {"glyphs cut short", good.substr(0, 32 + 28 + 40), Resource::kInitNotInitialized, 0},
        // TrueType data goes to the rasteriser, which finds no glyphs here.
        {"truetype head only", BuildTrueTypeNameHeader("OTTO", "name", "Sans"), Resource::kInitNotInitialized,
         0},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "fonts/case" + std::to_string(index++) + ".fnt";
        WriteFile(name, c.bytes);
        GraphicsFont2* font = Load(name);
        EXPECT_EQ(font->GetInitResult(), c.result);
        EXPECT_EQ(font->GetStyles().size(), c.styles);
        if (c.styles == 0)
        {
            EXPECT_EQ(font->GetStyle(12, 0), nullptr);
        }
        graphics->UnloadFont(font);
    }
}

TEST_F(FontTest, TrueTypeGlyphsRenderOnFirstUseIntoOneGrowingAtlas)
{
    const std::string data = ReadTestFont();
    ASSERT_FALSE(data.empty()) << kTestFontPath;
    WriteFile("fonts/sans.ttf", data);
    GraphicsFont2* font = Load("fonts/sans.ttf");
    ASSERT_EQ(font->GetInitResult(), Resource::kInitOk);
    EXPECT_EQ(font->GetFaceName(), "DejaVu Sans");
    EXPECT_EQ(font->GetAtlasSize(), 256u);

    GraphicsFont2::Style* normal = font->GetStyle(14, kFontStyleNone);
    GraphicsFont2::Style* bold = font->GetStyle(14, kFontStyleBold);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(normal, bold);
    EXPECT_EQ(font->GetStyle(14, kFontStyleNone), normal);
    EXPECT_GT(normal->lineHeight, 14u);
    EXPECT_GT(normal->ascent, 0u);

    const GraphicsFont2::FNTMetric* space = font->GetMetric(normal, ' ');
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->width, 0);
    EXPECT_GT(space->GetAdvance(), 0);

    const GraphicsFont2::FNTMetric* a = font->GetMetric(normal, 'A');
    const GraphicsFont2::FNTMetric* boldA = font->GetMetric(bold, 'A');
    ASSERT_NE(a, nullptr);
    ASSERT_NE(boldA, nullptr);
    EXPECT_GT(a->width, 0);
    EXPECT_GT(a->height, 0);
    EXPECT_GE(boldA->GetAdvance(), a->GetAdvance());
    EXPECT_EQ(font->GetMetric(normal, 'A'), a);
    const float aLeft = a->leftU;
    const float aTop = a->topV;
    EXPECT_LT(a->leftU, a->rightU);
    EXPECT_LT(a->topV, a->bottomV);

    // Large glyphs fill the first atlas; growing rescales what was placed before.
    GraphicsFont2::Style* large = font->GetStyle(120, kFontStyleNone);
    ASSERT_NE(large, nullptr);
    for (wchar_t c = L'B'; c <= L'Z' && font->GetAtlasSize() == 256u; ++c)
    {
        ASSERT_NE(font->GetMetric(large, uint16_t(c)), nullptr);
    }
    ASSERT_EQ(font->GetAtlasSize(), 512u);
    EXPECT_FLOAT_EQ(a->leftU, aLeft / 2.0f);
    EXPECT_FLOAT_EQ(a->topV, aTop / 2.0f);
    ASSERT_NE(font->GetTexture(), nullptr);
    EXPECT_EQ(font->GetTexture()->GetWidth(), 512);
    graphics->UnloadFont(font);
}

TEST_F(FontTest, TextItsShaderCannotDrawIsNamedInTheReleaseLog)
{
    const std::string kLine =
        "Shader shaders/basictexture.ssh did not load or has no style \"normal\": text in "
        "font fonts/sans.ttf is not drawn";
    const struct
    {
        const char* what;
        const char* shader;
        bool drawn;
    } cases[] = {
        {"no shader file", nullptr, false},
        {"a shader without the glyphs' style", "style filtered\npass\n", false},
        {"a shader with it", "style normal\npass\n", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts an engine of its own, so the font loads the shader the case wrote.
        test::DestroyGameEngine(engine);
        std::filesystem::remove_all(root / "shaders");
        if (c.shader != nullptr)
        {
            ASSERT_TRUE(test::WriteShaderFile(root / "shaders/basictexture.ssh", c.shader));
        }
        engine = test::StartGameEngine(root, files);
        test::SettleStartUp(*engine);
        graphics = engine->GetGraphicsEngine();
        GraphicsFont2* font = LoadTestFont();
        ASSERT_NE(font, nullptr);
        const unsigned before = graphics->GetRenderDevice()->GetNumFacesRendered();
        ExpectInk(*font, kBodySize, "Walkers home", Ink::kAll);
        EXPECT_EQ(graphics->GetRenderDevice()->GetNumFacesRendered() > before, c.drawn);
        EXPECT_EQ(LogLines(kLine), c.drawn ? 0u : 1u);
        graphics->UnloadFont(font);
    }
}

TEST_F(FontTest, AFullAtlasKeepsTheAdvanceOfGlyphsItCannotHold)
{
    const std::string data = ReadTestFont();
    ASSERT_FALSE(data.empty()) << kTestFontPath;
    WriteFile("fonts/sans.ttf", data);
    GraphicsFont2* font = Load("fonts/sans.ttf");
    ASSERT_EQ(font->GetInitResult(), Resource::kInitOk);
    // Large glyphs grow the atlas to its largest side and then fill it.
    GraphicsFont2::Style* large = font->GetStyle(300, kFontStyleNone);
    ASSERT_NE(large, nullptr);
    const GraphicsFont2::FNTMetric* lost = nullptr;
    // Latin letters: every one has ink and an advance.
    for (uint16_t c = 0xC0; c < 0x250 && lost == nullptr; ++c)
    {
        const bool full = font->GetAtlasSize() == GraphicsFont2::kMaxAtlasSize;
        const GraphicsFont2::FNTMetric* metric = font->GetMetric(large, c);
        ASSERT_NE(metric, nullptr);
        if (full && metric->width == 0)
        {
            lost = metric;
        }
    }
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(font->GetAtlasSize(), GraphicsFont2::kMaxAtlasSize);
    EXPECT_GT(lost->GetAdvance(), 100);
    graphics->UnloadFont(font);
}

TEST_F(FontTest, GlyphsUpToTheLargestSideGetInkAndAStyleBeyondItDrawsNone)
{
    const std::string data = ReadTestFont();
    ASSERT_FALSE(data.empty()) << kTestFontPath;
    // The face's own metrics asking for a glyph cell of 5,733 x 5,562 pixels at size 40.
    std::string tall = PatchTrueTypeField(data, "head", 18, 70);
    tall = PatchTrueTypeField(tall, "hhea", 4, 10022);
    tall = PatchTrueTypeField(tall, "hhea", 6, 290);
    tall = PatchTrueTypeField(tall, "hhea", 10, 10022);
    WriteFile("fonts/sans.ttf", data);
    WriteFile("fonts/tall.ttf", tall);
    enum Ink
    {
        kNoInk,
        kInk,
        kEither,
    };
    // Every character of the text but the spaces has ink, or none has.
    const struct
    {
        const char* what;
        const char* file;
        uint32_t size;
        const char* text;
        Ink ink;
    } cases[] = {
        {"capitals that need more than one doubling of a new atlas", "fonts/sans.ttf", 450, "WA", kInk},
        {"a title whose capitals are larger than an eighth of the atlas", "fonts/sans.ttf", 800,
         "The Kingdom of Wyrms", kInk},
        {"a size whose lines pass the largest glyph, small glyphs included", "fonts/sans.ttf", 3600, "W.il",
         kNoInk},
        {"a size whose capitals pass the largest atlas", "fonts/sans.ttf", 6000, "WA", kNoInk},
        {"a size no glyph of which fits an atlas", "fonts/sans.ttf", 60000, "WA", kNoInk},
        {"a face whose metrics ask for a huge cell", "fonts/tall.ttf", 40, "WA", kEither},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        GraphicsFont2* font = Load(c.file);
        ASSERT_EQ(font->GetInitResult(), Resource::kInitOk);
        GraphicsFont2::Style* style = font->GetStyle(c.size, kFontStyleNone);
        ASSERT_NE(style, nullptr);
        for (const char* at = c.text; *at != '\0'; ++at)
        {
            SCOPED_TRACE(::testing::Message() << "'" << *at << "'");
            const GraphicsFont2::FNTMetric* metric = font->GetMetric(style, uint16_t(*at));
            ASSERT_NE(metric, nullptr);
            EXPECT_GT(metric->GetAdvance(), 0);
            if (c.ink != kEither && *at != ' ')
            {
                EXPECT_EQ(metric->width > 0, c.ink == kInk);
                EXPECT_EQ(metric->height > 0, c.ink == kInk);
            }
        }
        uint32_t width = 0;
        uint32_t height = 0;
        font->MeasureText(std::string(c.text), c.size, kFontStyleNone, width, height, kFontLayoutDefault);
        EXPECT_GT(width, 0u);
        EXPECT_GT(height, 0u);
        graphics->UnloadFont(font);
    }
}

TEST_F(FontTest, AGlyphMostlyOutsideItsCellKeepsItsAdvanceUndrawn)
{
    const std::string data = ReadTestFont();
    ASSERT_FALSE(data.empty()) << kTestFontPath;
    // 70 units to the em scale the outlines up some 29 times while the face's own ascender (70),
    // descender (-20) and widest advance (500) keep the cell at about 1,430 x 257 pixels at size
    // 200: a capital L is some 4,270 pixels tall, and only its foot lies in the cell.
    std::string small = PatchTrueTypeField(data, "head", 18, 70);
    small = PatchTrueTypeField(small, "hhea", 4, 70);
    small = PatchTrueTypeField(small, "hhea", 6, uint16_t(-20));
    small = PatchTrueTypeField(small, "hhea", 10, 500);
    WriteFile("fonts/small.ttf", small);
    GraphicsFont2* font = Load("fonts/small.ttf");
    ASSERT_EQ(font->GetInitResult(), Resource::kInitOk);
    GraphicsFont2::Style* style = font->GetStyle(200, kFontStyleNone);
    ASSERT_NE(style, nullptr);
    ASSERT_LT(style->lineHeight, GraphicsFont2::kMaxGlyphSide);

    // The advance the face itself gives the glyph.
    GlyphFaceData* face = RegisterFontData(small.data(), small.size(), nullptr);
    ASSERT_NE(face, nullptr);
    GlyphFontRequest request;
    request.height = 200;
    GlyphFont* glyphs = CreateGlyphFont(face, request);
    ASSERT_NE(glyphs, nullptr);
    GlyphBox box;
    ASSERT_TRUE(GetGlyphBox(glyphs, 'L', box));
    EXPECT_GT(box.bottom - box.top, int(GraphicsFont2::kMaxGlyphSide));
    const int advance = GetGlyphExtent(glyphs, 'L');
    DestroyGlyphFont(glyphs);
    ReleaseFontData(face);

    const GraphicsFont2::FNTMetric* metric = font->GetMetric(style, 'L');
    ASSERT_NE(metric, nullptr);
    EXPECT_EQ(metric->width, 0);
    EXPECT_EQ(metric->height, 0);
    EXPECT_EQ(metric->GetAdvance(), advance);
    EXPECT_GT(advance, 300);
    graphics->UnloadFont(font);
}

TEST_F(FontTest, AtlasPixelsAreTheRasterisersCoverageInEveryChannel)
{
    const std::string data = ReadTestFont();
    ASSERT_FALSE(data.empty()) << kTestFontPath;
    WriteFile("fonts/sans.ttf", data);
    GraphicsFont2* font = Load("fonts/sans.ttf");
    ASSERT_EQ(font->GetInitResult(), Resource::kInitOk);
    GlyphFaceData* face = RegisterFontData(data.data(), data.size(), nullptr);
    ASSERT_NE(face, nullptr);
    // Plain, and underlined: the line is drawn by the rasteriser's own fill, not the outline.
    const struct
    {
        uint32_t flags;
        bool underline;
    } styles[] = {{kFontStyleNone, false}, {4u, true}};
    for (const auto& s : styles)
    {
        GraphicsFont2::Style* style = font->GetStyle(24, s.flags);
        ASSERT_NE(style, nullptr);
        GlyphFontRequest request;
        request.faceName = font->GetFaceName();
        request.height = 24;
        request.underline = s.underline;
        GlyphFont* glyphs = CreateGlyphFont(face, request);
        ASSERT_NE(glyphs, nullptr);
        const GlyphTextMetrics metrics = GetGlyphTextMetrics(glyphs);
        for (const uint16_t c : {uint16_t('g'), uint16_t('W'), uint16_t('&')})
        {
            SCOPED_TRACE(::testing::Message() << "flags " << s.flags << " '" << char(c) << "'");
            const GraphicsFont2::FNTMetric* metric = font->GetMetric(style, c);
            ASSERT_NE(metric, nullptr);
            ASSERT_GT(metric->width, 0);
            // The rasteriser's own drawing, white on black, with room on every side.
            const int penX = 32;
            const int width = metrics.maxCharWidth + 64;
            const int height = metrics.height;
            std::vector<uint32_t> drawn(size_t(width) * size_t(height), 0u);
            ASSERT_TRUE(DrawGlyph(glyphs, c, penX, 0, drawn.data(), width, height));

            RenderTexture* texture = font->GetTexture();
            ASSERT_NE(texture, nullptr);
            const float side = float(font->GetAtlasSize());
            const int atlasX = int(metric->leftU * side + 0.5f);
            const int atlasY = int(metric->topV * side + 0.5f);
            unsigned pitch = 0;
            const auto* atlas = static_cast<const uint8_t*>(texture->Lock(&pitch, 0));
            ASSERT_NE(atlas, nullptr);
            int differing = 0;
            int inked = 0;
            for (int row = 0; row < metric->height; ++row)
            {
                for (int column = 0; column < metric->width; ++column)
                {
                    const uint32_t expected = drawn[size_t(metric->topOffset + row) * size_t(width) +
                                                    size_t(penX + metric->leftOffset + column)] &
                                              0xFFu;
                    const uint8_t* texel = atlas + size_t(atlasY + row) * pitch + size_t(atlasX + column) * 4;
                    inked += expected != 0 ? 1 : 0;
                    for (int channel = 0; channel < 4; ++channel)
                    {
                        differing += texel[channel] != expected ? 1 : 0;
                    }
                }
            }
            texture->Unlock();
            EXPECT_EQ(differing, 0);
            EXPECT_GT(inked, metric->width);
            // And the glyph's rectangle holds all of the ink.
            EXPECT_EQ(inked,
                      std::count_if(drawn.begin(), drawn.end(), [](uint32_t p) { return (p & 0xFFu) != 0; }));
        }
        DestroyGlyphFont(glyphs);
    }
    ReleaseFontData(face);
    graphics->UnloadFont(font);
}

TEST_F(FontTest, AFaceBakedIntoAnFntxFontMeasuresAsTheFaceItself)
{
    const std::string data = ReadTestFont();
    ASSERT_FALSE(data.empty()) << kTestFontPath;
    const std::u16string characters = u" ?AVWgjy.";
    FntxFont baked;
    ASSERT_TRUE(BakeFntx(data, {16, 24}, characters, 128, baked));
    WriteFile("fonts/baked.fnt", BuildFntx(baked));
    WriteFile("fonts/sans.ttf", data);
    GraphicsFont2* fntx = Load("fonts/baked.fnt");
    GraphicsFont2* trueType = Load("fonts/sans.ttf");
    ASSERT_EQ(fntx->GetInitResult(), Resource::kInitOk);
    ASSERT_EQ(trueType->GetInitResult(), Resource::kInitOk);
    for (uint32_t size : {16u, 24u})
    {
        GraphicsFont2::Style* bakedStyle = fntx->GetStyle(size, kFontStyleNone);
        GraphicsFont2::Style* faceStyle = trueType->GetStyle(size, kFontStyleNone);
        ASSERT_NE(bakedStyle, nullptr);
        ASSERT_NE(faceStyle, nullptr);
        EXPECT_EQ(bakedStyle->size, size);
        EXPECT_EQ(bakedStyle->lineHeight, faceStyle->lineHeight);
        EXPECT_EQ(bakedStyle->ascent, faceStyle->ascent);
        EXPECT_EQ(fntx->GetKerningAmount(bakedStyle, 'A', 'V'),
                  trueType->GetKerningAmount(faceStyle, 'A', 'V'));
        for (char16_t c : characters)
        {
            SCOPED_TRACE(::testing::Message() << "size " << size << " '" << char(c) << "'");
            const GraphicsFont2::FNTMetric* a = fntx->GetMetric(bakedStyle, uint16_t(c));
            const GraphicsFont2::FNTMetric* b = trueType->GetMetric(faceStyle, uint16_t(c));
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(a->width, b->width);
            EXPECT_EQ(a->height, b->height);
            EXPECT_EQ(a->topOffset, b->topOffset);
            EXPECT_EQ(a->leftOffset, b->leftOffset);
            EXPECT_EQ(a->rightOffset, b->rightOffset);
            // Ink lies inside the texture, apart from the other glyphs'.
            EXPECT_LE(a->rightU, 1.0f);
            EXPECT_LE(a->bottomV, 1.0f);
        }
    }
    // Glyphs that do not fit the texture leave the font as it was.
    FntxFont untouched;
    EXPECT_FALSE(BakeFntx(data, {64}, characters, 32, untouched));
    EXPECT_TRUE(untouched.styles.empty());
    EXPECT_FALSE(BakeFntx("not a font", {16}, characters, 128, untouched));
    graphics->UnloadFont(fntx);
    graphics->UnloadFont(trueType);
}

// A title either draws every letter or none, whatever the atlas held before it, and the body text
// drawn beside it in the same frame keeps drawing, its later characters too.
TEST_F(FontTest, EveryGlyphOfATitleHasInkOrNoneHas)
{
    GraphicsFont2* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    const struct
    {
        const char* body;
        uint32_t size;
        const char* text;
        Ink ink;
    } frames[] = {
        // Glyph boxes together past the largest atlas.
        {"Gold 250", 1000, kAlphabet, Ink::kNone},
        // Titles the atlas holds, after others it held or refused.
        {"Map of the Oasis", 1500, "Kingdom", Ink::kAll},
        {"Journal: day 7", 2000, "Wy", Ink::kAll},
        // A size that drew some letters takes back their ink once it asks for more than the atlas
        // holds.
        {"Quest log", 2000, kTitle, Ink::kNone},
    };
    for (const auto& frame : frames)
    {
        NextFrame();
        ExpectInk(*font, kBodySize, frame.body, Ink::kAll);
        ExpectInk(*font, frame.size, frame.text, frame.ink);
        ExpectInk(*font, kBodySize, std::string(frame.body) + " (12 new, 3 done) [X]", Ink::kAll);
    }
    graphics->UnloadFont(font);
}

// A title zooming by a pixel a frame draws every letter at each size, the room the last sizes took
// given back to the next; what it leaves in the atlas around each glyph is clear.
TEST_F(FontTest, SizesDrawnOneAfterAnotherEachDrawEveryLetter)
{
    GraphicsFont2* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    for (const uint32_t size : {800u, 801u, 802u})
    {
        NextFrame();
        ExpectInk(*font, size, kCapitals, Ink::kAll);
        ExpectInk(*font, kBodySize, "Press any key " + std::to_string(size), Ink::kAll);
    }
    // The one-pixel ring a filtered glyph's edge samples.
    GraphicsFont2::Style* style = font->GetStyle(802, kFontStyleNone);
    ASSERT_NE(style, nullptr);
    RenderTexture* texture = font->GetTexture();
    ASSERT_NE(texture, nullptr);
    const int side = int(font->GetAtlasSize());
    unsigned pitch = 0;
    const auto* atlas = static_cast<const uint8_t*>(texture->Lock(&pitch, 0));
    ASSERT_NE(atlas, nullptr);
    size_t inkedRing = 0;
    for (const char* c = kCapitals; *c != '\0'; ++c)
    {
        const GraphicsFont2::FNTMetric* metric = font->GetMetric(style, uint16_t(*c));
        const int left = int(metric->leftU * float(side) + 0.5f) - 1;
        const int top = int(metric->topV * float(side) + 0.5f) - 1;
        const int right = left + metric->width + 1;
        const int bottom = top + metric->height + 1;
        const auto ring = [&](int x, int y)
        {
            if (x < 0 || y < 0 || x >= side || y >= side)
            {
                return;
            }
            const uint8_t* texel = atlas + size_t(y) * pitch + size_t(x) * 4;
            inkedRing += (texel[0] | texel[1] | texel[2] | texel[3]) != 0 ? 1 : 0;
        };
        for (int x = left; x <= right; ++x)
        {
            ring(x, top);
            ring(x, bottom);
        }
        for (int y = top + 1; y < bottom; ++y)
        {
            ring(left, y);
            ring(right, y);
        }
    }
    texture->Unlock();
    EXPECT_EQ(inkedRing, 0u);
    graphics->UnloadFont(font);
}

// A banner zooming a pixel a frame at sizes the atlas holds alone draws every letter in every
// frame, beside body text: the room the last size gave back holds the next whatever order the
// banner's letters come in.
TEST_F(FontTest, AZoomAtSizesTheAtlasHoldsAloneDrawsEveryFrame)
{
    GraphicsFont2* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    // The descender's box, the tallest, comes last in the banner's characters.
    for (uint32_t size = 1492; size <= 1499; ++size)
    {
        NextFrame();
        ExpectInk(*font, size, "Wyrms", Ink::kAll);
        ExpectInk(*font, kBodySize, "Press any key to continue", Ink::kAll);
    }
    graphics->UnloadFont(font);
}

// A size 65,536 above another is a style of its own, whichever is asked for first: the large one
// draws nothing and the small one every letter.
TEST_F(FontTest, SizesPastSixteenBitsAreStylesOfTheirOwn)
{
    GraphicsFont2* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    for (const bool smallFirst : {true, false})
    {
        SCOPED_TRACE(smallFirst ? "small first" : "large first");
        NextFrame();
        const uint32_t small = kBodySize + (smallFirst ? 0 : 1);
        const uint32_t large = small + 65536;
        GraphicsFont2::Style* first = font->GetStyle(smallFirst ? small : large, kFontStyleNone);
        GraphicsFont2::Style* second = font->GetStyle(smallFirst ? large : small, kFontStyleNone);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
        EXPECT_EQ(font->GetStyle(small, kFontStyleNone)->size, small);
        EXPECT_EQ(font->GetStyle(large, kFontStyleNone)->size, large);
        ExpectInk(*font, small, kCapitals, Ink::kAll);
        ExpectInk(*font, large, kCapitals, Ink::kNone);
    }
    graphics->UnloadFont(font);
}

// A banner drawn at a new size every frame: sizes unused for a while give back what they hold,
// and the refusals of sizes past the atlas write lines within a limit.
TEST_F(FontTest, AZoomHoldsBoundedStylesAndLogsRefusalsWithinALimit)
{
    GraphicsFont2* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    const auto started = std::chrono::steady_clock::now();
    const struct
    {
        const char* what;
        uint32_t first;
        const char* text;
        Ink ink;
    } zooms[] = {
        {"a banner growing", 8, "Wyrms", Ink::kAll},
        {"a banner past what the atlas holds", 1500, kAlphabet, Ink::kNone},
    };
    constexpr uint32_t kSizes = 48;
    for (const auto& zoom : zooms)
    {
        SCOPED_TRACE(zoom.what);
        for (uint32_t size = zoom.first; size < zoom.first + kSizes; ++size)
        {
            NextFrame();
            ExpectInk(*font, size, zoom.text, zoom.ink);
        }
    }
    // Each kind of line gets a burst a minute, then one a minute for what it held back.
    const auto minutes =
        std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - started);
    const size_t refusals = LogLines("Font fonts/sans.ttf:");
    EXPECT_GE(refusals, 1u);
    EXPECT_LE(refusals, 2 * RateLimitedLog::kBurst * (1 + size_t(minutes.count())));

    // Sizes unused for a while give back their rasteriser fonts and glyphs, the one asked for
    // holding its own.
    NextFrame(GraphicsFont2::kStyleIdleFrames + 1);
    ExpectInk(*font, kBodySize, "Continue", Ink::kAll);
    EXPECT_EQ(OpenStyles(*font), 1u);
    for (const GraphicsFont2::Style* style : font->GetStyles())
    {
        EXPECT_EQ(style->glyphs.empty(), style->size != kBodySize) << style->size;
    }
    graphics->UnloadFont(font);
}

// Glyphs drawn anew into the atlas. Each glyph checked is stamped with a mark no drawing makes
// (its channels differ, where a glyph's pixels repeat one coverage byte in every channel), so a
// glyph found without its mark was rasterised again since its last check.
class AtlasStamps
{
public:
    // The glyphs of the text at the size, each counted once, that lost their mark; all are marked.
    size_t Check(GraphicsFont2& font, uint32_t size, const std::string& text)
    {
        GraphicsFont2::Style* style = font.GetStyle(size, kFontStyleNone);
        RenderTexture* texture = font.GetTexture();
        unsigned pitch = 0;
        auto* atlas = texture != nullptr ? static_cast<uint8_t*>(texture->Lock(&pitch, 0)) : nullptr;
        EXPECT_NE(style, nullptr);
        EXPECT_NE(atlas, nullptr);
        if (style == nullptr || atlas == nullptr)
        {
            return 0;
        }
        const float side = float(font.GetAtlasSize());
        size_t redrawn = 0;
        for (const char c : text)
        {
            const GraphicsFont2::FNTMetric* metric = font.GetMetric(style, uint16_t(c));
            if (metric == nullptr || metric->width == 0)
            {
                continue;
            }
            uint8_t* texel =
                atlas + size_t(metric->topV * side + 0.5f) * pitch + size_t(metric->leftU * side + 0.5f) * 4;
            redrawn += std::memcmp(texel, kMark, sizeof(kMark)) != 0 ? 1 : 0;
            std::memcpy(texel, kMark, sizeof(kMark));
        }
        texture->Unlock();
        return redrawn;
    }

private:
    static constexpr uint8_t kMark[4] = {0x11, 0x22, 0x33, 0x44};
};

// While it lives, the headless device makes textures within the memory that holds, beside what it
// holds already, the first atlas and one of twice its side made beside it: a font loaded before
// it is made keeps an atlas of 512 pixels.
class AtlasOf512
{
public:
    explicit AtlasOf512(RenderDevice& device)
        : mConfigure(reinterpret_cast<ConfigureHeadlessDeviceFunction>(
              GetModuleEntry(LoadFolderModule("headless"), kConfigureHeadlessDeviceEntry)))
    {
        EXPECT_NE(mConfigure, nullptr);
        if (mConfigure != nullptr)
        {
            HeadlessDeviceConfig config;
            config.videoMemorySize = device.GetTextureMemoryUsage() + 1280u * 1024u;
            mConfigure(&config);
        }
    }
    ~AtlasOf512()
    {
        if (mConfigure != nullptr)
        {
            mConfigure(nullptr);
        }
    }
    AtlasOf512(const AtlasOf512&) = delete;
    AtlasOf512& operator=(const AtlasOf512&) = delete;

private:
    ConfigureHeadlessDeviceFunction mConfigure;
};

// One string of an animation's frame, and the frames of an animation.
struct Draw
{
    uint32_t size;
    std::string text;
};
using Frames = std::function<std::vector<Draw>(uint32_t frame)>;

// Ten damage numbers growing through `sizes` sizes from `first`, each a tenth of the way behind the
// last, beside body text and a title.
Frames Popups(uint32_t first, uint32_t sizes, bool title = true)
{
    return [first, sizes, title](uint32_t frame)
    {
        std::vector<Draw> draws{{kBodySize, "Press any key"}};
        if (title)
        {
            draws.push_back({150, kTitle});
        }
        for (uint32_t popup = 0; popup < 10; ++popup)
        {
            draws.push_back(
                {first + (frame + popup * (sizes / 10)) % sizes, std::to_string(120 + popup * 37)});
        }
        return draws;
    };
}

// What the second of two rounds of an animation drew again: glyphs rasterised anew, and the sizes
// they were of.
struct Redrawn
{
    size_t glyphs = 0;
    std::set<uint32_t> sizes;
};

// Draws two rounds of the animation's frames, each frame's text after `updates` engine updates and
// before its render, expecting every letter's ink in every frame.
Redrawn DrawTwoRounds(FontTest& test, GraphicsFont2& font, uint32_t frames, const Frames& draws,
                      uint32_t updates)
{
    AtlasStamps stamps;
    Redrawn redrawn;
    for (const int round : {0, 1})
    {
        for (uint32_t frame = 0; frame < frames; ++frame)
        {
            const std::vector<Draw> frameDraws = draws(frame);
            for (const Draw& draw : frameDraws)
            {
                ExpectInk(font, draw.size, draw.text, Ink::kAll);
            }
            for (const Draw& draw : frameDraws)
            {
                // The first round marks what it draws; the second counts what lost its mark.
                const size_t drawnAgain = stamps.Check(font, draw.size, draw.text);
                if (round == 1 && drawnAgain > 0)
                {
                    redrawn.glyphs += drawnAgain;
                    redrawn.sizes.insert(draw.size);
                }
            }
            test.EndFrame(updates);
        }
    }
    return redrawn;
}

// Text animating through many sizes: once a round of the animation has drawn each size, the next
// round draws every glyph from the atlas, none rasterised again, and every letter keeps its ink
// in every frame.
TEST_F(FontTest, TextCyclingThroughManySizesIsNotRasterisedAgain)
{
    GraphicsFont2* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    const struct
    {
        const char* what;
        uint32_t frames;
        Frames draws;
    } animations[] = {
        {"ten damage numbers growing through 100 sizes beside a title and body text", 100, Popups(20, 100)},
        {"a popup drawn before 40 other sizes", 30,
         [](uint32_t frame)
         {
             std::vector<Draw> draws{{130 + frame, "Critical!"}};
             for (uint32_t label = 0; label < 40; ++label)
             {
                 draws.push_back({10 + label * 2, "Gold " + std::to_string(label)});
             }
             return draws;
         }},
    };
    for (const auto& animation : animations)
    {
        SCOPED_TRACE(animation.what);
        const Redrawn redrawn = DrawTwoRounds(*this, *font, animation.frames, animation.draws, 1);
        EXPECT_EQ(redrawn.glyphs, 0u)
            << double(redrawn.glyphs) / animation.frames << " glyphs rasterised a frame";
    }
    graphics->UnloadFont(font);
}

// Text cycling through more sizes than the atlas or the styles' bytes hold at once draws on its
// second round most glyphs from the atlas: what gives way is what the cycle draws last, not the
// size it draws next. Text drawn every render stays whole however many updates run between renders,
// none between them included (a loading screen), and what it no longer draws gives way to it.
TEST_F(FontTest, TextCyclingPastWhatTheFontHoldsIsMostlyDrawnFromTheAtlas)
{
    const struct
    {
        const char* what;
        uint32_t frames;
        Frames draws;
        uint32_t updates;
        // At most this many glyphs rasterised again in each frame of the second round, and sizes
        // drawn again.
        double glyphsPerFrame;
        size_t sizes;
        // On a device whose memory holds an atlas of 512 pixels.
        bool smallAtlas = false;
    } animations[] = {
        {"200 labels, each at its own size, drawn every render at two updates a render", 3,
         [](uint32_t)
         {
             std::vector<Draw> draws;
             for (uint32_t label = 0; label < 200; ++label)
             {
                 draws.push_back({10 + label, "Gold " + std::to_string(label)});
             }
             return draws;
         },
         2, 0, 0},
        {"five eights growing through 200 sizes, past the styles' bytes", 200,
         [](uint32_t frame)
         {
             std::vector<Draw> draws{{kBodySize, "Press any key"}};
             for (uint32_t popup = 0; popup < 5; ++popup)
             {
                 draws.push_back({20 + (frame + popup * 40) % 200, "8"});
             }
             return draws;
         },
         1, 2, 60},
        {"damage numbers through 30 sizes, past an atlas of 512 pixels", 30, Popups(30, 30, false), 1, 6, 24,
         true},
        {"a loading screen: the same with no update between renders", 30, Popups(30, 30, false), 0, 6, 24,
         true},
    };
    int fonts = 0;
    for (const auto& animation : animations)
    {
        SCOPED_TRACE(animation.what);
        // A font of its own: what one animation left does not decide the next.
        GraphicsFont2* font = LoadTestFont("fonts/sans" + std::to_string(++fonts) + ".ttf");
        ASSERT_NE(font, nullptr);
        std::optional<AtlasOf512> small;
        if (animation.smallAtlas)
        {
            small.emplace(*graphics->GetRenderDevice());
        }
        const Redrawn redrawn =
            DrawTwoRounds(*this, *font, animation.frames, animation.draws, animation.updates);
        const double perFrame = double(redrawn.glyphs) / animation.frames;
        EXPECT_LE(perFrame, animation.glyphsPerFrame) << "glyphs rasterised again a frame";
        EXPECT_LE(redrawn.sizes.size(), animation.sizes) << "sizes rasterised again";
        graphics->UnloadFont(font);
    }
}

// A banner zooming through more sizes than the font's styles may hold: what the font keeps stops
// growing but for the small record of each size, and a style a caller kept from the start stays
// valid through the zoom and long idling, drawing every letter when asked again.
TEST_F(FontTest, AZoomKeepsItsMemoryBoundedAndEveryStyleValid)
{
    GraphicsFont2* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    constexpr uint32_t kKeptSize = 30;
    NextFrame();
    GraphicsFont2::Style* kept = font->GetStyle(kKeptSize, kFontStyleNone);
    ASSERT_NE(kept, nullptr);
    ExpectInk(*font, kKeptSize, kCapitals, Ink::kAll);
    // Each size keeps some 50 KB while it holds its rasteriser font and kerning pairs: the last 100
    // sizes, past what the styles may hold, would keep 5 MB. Small glyphs keep the font's own
    // buffers, sized to the largest glyph drawn, from growing meanwhile.
    constexpr uint32_t kFirst = kKeptSize + 1;
    constexpr uint32_t kMeasured = 100;
    constexpr uint32_t kSizes = uint32_t(GraphicsFont2::kHeldStyleBytes / (32u << 10)) + kMeasured;
    // The memory the process took, the atlas's pixels aside: large blocks come and go outside the
    // heap's own count as the atlas grows.
    const auto taken = [font]
    {
        const struct mallinfo2 info = mallinfo2();
        const size_t atlas = font->GetTexture() != nullptr ? font->GetTexture()->GetSystemMemoryUsage() : 0;
        return info.uordblks + info.hblkhd - std::min(atlas, info.uordblks + info.hblkhd);
    };
    size_t takenBefore = 0;
    for (uint32_t size = kFirst; size < kFirst + kSizes; ++size)
    {
        if (size == kFirst + kSizes - kMeasured)
        {
            takenBefore = taken();
        }
        NextFrame();
        ExpectInk(*font, size, "-.", Ink::kAll);
    }
    const size_t takenAfter = taken();
    EXPECT_LT(takenAfter - std::min(takenBefore, takenAfter), size_t(1) << 20);

    NextFrame(GraphicsFont2::kStyleIdleFrames + 1);
    // Its glyph asked for before the style in the frame.
    const GraphicsFont2::FNTMetric* metric = font->GetMetric(kept, 'W');
    ASSERT_NE(metric, nullptr);
    EXPECT_GT(metric->width, 0);
    EXPECT_EQ(kept->size, kKeptSize);
    EXPECT_EQ(font->GetStyle(kKeptSize, kFontStyleNone), kept);
    ExpectInk(*font, kKeptSize, kCapitals, Ink::kAll);
    graphics->UnloadFont(font);
}

// A style a game kept stays valid when Engine::EvictOldResources unloads its font, TrueType or
// FNTX: asked for a glyph it loads the font again and draws it, and the font hands out the same
// style for its size, as before the eviction.
TEST_F(FontTest, AStyleKeptThroughAnEvictionStaysValidAndDrawsAgain)
{
    WriteFile("fonts/sample.fnt", BuildFntx(MakeSampleFntx({10, 14, 20})));
    struct
    {
        const char* what;
        std::function<GraphicsFont2*()> load;
        uint32_t size;
        GraphicsFont2* font = nullptr;
    } fonts[] = {
        {"TrueType", [this] { return LoadTestFont(); }, 30},
        {"FNTX", [this] { return Load("fonts/sample.fnt"); }, 14},
    };
    for (auto& kind : fonts)
    {
        SCOPED_TRACE(kind.what);
        kind.font = kind.load();
        ASSERT_NE(kind.font, nullptr);
        ASSERT_EQ(kind.font->GetInitResult(), Resource::kInitOk);
        NextFrame();
        GraphicsFont2::Style* kept = kind.font->GetStyle(kind.size, kFontStyleNone);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(kind.font->GetMetric(kept, 'W'), nullptr);
        const uint16_t width = kind.font->GetMetric(kept, 'W')->width;
        EXPECT_GT(width, 0);

        // Left untouched past the engine's eviction age, the font is unloaded by the slices of
        // its manager the engine's calls visit.
        engine->SetFrameCount(engine->GetFrameCount() + 801);
        for (int slice = 0; slice < 5; ++slice)
        {
            engine->EvictOldResources();
        }
        ASSERT_EQ(kind.font->GetLoadedState(), Resource::kNotLoaded);

        const GraphicsFont2::FNTMetric* metric = kind.font->GetMetric(kept, 'W');
        ASSERT_NE(metric, nullptr);
        EXPECT_EQ(metric->width, width);
        EXPECT_EQ(kept->size, kind.size);
        EXPECT_EQ(kind.font->GetStyle(kind.size, kFontStyleNone), kept);
        EXPECT_EQ(kind.font->GetLoadedState(), Resource::kLoaded);
        if (kind.font->IsTrueType())
        {
            ExpectInk(*kind.font, kind.size, kCapitals, Ink::kAll);
        }
        graphics->UnloadFont(kind.font);
    }
}

// On a device whose memory holds an atlas of 512 pixels: when two styles drawn in a frame do not
// fit together, the one with the taller lines gives way whichever asked last, and draws again once
// the other has gone unused; body text drawn between them keeps drawing.
TEST_F(FontTest, TheTallerOfTwoStylesThatDoNotFitTogetherGivesWay)
{
    GraphicsFont2* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    const AtlasOf512 small(*graphics->GetRenderDevice());
    // Each alone takes more than half the atlas.
    constexpr uint32_t kTall = 170;
    constexpr uint32_t kShort = 110;
    enum Step
    {
        kDraw,
        // Only its glyphs are asked for, as a draw later in the frame would.
        kLook,
    };
    const struct
    {
        const char* what;
        std::vector<std::tuple<uint32_t, Step, Ink>> steps;
    } frames[] = {
        {"the shorter asks beside the taller",
         {{kTall, kDraw, Ink::kAll}, {kShort, kDraw, Ink::kAll}, {kTall, kLook, Ink::kNone}}},
        {"the shorter was drawn the frame before", {{kTall, kDraw, Ink::kNone}}},
        {"the shorter has gone unused", {{kTall, kDraw, Ink::kAll}}},
        {"the taller asks beside the shorter",
         {{kShort, kDraw, Ink::kAll}, {kTall, kDraw, Ink::kNone}, {kShort, kLook, Ink::kAll}}},
    };
    for (const auto& frame : frames)
    {
        SCOPED_TRACE(frame.what);
        NextFrame();
        for (const auto& [size, step, ink] : frame.steps)
        {
            const std::string text = size == kTall ? kTitle : kCapitals;
            if (step == kDraw)
            {
                ExpectInk(*font, size, text, ink);
                ExpectInk(*font, kBodySize, std::string("Body: ") + frame.what, Ink::kAll);
                continue;
            }
            GraphicsFont2::Style* style = font->GetStyle(size, kFontStyleNone);
            ASSERT_NE(style, nullptr);
            for (const char c : text)
            {
                SCOPED_TRACE(::testing::Message() << "'" << c << "'");
                EXPECT_EQ(font->GetMetric(style, uint16_t(c))->width > 0, c != ' ' && ink == Ink::kAll);
            }
        }
    }
    graphics->UnloadFont(font);
}

// Whether two rectangles share a pixel.
bool Overlap(uint64_t ax, uint64_t ay, uint64_t aw, uint64_t ah, uint64_t bx, uint64_t by, uint64_t bw,
             uint64_t bh)
{
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

// Glyphs placed, given back and room claimed in any order: no free rectangle overlaps another or
// a glyph's cell, none leaves the atlas, and every glyph placed lies where no other does.
TEST(AtlasPacker, RoomGivenBackAndClaimedNeverOverlapsAGlyph)
{
    static constexpr uint32_t kSide = 512;
    GraphicsFont2::AtlasPacker packer;
    packer.Grow(kSide);
    std::vector<std::unique_ptr<GraphicsFont2::FNTMetric>> metrics;
    uint32_t seed = 7;
    const auto next = [&seed](uint32_t below)
    {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) % below;
    };
    const auto check = [&packer](int step)
    {
        SCOPED_TRACE(step);
        const auto& cells = packer.GetCells();
        const auto& free = packer.GetFreeRects();
        for (size_t a = 0; a < free.size(); ++a)
        {
            ASSERT_LE(uint64_t(free[a].x) + free[a].width, kSide);
            ASSERT_LE(uint64_t(free[a].y) + free[a].height, kSide);
            for (size_t b = a + 1; b < free.size(); ++b)
            {
                ASSERT_FALSE(Overlap(free[a].x, free[a].y, free[a].width, free[a].height, free[b].x,
                                     free[b].y, free[b].width, free[b].height));
            }
            for (const auto& cell : cells)
            {
                ASSERT_FALSE(Overlap(free[a].x, free[a].y, free[a].width, free[a].height, cell.x, cell.y,
                                     cell.width, cell.height));
            }
        }
        for (size_t a = 0; a < cells.size(); ++a)
        {
            for (size_t b = a + 1; b < cells.size(); ++b)
            {
                ASSERT_FALSE(Overlap(cells[a].x, cells[a].y, cells[a].width, cells[a].height, cells[b].x,
                                     cells[b].y, cells[b].width, cells[b].height));
            }
        }
    };
    for (int step = 0; step < 600; ++step)
    {
        const uint32_t action = next(10);
        if (action < 6)
        {
            metrics.push_back(std::make_unique<GraphicsFont2::FNTMetric>());
            uint32_t x = 0;
            uint32_t y = 0;
            packer.Place(metrics.back().get(), 2 + next(40), 2 + next(60), x, y);
        }
        else if (action < 9 && !packer.GetCells().empty())
        {
            // A few glyphs given back together, as a style's are.
            std::unordered_set<const GraphicsFont2::FNTMetric*> leaving;
            for (uint32_t count = 1 + next(4); count > 0; --count)
            {
                leaving.insert(packer.GetCells()[next(uint32_t(packer.GetCells().size()))].metric);
            }
            packer.Remove(leaving);
        }
        else
        {
            // A window where no cell lies, made one free rectangle.
            const GraphicsFont2::AtlasPacker::FreeRect window{next(kSide - 80), next(kSide - 80),
                                                              8 + next(72), 8 + next(72)};
            const auto& cells = packer.GetCells();
            if (std::none_of(cells.begin(), cells.end(),
                             [&window](const auto& cell)
                             {
                                 return Overlap(window.x, window.y, window.width, window.height, cell.x,
                                                cell.y, cell.width, cell.height);
                             }))
            {
                packer.Claim(window);
                EXPECT_TRUE(packer.HasRoom(window.width - 1, window.height - 1));
            }
        }
        // An overlap once made stays until its room is given back: every few steps finds it.
        if (step % 10 == 9)
        {
            check(step);
        }
        if (::testing::Test::HasFatalFailure())
        {
            return;
        }
    }
    EXPECT_GT(packer.GetCells().size(), 10u);
}

TEST(ParseFontNameTable, RecognisesSingleFontsCollectionsAndNonFonts)
{
    const std::string trueType("\0\1\0\0", 4);
    const std::string named = BuildTrueTypeNameHeader(trueType, "name", "Sans");
    const struct
    {
        const char* what;
        std::string data;
        int kind;
        const char* name;
    } cases[] = {
        {"truetype", named, 1, "Sans"},
        {"opentype, tag in capitals", BuildTrueTypeNameHeader("OTTO", "NAME", "Sans"), 2, "Sans"},
        {"collection", BuildTrueTypeCollection("Sans"), 3, "Sans"},
        {"name cut off", named.substr(0, named.size() - 2), 1, ""},
        {"name records cut off", named.substr(0, 12 + 16 + 6 + 12), 1, ""},
        {"no name table", BuildTrueTypeNameHeader("OTTO", "cmap", "Sans"), 2, ""},
        {"collection of no fonts", std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x00", 12), 0, ""},
        {"collection version 2", std::string("ttcf\x00\x02\x00\x00\x00\x00\x00\x01\x00\x00\x00\x10", 16), 0,
         ""},
        {"fntx", BuildFntx(MakeSampleFntx({12})), 0, ""},
        {"short", "OTT", 0, ""},
        {"directory past the end", std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x01\xFF\xFF\xFF\xF0", 16), 3,
         ""},
        {"test font", ReadTestFont(), 1, "DejaVu Sans"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string name = "stale";
        EXPECT_EQ(ParseFontNameTable(c.data.data(), c.data.size(), name), c.kind);
        EXPECT_EQ(name, c.name);
    }
}

} // namespace
