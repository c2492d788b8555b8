#pragma once
// Writes DDS images: "DDS ", the 124-byte header with its pixel format, then every mip level,
// largest first. Uncompressed levels hold four bytes a pixel; DXT levels hold 4 x 4 blocks of 8
// (DXT1) or 16 (DXT3, DXT5) bytes.
#include <cstdint>
#include <string>

namespace GAME
{

enum class DdsPixels
{
    kBgra8, // masks red 0x00FF0000, green 0x0000FF00, blue 0x000000FF, alpha 0xFF000000
    kRgba8, // masks red 0x000000FF, green 0x0000FF00, blue 0x00FF0000, alpha 0xFF000000
    kDxt1,
    kDxt3,
    kDxt5,
};

// Bytes of one level of that many pixels.
uint32_t DdsLevelSize(DdsPixels pixels, uint32_t width, uint32_t height);

// The bytes BuildDds stores for a level: a pattern that differs from level to level, so a level
// read from the wrong place shows.
std::string DdsLevelBytes(DdsPixels pixels, uint32_t width, uint32_t height, uint32_t level);

// A DDS file of width x height with `levels` mip levels (0: the whole chain down to 1 x 1), each
// level sized from the one before it (halved, never below 1) and filled by DdsLevelBytes.
std::string BuildDds(DdsPixels pixels, uint32_t width, uint32_t height, uint32_t levels = 0);

} // namespace GAME
