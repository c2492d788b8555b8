// Text through a TrueType font whose glyphs are cached: measuring a paragraph beside the least a
// measure can do (a loop summing advances from a hash map; FreeType's own per-character loop,
// FT_Load_Char and the advance on the same face, runs for reference), and drawing it and laying
// it out in a rectangle, which nothing raw does, against a budget per glyph.
// First-use glyphs through the font (rasterised, packed and uploaded into the atlas) beside raw
// FT_Load_Char(FT_LOAD_RENDER), and a new font's first large glyphs beside FreeType making a new face
// and rendering the same glyphs.
// Text animating through many sizes, once each size has been drawn, beside the same strings drawn
// at sizes that never change; labels each at its own size drawn every render with two updates a
// render, beside one; and a banner zooming through 5,000 sizes, for the memory it peaks at. Each
// of these frames is a game's: its updates, its text, then the render.
#include "beside.h"
#include "headlessengine.h"
#include "render/graphicsfont2.h"
#include "ui/graphicscanvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// From the fonts-dejavu-core package the install script lists.
const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kPixelHeight = 16;

const std::wstring kParagraph = L"The caravan left the oasis at dawn, its camels heavy with salt and\n"
                                L"copper; by noon the dunes had swallowed the road, and the guide\n"
                                L"steered by the sun alone. Water was rationed to a cup an hour.";

std::string ReadFont()
{
    std::ifstream file(kFontPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

size_t GlyphCount(const std::wstring& text)
{
    size_t count = 0;
    for (wchar_t c : text)
    {
        count += c != L'\n' ? 1 : 0;
    }
    return count;
}

// The test font made straight from its bytes on a started headless engine.
struct TestFont
{
    TestFont() : bytes(ReadFont()), font(nullptr, kFontPath)
    {
        ok = !bytes.empty() &&
             font.Initialize(kFontPath, bytes.data(), int(bytes.size())) == GAME::Resource::kInitOk;
    }
    ~TestFont() { font.Destroy(); }

    HeadlessEngine engine{"text_bench"};
    std::string bytes;
    GAME::GraphicsFont2 font;
    bool ok = false;
};

// Every glyph of the paragraph rendered before timing starts.
bool Cache(TestFont& test, benchmark::State& state)
{
    if (!test.ok)
    {
        state.SkipWithError("no test font");
        return false;
    }
    // Measuring renders every glyph it meets for the first time.
    uint32_t width = 0;
    uint32_t height = 0;
    test.font.MeasureText(kParagraph, kPixelHeight, GAME::kFontStyleNone, width, height,
                          GAME::kFontLayoutDefault);
    return true;
}

// Times `once` over the paragraph on cached glyphs, counting its glyphs.
template <class Once> void OnCachedGlyphs(benchmark::State& state, Once once)
{
    TestFont test;
    if (!Cache(test, state))
    {
        return;
    }
    GAME::GraphicsCanvas& canvas = *test.engine.engine.GetGraphicsEngine()->GetCanvas();
    // Once untimed: the first draw's one-off work is not what every later one costs.
    once(test.font, canvas);
    for (auto _ : state)
    {
        once(test.font, canvas);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(GlyphCount(kParagraph)));
}

const GAME::Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);

void BM_MeasureText(benchmark::State& state)
{
    Beside(state, "BM_SumAdvancesFromHashMap");
    OnCachedGlyphs(state,
                   [](GAME::GraphicsFont2& font, GAME::GraphicsCanvas&)
                   {
                       uint32_t width = 0;
                       uint32_t height = 0;
                       font.MeasureText(kParagraph, kPixelHeight, GAME::kFontStyleNone, width, height,
                                        GAME::kFontLayoutDefault);
                       benchmark::DoNotOptimize(width + height);
                   });
}
BENCHMARK(BM_MeasureText);

void BM_RenderText(benchmark::State& state)
{
    // Drawing lays out, clips and writes a textured quad per glyph; summing advances is not the
    // same work.
    Budget(state, 500e-9, "glyph");
    OnCachedGlyphs(state,
                   [](GAME::GraphicsFont2& font, GAME::GraphicsCanvas& canvas)
                   {
                       canvas.RenderText2d(10, 10, kWhite, kWhite, kParagraph, &font, kPixelHeight,
                                           GAME::kGraphicsXAlignLeft, GAME::kGraphicsYAlignTop,
                                           GAME::kFontStyleNone, GAME::kFontLayoutDefault);
                       canvas.ClearDrawnItems();
                   });
}
BENCHMARK(BM_RenderText);

// Measured and drawn centred in a rectangle, the way an interface lays a paragraph out.
void BM_LayOutParagraph(benchmark::State& state)
{
    // Laying out breaks the lines to the rectangle's width and draws every glyph as drawing
    // does; FreeType's per-character loop only advances, so the row holds a budget per glyph
    // instead: twice what drawing alone may take.
    Budget(state, 1e-6, "glyph");
    OnCachedGlyphs(state,
                   [](GAME::GraphicsFont2& font, GAME::GraphicsCanvas& canvas)
                   {
                       canvas.RenderText2d(GAME::Rect(0, 0, 800, 600), kWhite, kParagraph, &font,
                                           kPixelHeight, GAME::kGraphicsXAlignCenter,
                                           GAME::kGraphicsYAlignCenter, GAME::kFontStyleNone,
                                           GAME::kFontLayoutDefault);
                       canvas.ClearDrawnItems();
                   });
}
BENCHMARK(BM_LayOutParagraph);

void BM_SumAdvancesFromHashMap(benchmark::State& state)
{
    TestFont test;
    if (!Cache(test, state))
    {
        return;
    }
    GAME::GraphicsFont2::Style* style = test.font.GetStyle(kPixelHeight, GAME::kFontStyleNone);
    std::unordered_map<uint16_t, int> advances;
    for (wchar_t c : kParagraph)
    {
        if (const GAME::GraphicsFont2::FNTMetric* metric = test.font.GetMetric(style, uint16_t(c)))
        {
            advances[uint16_t(c)] = metric->GetAdvance();
        }
    }
    for (auto _ : state)
    {
        int width = 0;
        for (wchar_t c : kParagraph)
        {
            const auto found = advances.find(uint16_t(c));
            width += found != advances.end() ? found->second : 0;
        }
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(GlyphCount(kParagraph)));
}
BENCHMARK(BM_SumAdvancesFromHashMap);

// FreeType on the same face at the same height.
struct RawFace
{
    RawFace() : bytes(ReadFont())
    {
        ok = FT_Init_FreeType(&library) == 0 &&
             FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                FT_Long(bytes.size()), 0, &face) == 0 &&
             FT_Set_Pixel_Sizes(face, 0, kPixelHeight) == 0;
    }
    ~RawFace()
    {
        if (face != nullptr)
        {
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
    }

    std::string bytes;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool ok = false;
};

void BM_FreeTypeLoadCharAdvance(benchmark::State& state)
{
    RawFace raw;
    if (!raw.ok)
    {
        state.SkipWithError("no test font");
        return;
    }
    for (auto _ : state)
    {
        long width = 0;
        for (wchar_t c : kParagraph)
        {
            if (c != L'\n' && FT_Load_Char(raw.face, FT_ULong(c), FT_LOAD_DEFAULT) == 0)
            {
                width += raw.face->glyph->advance.x >> 6;
            }
        }
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(GlyphCount(kParagraph)));
}
BENCHMARK(BM_FreeTypeLoadCharAdvance);

// The next printable Latin character, cycling.
uint32_t NextCharacter(uint32_t& at)
{
    at = at >= 0x24F ? 0x21 : at + 1;
    return at < 0x7F || at >= 0xA1 ? at : (at = 0xA1);
}

// Each iteration a glyph the font has not made yet: the characters cycle and every cycle takes
// the next size, so the atlas grows as a game's would.
void BM_FirstUseGlyphThroughFont(benchmark::State& state)
{
    Beside(state, "BM_RawFreeTypeLoadCharRender");
    TestFont test;
    if (!test.ok)
    {
        state.SkipWithError("no test font");
        return;
    }
    uint32_t at = 0x20;
    uint32_t size = 8;
    for (auto _ : state)
    {
        const uint32_t c = NextCharacter(at);
        size += c == 0x21 ? 1 : 0;
        benchmark::DoNotOptimize(
            test.font.GetMetric(test.font.GetStyle(size, GAME::kFontStyleNone), uint16_t(c)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FirstUseGlyphThroughFont)->Iterations(4000);

void BM_RawFreeTypeLoadCharRender(benchmark::State& state)
{
    RawFace raw;
    if (!raw.ok)
    {
        state.SkipWithError("no test font");
        return;
    }
    uint32_t at = 0x20;
    for (auto _ : state)
    {
        FT_Load_Char(raw.face, NextCharacter(at), FT_LOAD_RENDER);
        benchmark::DoNotOptimize(raw.face->glyph->bitmap.buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawFreeTypeLoadCharRender);

// A new font's first use of large glyphs: the capitals at a size that fills a third of the largest
// glyph side, each rasterised and packed into an atlas that grows to hold them, then the font freed.
constexpr uint32_t kLargeSize = 240;

void BM_NewFontLargeGlyphs(benchmark::State& state)
{
    Beside(state, "BM_RawFreeTypeNewFaceLargeGlyphs");
    HeadlessEngine engine("text_bench");
    const std::string bytes = ReadFont();
    if (bytes.empty())
    {
        state.SkipWithError("no test font");
        return;
    }
    for (auto _ : state)
    {
        GAME::GraphicsFont2 font(nullptr, kFontPath);
        if (font.Initialize(kFontPath, bytes.data(), int(bytes.size())) != GAME::Resource::kInitOk)
        {
            state.SkipWithError("the test font did not load");
            return;
        }
        GAME::GraphicsFont2::Style* style = font.GetStyle(kLargeSize, GAME::kFontStyleNone);
        for (uint16_t c = 'A'; c <= 'Z'; ++c)
        {
            benchmark::DoNotOptimize(font.GetMetric(style, c));
        }
        state.counters["atlas"] = double(font.GetAtlasSize());
        font.Destroy();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 26);
}
BENCHMARK(BM_NewFontLargeGlyphs);

void BM_RawFreeTypeNewFaceLargeGlyphs(benchmark::State& state)
{
    const std::string bytes = ReadFont();
    FT_Library library = nullptr;
    if (bytes.empty() || FT_Init_FreeType(&library) != 0)
    {
        state.SkipWithError("no test font");
        return;
    }
    for (auto _ : state)
    {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()),
                               0, &face) != 0 ||
            FT_Set_Pixel_Sizes(face, 0, kLargeSize) != 0)
        {
            state.SkipWithError("the test font did not load");
            break;
        }
        for (FT_ULong c = 'A'; c <= 'Z'; ++c)
        {
            FT_Load_Char(face, c, FT_LOAD_RENDER);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    state.SetItemsProcessed(int64_t(state.iterations()) * 26);
}
BENCHMARK(BM_RawFreeTypeNewFaceLargeGlyphs);

// One string of a frame's text.
struct FrameText
{
    uint32_t size;
    std::wstring text;
};
using FrameTexts = std::function<std::vector<FrameText>(uint32_t frame)>;

// Ten damage numbers growing through `sizes` sizes, each a tenth of the way behind the last, beside
// a title and body text; `animated` false holds each number at its own size.
FrameTexts Popups(uint32_t sizes, bool animated, uint32_t first = 20)
{
    return [sizes, animated, first](uint32_t frame)
    {
        std::vector<FrameText> texts{{150, L"The Kingdom of Wyrms"},
                                     {uint32_t(kPixelHeight), L"Press any key"}};
        for (uint32_t popup = 0; popup < 10; ++popup)
        {
            texts.push_back({first + ((animated ? frame : 0) + popup * (sizes / 10)) % sizes,
                             std::to_wstring(120 + popup * 37)});
        }
        return texts;
    };
}

// A popup growing through 30 sizes drawn before 40 labels, each at a size of its own; `animated`
// false holds the popup at one size.
FrameTexts FortySizes(bool animated)
{
    return [animated](uint32_t frame)
    {
        std::vector<FrameText> texts{{130 + (animated ? frame % 30 : 0), L"Critical!"}};
        for (uint32_t label = 0; label < 40; ++label)
        {
            texts.push_back({10 + label * 2, L"Gold " + std::to_wstring(label)});
        }
        return texts;
    };
}
constexpr uint32_t kFortySizesRound = 30;

// Labels that never change, each at a size of its own: more sizes than the font's styles may hold
// while they are not in use.
constexpr uint32_t kLabels = 200;
std::vector<FrameText> Labels(uint32_t)
{
    std::vector<FrameText> texts;
    for (uint32_t label = 0; label < kLabels; ++label)
    {
        texts.push_back({10 + label, L"Gold " + std::to_wstring(label)});
    }
    return texts;
}

// Draws the frames of an animation, one an iteration, as a game's loop runs them: `updates` engine
// updates, the frame's text, then the render. A round of frames runs untimed first: every size has
// been drawn once before timing starts. The frames' median and 95th percentile are counters.
void DrawFrames(benchmark::State& state, const FrameTexts& frame, uint32_t round, int updates = 1)
{
    TestFont test;
    if (!test.ok)
    {
        state.SkipWithError("no test font");
        return;
    }
    GAME::Engine& engine = test.engine.engine;
    GAME::GraphicsCanvas& canvas = *engine.GetGraphicsEngine()->GetCanvas();
    uint32_t at = 0;
    size_t glyphs = 0;
    const auto draw = [&]
    {
        for (int update = 0; update < updates; ++update)
        {
            engine.Update(nullptr, nullptr, true, nullptr);
        }
        for (const FrameText& text : frame(at))
        {
            canvas.RenderText2d(10, 10, kWhite, kWhite, text.text, &test.font, int(text.size),
                                GAME::kGraphicsXAlignLeft, GAME::kGraphicsYAlignTop, GAME::kFontStyleNone,
                                GAME::kFontLayoutDefault);
            glyphs += text.text.size();
        }
        ++at;
        engine.Render();
        engine.PresentSurface();
    };
    for (uint32_t untimed = 0; untimed < round; ++untimed)
    {
        draw();
    }
    glyphs = 0;
    std::vector<double> frameMs;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        draw();
        frameMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["glyphs/frame"] = double(glyphs) / double(state.iterations());
    std::sort(frameMs.begin(), frameMs.end());
    if (!frameMs.empty())
    {
        state.counters["p50ms"] = frameMs[frameMs.size() / 2];
        state.counters["p95ms"] = frameMs[std::min(frameMs.size() - 1, frameMs.size() * 95 / 100)];
    }
}

void BM_TextPopupsGrowingThroughSizes(benchmark::State& state)
{
    Beside(state, "BM_TextPopupsAtFixedSizes", 2);
    DrawFrames(state, Popups(100, true), 100);
}
BENCHMARK(BM_TextPopupsGrowingThroughSizes)->Unit(benchmark::kMillisecond);

// Larger numbers, from size 80, through 160 and 200 sizes: past what the atlas holds at once.
void BM_TextPopupsGrowingThroughManySizes(benchmark::State& state)
{
    Beside(state, "BM_TextPopupsAtFixedSizes");
    const uint32_t sizes = uint32_t(state.range(0));
    DrawFrames(state, Popups(sizes, true, 80), sizes);
}
BENCHMARK(BM_TextPopupsGrowingThroughManySizes)->Arg(160)->Arg(200)->Unit(benchmark::kMillisecond);

// Numbers from size 20 through 200 sizes: more sizes than the styles' bytes hold at once.
void BM_TextPopupsPastTheStylesBytes(benchmark::State& state)
{
    Beside(state, "BM_TextPopupsAtFixedSizes");
    DrawFrames(state, Popups(200, true), 200);
}
BENCHMARK(BM_TextPopupsPastTheStylesBytes)->Unit(benchmark::kMillisecond);

void BM_TextPopupsAtFixedSizes(benchmark::State& state)
{
    DrawFrames(state, Popups(100, false), 100);
}
BENCHMARK(BM_TextPopupsAtFixedSizes)->Unit(benchmark::kMillisecond);

void BM_TextPopupBeforeFortySizes(benchmark::State& state)
{
    Beside(state, "BM_TextFixedPopupBeforeFortySizes", 2);
    DrawFrames(state, FortySizes(true), kFortySizesRound);
}
BENCHMARK(BM_TextPopupBeforeFortySizes)->Unit(benchmark::kMillisecond);

void BM_TextFixedPopupBeforeFortySizes(benchmark::State& state)
{
    DrawFrames(state, FortySizes(false), kFortySizesRound);
}
BENCHMARK(BM_TextFixedPopupBeforeFortySizes)->Unit(benchmark::kMillisecond);

// A fixed-step loop: two updates a render.
void BM_TextLabelsAtTwoUpdatesARender(benchmark::State& state)
{
    Beside(state, "BM_TextLabelsAtOneUpdateARender", 2);
    DrawFrames(state, Labels, 2, 2);
}
BENCHMARK(BM_TextLabelsAtTwoUpdatesARender)->Unit(benchmark::kMillisecond);

void BM_TextLabelsAtOneUpdateARender(benchmark::State& state)
{
    DrawFrames(state, Labels, 2, 1);
}
BENCHMARK(BM_TextLabelsAtOneUpdateARender)->Unit(benchmark::kMillisecond);

// The process's peak resident memory in MB, as the kernel counts it.
double PeakResidentMegabytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    double kilobytes = 0;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
    {
        if (std::sscanf(line, "VmHWM: %lf", &kilobytes) == 1)
        {
            break;
        }
    }
    if (status != nullptr)
    {
        std::fclose(status);
    }
    return kilobytes / 1024.0;
}

// A banner zooming a pixel a frame from size 10 through the argument's count of sizes beside body
// text, once: the peak is the process's, so this case is meant to run alone (--benchmark_filter).
// Frames whose banner lacks a letter are counted up to size 1,499: the atlas holds the banner alone
// at each. The registered zoom ends there, since every benchmark runs in CI; a zoom through 5,000
// sizes, the one whose memory matters, takes minutes: ENGINE_BENCH_ZOOM_SIZES=5000 runs it.
void BM_TextZoomThroughSizes(benchmark::State& state)
{
    Budget(state, 20e-3, "frame");
    TestFont test;
    if (!test.ok)
    {
        state.SkipWithError("no test font");
        return;
    }
    GAME::Engine& engine = test.engine.engine;
    GAME::GraphicsCanvas& canvas = *engine.GetGraphicsEngine()->GetCanvas();
    const std::wstring banner = L"Wyrms";
    constexpr uint32_t kFirst = 10;
    const uint32_t kSizes = uint32_t(state.range(0));
    constexpr uint32_t kCheckedUpTo = 1499;
    size_t blank = 0;
    for (auto _ : state)
    {
        for (uint32_t size = kFirst; size < kFirst + kSizes; ++size)
        {
            engine.Update(nullptr, nullptr, true, nullptr);
            canvas.RenderText2d(10, 10, kWhite, kWhite, banner, &test.font, int(size),
                                GAME::kGraphicsXAlignLeft, GAME::kGraphicsYAlignTop, GAME::kFontStyleNone,
                                GAME::kFontLayoutDefault);
            canvas.RenderText2d(10, 10, kWhite, kWhite, kParagraph, &test.font, kPixelHeight,
                                GAME::kGraphicsXAlignLeft, GAME::kGraphicsYAlignTop, GAME::kFontStyleNone,
                                GAME::kFontLayoutDefault);
            GAME::GraphicsFont2::Style* style = test.font.GetStyle(size, GAME::kFontStyleNone);
            bool lacking = false;
            for (const wchar_t c : banner)
            {
                const GAME::GraphicsFont2::FNTMetric* metric = test.font.GetMetric(style, uint16_t(c));
                lacking = lacking || metric == nullptr || metric->width == 0;
            }
            blank += size <= kCheckedUpTo && lacking ? 1 : 0;
            engine.Render();
            engine.PresentSurface();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSizes);
    state.counters["peakMB"] = PeakResidentMegabytes();
    state.counters["blankFrames"] = double(blank);
}
BENCHMARK(BM_TextZoomThroughSizes)
    ->Arg(std::getenv("ENGINE_BENCH_ZOOM_SIZES") != nullptr
              ? std::atoi(std::getenv("ENGINE_BENCH_ZOOM_SIZES"))
              : 1490)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
