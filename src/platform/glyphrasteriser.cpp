#include "platform/glyphrasteriser.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <strings.h>

namespace GAME
{

namespace
{

// Slant of a synthesised italic, as x += y * shear.
constexpr FT_Fixed kItalicShear = 0x0366A; // about 0.2126 in 16.16
// A synthesised bold thickens outlines by this fraction of the em.
constexpr int kBoldStrengthDivisor = 24;
// A rendered glyph bitmap larger than this is not left in its font's slot: a font kept for a
// while would hold the bitmap of the last glyph it drew, megabytes at the largest sizes.
constexpr size_t kKeptBitmapBytes = 4096;

// FreeType's library object is not safe to share between threads while faces come and go;
// every face creation and release goes through this lock.
std::mutex& LibraryLock()
{
    static std::mutex lock;
    return lock;
}

FT_Library Library()
{
    static FT_Library library = []
    {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

// Whole pixels of a 26.6 value held to an int: a face's own numbers are outside data.
int HeldPixels(FT_Pos pixels)
{
    return int(std::clamp<FT_Pos>(pixels, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int Pixels(FT_Pos value)
{
    return HeldPixels((value + 32) >> 6);
}

int CeilPixels(FT_Pos value)
{
    return HeldPixels((value + 63) >> 6);
}

int FloorPixels(FT_Pos value)
{
    return HeldPixels(value >> 6);
}

// How far a synthesised bold thickens outlines, in 26.6 units.
FT_Pos BoldStrength(FT_Face face)
{
    return std::max<FT_Pos>(64, face->size->metrics.y_ppem * 64 / kBoldStrengthDivisor);
}

FT_Face OpenFace(const std::vector<uint8_t>& bytes, long index)
{
    std::lock_guard<std::mutex> guard(LibraryLock());
    FT_Face face = nullptr;
    if (Library() == nullptr ||
        FT_New_Memory_Face(Library(), bytes.data(), FT_Long(bytes.size()), index, &face) != 0)
    {
        return nullptr;
    }
    return face;
}

void CloseFace(FT_Face face)
{
    std::lock_guard<std::mutex> guard(LibraryLock());
    FT_Done_Face(face);
}

} // namespace

// Two characters among the first 256 whose glyphs a face kerns at some size.
struct KernedPair
{
    uint16_t first;
    uint16_t second;
    FT_UInt left;
    FT_UInt right;
};

class GlyphFaceData
{
public:
    std::vector<uint8_t> bytes;
    int faceCount = 0;
    // Per face, the pairs with a kerning amount in font units, found once: a font of any size kerns
    // only these, and asking each of 65,536 pairs again took most of the time a new size took.
    std::mutex kernedLock;
    std::vector<std::vector<KernedPair>> kerned;
    std::vector<bool> kernedFound;
};

class GlyphFont
{
public:
    GlyphFaceData* data = nullptr;
    long faceIndex = 0;
    FT_Face face = nullptr;
    bool emboldenSynthetic = false;
    bool underline = false;
    bool strikeOut = false;
    GlyphTextMetrics metrics;
    // The widths of the character loaded last: a new glyph asks for its drawing, its widths and its
    // extent in turn, and one load serves all three.
    uint32_t measuredCharacter = UINT32_MAX;
    GlyphAbcWidths measured;
};

GlyphFaceData* RegisterFontData(const void* data, size_t size, int* fontCount)
{
    if (fontCount != nullptr)
    {
        *fontCount = 0;
    }
    if (data == nullptr || size == 0 || size > size_t(INT32_MAX))
    {
        return nullptr;
    }
    auto* registered = new GlyphFaceData;
    registered->bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    FT_Face probe = OpenFace(registered->bytes, 0);
    if (probe == nullptr)
    {
        delete registered;
        return nullptr;
    }
    registered->faceCount = int(std::max<FT_Long>(probe->num_faces, 1));
    CloseFace(probe);
    registered->kerned.resize(size_t(registered->faceCount));
    registered->kernedFound.resize(size_t(registered->faceCount), false);
    if (fontCount != nullptr)
    {
        *fontCount = registered->faceCount;
    }
    return registered;
}

void ReleaseFontData(GlyphFaceData* data)
{
    delete data;
}

GlyphFont* CreateGlyphFont(GlyphFaceData* data, const GlyphFontRequest& request)
{
    if (data == nullptr || request.height <= 0)
    {
        return nullptr;
    }
    const bool bold = request.weight >= 700;
    // The face of the family whose own weight and slant come nearest to the request.
    FT_Face chosen = nullptr;
    int chosenIndex = 0;
    int chosenScore = -1;
    for (int index = 0; index < data->faceCount; ++index)
    {
        FT_Face face = OpenFace(data->bytes, index);
        if (face == nullptr)
        {
            continue;
        }
        const bool named =
            request.faceName.empty() ||
            (face->family_name != nullptr &&
             strncasecmp(face->family_name, request.faceName.c_str(), request.faceName.size()) == 0);
        const int score = (named ? 4 : 0) + (bool(face->style_flags & FT_STYLE_FLAG_BOLD) == bold ? 2 : 0) +
                          (bool(face->style_flags & FT_STYLE_FLAG_ITALIC) == request.italic ? 1 : 0);
        if (score > chosenScore)
        {
            if (chosen != nullptr)
            {
                CloseFace(chosen);
            }
            chosen = face;
            chosenIndex = index;
            chosenScore = score;
        }
        else
        {
            CloseFace(face);
        }
    }
    if (chosen == nullptr || FT_Set_Pixel_Sizes(chosen, 0, FT_UInt(request.height)) != 0)
    {
        if (chosen != nullptr)
        {
            CloseFace(chosen);
        }
        return nullptr;
    }
    auto* font = new GlyphFont;
    font->data = data;
    font->faceIndex = chosenIndex;
    font->face = chosen;
    font->emboldenSynthetic = bold && !(chosen->style_flags & FT_STYLE_FLAG_BOLD);
    font->underline = request.underline;
    font->strikeOut = request.strikeOut;
    if (request.italic && !(chosen->style_flags & FT_STYLE_FLAG_ITALIC))
    {
        FT_Matrix shear = {0x10000, kItalicShear, 0, 0x10000};
        FT_Set_Transform(chosen, &shear, nullptr);
    }
    const FT_Size_Metrics& sized = chosen->size->metrics;
    GlyphTextMetrics& metrics = font->metrics;
    metrics.ascent = CeilPixels(sized.ascender);
    metrics.descent = CeilPixels(-sized.descender);
    metrics.height = metrics.ascent + metrics.descent;
    metrics.maxCharWidth =
        CeilPixels(sized.max_advance + (font->emboldenSynthetic ? BoldStrength(chosen) : 0));
    return font;
}

void DestroyGlyphFont(GlyphFont* font)
{
    if (font != nullptr)
    {
        CloseFace(font->face);
        delete font;
    }
}

GlyphTextMetrics GetGlyphTextMetrics(const GlyphFont* font)
{
    return font != nullptr ? font->metrics : GlyphTextMetrics{};
}

namespace
{

// The face's pairs among the first 256 characters with a kerning amount in font units: a pair
// without one kerns by 0 at every size.
const std::vector<KernedPair>& KernedPairs(GlyphFont* font)
{
    GlyphFaceData& data = *font->data;
    const size_t index = size_t(font->faceIndex);
    std::lock_guard<std::mutex> guard(data.kernedLock);
    if (!data.kernedFound[index])
    {
        std::vector<std::pair<uint16_t, FT_UInt>> characters;
        FT_UInt glyph = 0;
        for (FT_ULong code = FT_Get_First_Char(font->face, &glyph); glyph != 0 && code < 0x100;
             code = FT_Get_Next_Char(font->face, code, &glyph))
        {
            characters.emplace_back(uint16_t(code), glyph);
        }
        for (const auto& [first, left] : characters)
        {
            for (const auto& [second, right] : characters)
            {
                FT_Vector delta{};
                if (FT_Get_Kerning(font->face, left, right, FT_KERNING_UNSCALED, &delta) == 0 && delta.x != 0)
                {
                    data.kerned[index].push_back({first, second, left, right});
                }
            }
        }
        data.kernedFound[index] = true;
    }
    return data.kerned[index];
}

} // namespace

std::vector<GlyphKerningPair> GetGlyphKerningPairs(GlyphFont* font)
{
    std::vector<GlyphKerningPair> pairs;
    if (font == nullptr || !FT_HAS_KERNING(font->face))
    {
        return pairs;
    }
    for (const KernedPair& pair : KernedPairs(font))
    {
        FT_Vector delta{};
        if (FT_Get_Kerning(font->face, pair.left, pair.right, FT_KERNING_DEFAULT, &delta) == 0 &&
            Pixels(delta.x) != 0)
        {
            pairs.push_back({pair.first, pair.second, Pixels(delta.x)});
        }
    }
    return pairs;
}

namespace
{

// Loads the character's outline (emboldened when the font asks) without rendering it, and keeps
// its widths.
bool LoadOutline(GlyphFont* font, uint32_t character)
{
    if (font == nullptr || FT_Load_Char(font->face, character, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
    {
        if (font != nullptr)
        {
            font->measuredCharacter = UINT32_MAX;
        }
        return false;
    }
    FT_GlyphSlot slot = font->face->glyph;
    if (font->emboldenSynthetic && slot->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        const FT_Pos strength = BoldStrength(font->face);
        FT_Outline_Embolden(&slot->outline, strength);
        slot->advance.x += strength;
    }
    const int advance = Pixels(slot->advance.x);
    GlyphAbcWidths& widths = font->measured;
    if (slot->outline.n_points == 0)
    {
        widths = {0, 0, advance};
    }
    else
    {
        FT_BBox box{};
        FT_Outline_Get_CBox(&slot->outline, &box);
        widths.a = FloorPixels(box.xMin);
        widths.b = std::max(1, CeilPixels(box.xMax) - widths.a);
        widths.c = advance - widths.a - widths.b;
    }
    font->measuredCharacter = character;
    return true;
}

bool Measure(GlyphFont* font, uint32_t character)
{
    return font != nullptr && (font->measuredCharacter == character || LoadOutline(font, character));
}

// The first row and the thickness of the underline and strike-out of a font, below the line's top.
struct LineRows
{
    int underline = 0;
    int strikeOut = 0;
    int thickness = 1;
};

LineRows LinesOf(const GlyphFont& font)
{
    const FT_Face face = font.face;
    LineRows rows;
    rows.thickness = std::max(1, Pixels(FT_MulFix(face->underline_thickness, face->size->metrics.y_scale)));
    rows.underline =
        font.metrics.ascent - Pixels(FT_MulFix(face->underline_position, face->size->metrics.y_scale));
    rows.strikeOut = font.metrics.ascent - font.metrics.ascent / 3;
    return rows;
}

} // namespace

bool GetGlyphAbcWidths(GlyphFont* font, uint32_t character, GlyphAbcWidths& widths)
{
    if (!Measure(font, character))
    {
        return false;
    }
    widths = font->measured;
    return true;
}

int GetGlyphExtent(GlyphFont* font, uint32_t character)
{
    return Measure(font, character) ? font->measured.a + font->measured.b + font->measured.c : 0;
}

bool GetGlyphBox(GlyphFont* font, uint32_t character, GlyphBox& box)
{
    box = GlyphBox();
    if (!LoadOutline(font, character))
    {
        return false;
    }
    FT_GlyphSlot slot = font->face->glyph;
    const int ascent = font->metrics.ascent;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        if (slot->outline.n_points > 0)
        {
            FT_BBox cbox{};
            FT_Outline_Get_CBox(&slot->outline, &cbox);
            // The rendered bitmap covers the control box rounded outwards; a pixel more each side
            // leaves room for the renderer's own rounding.
            box.left = FloorPixels(cbox.xMin) - 1;
            box.right = CeilPixels(cbox.xMax) + 1;
            box.top = ascent - CeilPixels(cbox.yMax) - 1;
            box.bottom = ascent - FloorPixels(cbox.yMin) + 1;
        }
    }
    else
    {
        box.left = slot->bitmap_left;
        box.right = slot->bitmap_left + int(slot->bitmap.width);
        box.top = ascent - slot->bitmap_top;
        box.bottom = box.top + int(slot->bitmap.rows);
    }
    if (font->underline || font->strikeOut)
    {
        const LineRows rows = LinesOf(*font);
        const int advance = Pixels(slot->advance.x);
        const bool inked = box.right > box.left && box.bottom > box.top;
        const int first = font->underline && font->strikeOut ? std::min(rows.underline, rows.strikeOut)
                          : font->underline                  ? rows.underline
                                                             : rows.strikeOut;
        const int last = font->underline && font->strikeOut ? std::max(rows.underline, rows.strikeOut)
                         : font->underline                  ? rows.underline
                                                            : rows.strikeOut;
        box.left = inked ? std::min(box.left, 0) : 0;
        box.right = inked ? std::max(box.right, advance) : advance;
        box.top = inked ? std::min(box.top, first) : first;
        box.bottom = inked ? std::max(box.bottom, last + rows.thickness) : last + rows.thickness;
    }
    return true;
}

namespace
{

// One pixel of a 32-bit bitmap holds its coverage in each colour byte; an 8-bit one holds it alone.
uint32_t CoverageOf(uint32_t pixel)
{
    return pixel & 0xFFu;
}

uint32_t CoverageOf(uint8_t pixel)
{
    return pixel;
}

void SetCoverage(uint32_t& pixel, uint32_t coverage)
{
    pixel = coverage | (coverage << 8) | (coverage << 16);
}

void SetCoverage(uint8_t& pixel, uint32_t coverage)
{
    pixel = uint8_t(coverage);
}

template <typename Pixel> void FillRow(int x0, int x1, int y, Pixel* pixels, int width, int height)
{
    if (y < 0 || y >= height)
    {
        return;
    }
    for (int x = std::max(x0, 0); x < std::min(x1, width); ++x)
    {
        SetCoverage(pixels[size_t(y) * size_t(width) + size_t(x)], 0xFFu);
    }
}

template <typename Pixel>
bool DrawInto(GlyphFont* font, uint32_t character, int x, int y, Pixel* pixels, int width, int height)
{
    // The glyph measured last is still in the slot (or its bitmap, once drawn): drawing right after
    // measuring loads the outline once.
    if (pixels == nullptr || width <= 0 || height <= 0 || !Measure(font, character))
    {
        return false;
    }
    FT_GlyphSlot slot = font->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
    {
        return false;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    const int left = x + slot->bitmap_left;
    const int top = y + font->metrics.ascent - slot->bitmap_top;
    // The part of the bitmap inside the target, clipped once rather than tested pixel by pixel: a
    // glyph may be thousands of pixels on a side.
    const int64_t firstRow = std::max<int64_t>(0, -int64_t(top));
    const int64_t endRow = std::min<int64_t>(int64_t(bitmap.rows), int64_t(height) - top);
    const int64_t firstColumn = std::max<int64_t>(0, -int64_t(left));
    const int64_t endColumn = std::min<int64_t>(int64_t(bitmap.width), int64_t(width) - left);
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    for (int64_t row = firstRow; row < endRow; ++row)
    {
        const uint8_t* source = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
        // Never negative from the first column on: left + firstColumn >= 0.
        const int64_t rowStart = (int64_t(top) + row) * int64_t(width) + left;
        for (int64_t column = firstColumn; column < endColumn; ++column)
        {
            const uint32_t coverage =
                mono ? ((source[column >> 3] >> (7 - (column & 7))) & 1u) * 255u : source[column];
            Pixel& target = pixels[size_t(rowStart + column)];
            SetCoverage(target, std::max(CoverageOf(target), coverage));
        }
    }
    // Lines run across the character's whole advance, like the system renderer's.
    const int advance = Pixels(slot->advance.x);
    const LineRows rows = LinesOf(*font);
    const auto fillLine = [&](int first)
    {
        for (int row = 0; row < rows.thickness; ++row)
        {
            FillRow(x, x + advance, y + first + row, pixels, width, height);
        }
    };
    if (font->underline)
    {
        fillLine(rows.underline);
    }
    if (font->strikeOut)
    {
        fillLine(rows.strikeOut);
    }
    if (size_t(bitmap.rows) * size_t(std::abs(bitmap.pitch)) > kKeptBitmapBytes)
    {
        // Loading another glyph's outline is what frees the slot's bitmap; the widths measured
        // stay, but the slot no longer holds the character's outline.
        FT_Load_Glyph(font->face, 0, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
        font->measuredCharacter = UINT32_MAX;
    }
    return true;
}

} // namespace

bool DrawGlyph(GlyphFont* font, uint32_t character, int x, int y, uint32_t* pixels, int width, int height)
{
    return DrawInto(font, character, x, y, pixels, width, height);
}

bool DrawGlyphCoverage(GlyphFont* font, uint32_t character, int x, int y, uint8_t* coverage, int width,
                       int height)
{
    return DrawInto(font, character, x, y, coverage, width, height);
}

} // namespace GAME
