/*
 * Produces DDS texture images filled with a computed byte pattern instead of a real picture.
 * BuildDds writes a 128-byte header and then the mip levels from largest to smallest, taking each
 * level's bytes from DdsLevelBytes, which gets its length from DdsLevelSize. The pattern depends
 * only on the arguments, so a caller can compute any level again and compare it with what was read
 * back.
 */
#include "ddswriter.h"

#include <algorithm>
#include <array>

namespace GAME
{

namespace
{

constexpr uint32_t kFlagCaps = 0x1;
constexpr uint32_t kFlagHeight = 0x2;
constexpr uint32_t kFlagWidth = 0x4;
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagPixelFormat = 0x1000;
constexpr uint32_t kFlagMipLevelCount = 0x20000;
constexpr uint32_t kFlagLinearSize = 0x80000;
constexpr uint32_t kPixelAlpha = 0x1;
constexpr uint32_t kPixelFourCc = 0x4;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;

bool Compressed(DdsPixels pixels)
{
    return pixels == DdsPixels::kDxt1 || pixels == DdsPixels::kDxt3 || pixels == DdsPixels::kDxt5;
}

uint32_t FourCc(DdsPixels pixels)
{
    const char* text = pixels == DdsPixels::kDxt1 ? "DXT1" : pixels == DdsPixels::kDxt3 ? "DXT3" : "DXT5";
    // The first character goes in the lowest byte, so "DXT1" is 0x31545844 and reads in order once
    // written little-endian.
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

} // namespace

uint32_t DdsLevelSize(DdsPixels pixels, uint32_t width, uint32_t height)
{
    if (!Compressed(pixels))
    {
        return width * height * 4;
    }
    const uint32_t blockBytes = pixels == DdsPixels::kDxt1 ? 8 : 16;
    // Sizes round up to whole 4x4 blocks: a 5x5 DXT1 level has 2 * 2 blocks of 8 bytes, 32 in all,
    // and a 1x1 level still takes a full block.
    return ((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
}

std::string DdsLevelBytes(DdsPixels pixels, uint32_t width, uint32_t height, uint32_t level)
{
    std::string bytes(DdsLevelSize(pixels, width, height), '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // The level term makes levels differ, and i / 251 keeps the pattern from repeating every
        // 256 bytes. Byte 2 of level 1 is 37 + 22 + 0 = 59.
        bytes[i] = char(level * 37 + i * 11 + i / 251);
    }
    return bytes;
}

std::string BuildDds(DdsPixels pixels, uint32_t width, uint32_t height, uint32_t levels)
{
    if (levels == 0)
    {
        // Zero levels asks for the full chain, down to 1x1. The larger side decides: 256x64 gives
        // 9.
        for (uint32_t side = std::max(width, height); side != 0; side >>= 1)
        {
            ++levels;
        }
    }
    // The header as the 32 little-endian words from the tag on.
    std::array<uint32_t, 32> header{};
    header[0] = 0x20534444; // "DDS "
    header[1] = 124;
    header[2] = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat |
                (Compressed(pixels) ? kFlagLinearSize : kFlagPitch) | (levels > 1 ? kFlagMipLevelCount : 0);
    header[3] = height;
    header[4] = width;
    // The whole top level's size for compressed formats, one row's bytes otherwise, matching the
    // flag chosen above.
    header[5] = Compressed(pixels) ? DdsLevelSize(pixels, width, height) : width * 4;
    header[7] = levels;
    header[19] = 32; // pixel format size
    if (Compressed(pixels))
    {
        header[20] = kPixelFourCc;
        header[21] = FourCc(pixels);
    }
    else
    {
        header[20] = kPixelRgb | kPixelAlpha;
        header[22] = 32;
        // The masks apply to a little-endian word, so kBgra8 has blue as its first byte in the
        // file and the other layout has red.
        header[23] = pixels == DdsPixels::kBgra8 ? 0x00FF0000 : 0x000000FF;
        header[24] = 0x0000FF00;
        header[25] = pixels == DdsPixels::kBgra8 ? 0x000000FF : 0x00FF0000;
        header[26] = 0xFF000000;
    }
    header[27] = kCapsTexture | (levels > 1 ? kCapsComplex | kCapsMipMap : 0);

    std::string out;
    for (uint32_t word : header)
    {
        for (int i = 0; i < 4; ++i)
        {
            out.push_back(char(word >> (8 * i)));
        }
    }
    for (uint32_t level = 0; level < levels; ++level)
    {
        // The shorter side reaches zero first and is held at 1: level 7 of 256x64 is 2x1.
        out += DdsLevelBytes(pixels, std::max(width >> level, 1u), std::max(height >> level, 1u), level);
    }
    return out;
}

} // namespace GAME
