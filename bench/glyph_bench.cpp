// First-use glyphs: what a TrueType font asks of the rasteriser for each new character (the
// character drawn into the scratch bitmap, its A, B and C widths and its extent) beside raw
// FreeType rendering the same characters with FT_Load_Char(FT_LOAD_RENDER).
#include "beside.h"
#include "platform/glyphrasteriser.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// From the fonts-dejavu-core package the install script lists.
const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kPixelHeight = 16;

// If the file can't be opened this returns an empty string, and FT_New_Memory_Face then fails on
// zero bytes, so the raw benchmark is skipped with an error.
std::string ReadFont()
{
    std::ifstream file(kFontPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The next printable Latin character, cycling.
uint32_t NextCharacter(uint32_t& at)
{
    // The reference holds the position between calls: 0x7E steps to 0x7F, which the next line
    // turns into 0xA1 and stores, passing over the control codes and the no-break space. After
    // 0x24F it wraps to 0x21, giving a cycle of 525 characters.
    at = at >= 0x24F ? 0x21 : at + 1;
    return at < 0x7F || at >= 0xA1 ? at : (at = 0xA1);
}

void BM_FirstUseGlyph(benchmark::State& state)
{
    Beside(state, "BM_RawFreeTypeRender");
    const std::string bytes = ReadFont();
    GAME::GlyphFaceData* data = GAME::RegisterFontData(bytes.data(), bytes.size(), nullptr);
    GAME::GlyphFontRequest request;
    request.height = kPixelHeight;
    GAME::GlyphFont* font = GAME::CreateGlyphFont(data, request);
    if (font == nullptr)
    {
        state.SkipWithError("no test font");
        GAME::ReleaseFontData(data);
        return;
    }
    const GAME::GlyphTextMetrics metrics = GAME::GetGlyphTextMetrics(font);
    const int width = metrics.maxCharWidth + 4;
    std::vector<uint32_t> scratch(size_t(width) * size_t(metrics.height));
    // One before the first character, so the first call returns 0x21; the raw benchmark starts the
    // same way and gets the same sequence.
    uint32_t at = 0x20;
    for (auto _ : state)
    {
        const uint32_t c = NextCharacter(at);
        // Clearing is part of the timed work; without it pixels of earlier characters would stay
        // in the shared bitmap.
        std::fill(scratch.begin(), scratch.end(), 0u);
        GAME::DrawGlyph(font, c, 2, 0, scratch.data(), width, metrics.height);
        GAME::GlyphAbcWidths abc;
        GAME::GetGlyphAbcWidths(font, c, abc);
        // Folding the extent, a width and one pixel into a single value makes the compiler keep
        // all three results.
        benchmark::DoNotOptimize(GAME::GetGlyphExtent(font, c) + abc.b + int(scratch[scratch.size() / 2]));
    }
    state.SetItemsProcessed(state.iterations());
    GAME::DestroyGlyphFont(font);
    GAME::ReleaseFontData(data);
}
BENCHMARK(BM_FirstUseGlyph);

void BM_RawFreeTypeRender(benchmark::State& state)
{
    const std::string bytes = ReadFont();
    // Null until FT_Init_FreeType succeeds, so the failure path can pass it to FT_Done_FreeType,
    // which rejects null with an error code.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // FreeType reads the font from this buffer without copying it, so bytes must outlive the face.
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0,
                           &face) != 0)
    {
        state.SkipWithError("no test font");
        FT_Done_FreeType(library);
        return;
    }
    // A width of 0 means the same as the height.
    FT_Set_Pixel_Sizes(face, 0, kPixelHeight);
    uint32_t at = 0x20;
    for (auto _ : state)
    {
        FT_Load_Char(face, NextCharacter(at), FT_LOAD_RENDER);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    state.SetItemsProcessed(state.iterations());
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_RawFreeTypeRender);

} // namespace
