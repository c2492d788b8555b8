#pragma once
// The system text renderer the TrueType fonts ask for glyphs: in-memory font data registered
// for the life of its owner, fonts made from it by face name, pixel height and style, their
// metrics and kerning, and single characters drawn into a 32-bit bitmap (white on black, so the
// blue byte carries the coverage). Weights and slants the face lacks are synthesised.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class GlyphFaceData;
class GlyphFont;

struct GlyphFontRequest
{
    // Family name to pick among the faces of the data; empty takes the first face.
    std::string faceName;
    // Em height in pixels.
    int height = 0;
    // 700 and above is bold.
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

struct GlyphTextMetrics
{
    int ascent = 0;
    int descent = 0;
    // ascent + descent.
    int height = 0;
    int maxCharWidth = 0;
};

struct GlyphKerningPair
{
    uint16_t first = 0;
    uint16_t second = 0;
    int amount = 0;
};

// Pixels of a top-down bitmap, right and bottom exclusive.
struct GlyphBox
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A: pen to the ink's left edge; B: ink width; C: ink's right edge to the next pen position.
struct GlyphAbcWidths
{
    int a = 0;
    int b = 0;
    int c = 0;
};

// A private copy of the data; null when it holds no face. fontCount receives the number of faces.
GlyphFaceData* RegisterFontData(const void* data, size_t size, int* fontCount);
void ReleaseFontData(GlyphFaceData* data);

// Null when the data has no face or the size cannot be set.
GlyphFont* CreateGlyphFont(GlyphFaceData* data, const GlyphFontRequest& request);
void DestroyGlyphFont(GlyphFont* font);

GlyphTextMetrics GetGlyphTextMetrics(const GlyphFont* font);
// Pairs among the first 256 character codes with a non-zero amount. The data the font was made
// from must still be registered.
std::vector<GlyphKerningPair> GetGlyphKerningPairs(GlyphFont* font);
// False when the face cannot load the character.
bool GetGlyphAbcWidths(GlyphFont* font, uint32_t character, GlyphAbcWidths& widths);
// The advance of the single character; 0 when it cannot be loaded.
int GetGlyphExtent(GlyphFont* font, uint32_t character);
// The pixels DrawGlyph may touch (ink, underline and strike-out) with its pen at (0, 0), the top of
// the line, found from the outline without drawing it; false when the face cannot load the
// character.
bool GetGlyphBox(GlyphFont* font, uint32_t character, GlyphBox& box);
// Draws the character with its pen at (x, y), y the top of the line, into a top-down bitmap of
// width x height 32-bit pixels; ink outside the bitmap is clipped.
bool DrawGlyph(GlyphFont* font, uint32_t character, int x, int y, uint32_t* pixels, int width, int height);
// The same into width x height bytes of coverage alone, a quarter of the memory to clear and write.
bool DrawGlyphCoverage(GlyphFont* font, uint32_t character, int x, int y, uint8_t* coverage, int width,
                       int height);

} // namespace GAME
