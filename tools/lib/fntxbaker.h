#pragma once
// Bakes TrueType data into an "FNTX" font: for each pixel size, every character of a set drawn
// by the glyph rasteriser into one texture of one-byte coverage texels (format 6), with the
// metrics the engine's own TrueType path gives each glyph and the face's kerning pairs among the
// set. Games ship such fonts so that no glyph is rasterised while they run.
#include "lib/fntxwriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

// The default character of every baked style is '?', which the set should hold. False, with the
// font unchanged, when the data holds no face, a size cannot be made or the glyphs do not fit a
// texture of side x side texels.
bool BakeFntx(const std::string& trueType, const std::vector<uint32_t>& sizes,
              const std::u16string& characters, uint32_t side, FntxFont& font);

} // namespace GAME
