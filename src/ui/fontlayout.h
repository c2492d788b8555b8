#pragma once
// The style bits and layout modes the text code passes from callers to the font.
#include <cstdint>

namespace GAME
{

// Style bits of a font style. Only bold and italic come from style records; underline and
// strike-out take effect when a TrueType style is made for them.
enum FontStyleFlag : uint32_t
{
    kFontStyleNone = 0,
    kFontStyleBold = 1,
    kFontStyleItalic = 2,
    kFontStyleUnderline = 4,
    kFontStyleStrikeOut = 8,
    // Lines are laid out from their end towards their start.
    kFontStyleRightToLeft = 16,
};

// How text is measured and where its top lies.
enum FontLayout : int32_t
{
    // Lines of the style's line height, measured from the line top.
    kFontLayoutDefault = 0,
    // One line's ink box: from the highest glyph top to the lowest glyph bottom.
    kFontLayoutInk = 1,
    // One line from the highest glyph top down to the baseline.
    kFontLayoutBaseline = 2,
};

// Result bits of GraphicsFont2::ProcessCharacter.
enum TextCodeResult : uint32_t
{
    kTextCodeDraw = 1,
    // The next character belongs to this code and is skipped.
    kTextCodeSkipNext = 2,
    kTextCodeEndRun = 4,
    // Both colours return to the caller's.
    kTextCodeResetColors = 8,
};

} // namespace GAME
