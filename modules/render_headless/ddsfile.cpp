/*
 * Reads the header of a DDS image from raw bytes and works out where each mip level lies, without
 * copying a pixel. Both entry points go through ReadChain, which turns away unsupported formats,
 * sizes and level counts before any level size is computed, so the 32-bit sums that follow can't
 * wrap. GetDdsDataSize answers from the header alone, while ReadDds also needs the whole chain to
 * be present before it lists the levels a reduction keeps. Refusals are logged and come back as 0
 * or false.
 */
#include "render_headless/ddsfile.h"

#include "engine/core/log.h"

#include <algorithm>
#include <bit>

namespace GAME
{
namespace
{

constexpr uint32_t kFlagMipLevelCount = 0x20000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPixelFourCc = 0x4;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

// Packs the letters lowest byte first, as Word reads them from the file: "DXT1" becomes
// 0x31545844. The array of five counts the closing zero, so only four-letter texts compile.
constexpr uint32_t FourCc(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// Built byte by byte, so neither alignment nor the machine's byte order matters. It checks no
// bounds: ReadChain makes sure of the 128 header bytes before the first call.
uint32_t Word(const uint8_t* bytes, uint32_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

char Printable(uint32_t byte)
{
    return (byte >= 0x20 && byte < 0x7F) ? char(byte) : '?';
}

// What the header says of the whole chain.
struct Chain
{
    DdsFormat mFormat = DdsFormat::kBgra8;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mLevelCount = 0;
};

// The four-cc flag is looked at first; when it is set, the bit count and masks are ignored. The
// format is written only on success.
bool ReadPixelFormat(const uint8_t* bytes, DdsFormat& format)
{
    const uint32_t flags = Word(bytes, 80);
    if ((flags & kPixelFourCc) != 0)
    {
        const uint32_t fourCc = Word(bytes, 84);
        if (fourCc == FourCc("DXT1"))
        {
            format = DdsFormat::kDxt1;
        }
        else if (fourCc == FourCc("DXT3"))
        {
            format = DdsFormat::kDxt3;
        }
        else if (fourCc == FourCc("DXT5"))
        {
            format = DdsFormat::kDxt5;
        }
        else
        {
            LogRelease(kLogError, "DDS image: unknown four-cc '%c%c%c%c' (0x%08x)", Printable(fourCc & 0xFF),
                       Printable(fourCc >> 8 & 0xFF), Printable(fourCc >> 16 & 0xFF), Printable(fourCc >> 24),
                       fourCc);
            return false;
        }
        return true;
    }
    if ((flags & kPixelRgb) == 0)
    {
        LogRelease(kLogError, "DDS image: pixel format flags 0x%x name neither a four-cc nor RGB", flags);
        return false;
    }
    const uint32_t bits = Word(bytes, 88);
    const uint32_t red = Word(bytes, 92);
    const uint32_t green = Word(bytes, 96);
    const uint32_t blue = Word(bytes, 100);
    // The masks describe a little-endian word, so the mask 0x000000FF names the first byte in the
    // file: blue here, red in the layout below.
    if (bits == 32 && red == 0x00FF0000 && green == 0x0000FF00 && blue == 0x000000FF)
    {
        format = DdsFormat::kBgra8;
        return true;
    }
    if (bits == 32 && red == 0x000000FF && green == 0x0000FF00 && blue == 0x00FF0000)
    {
        format = DdsFormat::kRgba8;
        return true;
    }
    LogRelease(kLogError, "DDS image: unsupported RGB layout (%u bits, masks 0x%08x 0x%08x 0x%08x)", bits,
               red, green, blue);
    return false;
}

// The checks build on each other: length before any read, then magic and sizes, dimensions, kind,
// format and level count. The chain may be partly filled when the answer is false.
bool ReadChain(const void* header, unsigned availableBytes, Chain& chain)
{
    const auto* bytes = static_cast<const uint8_t*>(header);
    if (bytes == nullptr || availableBytes < kDdsFileHeaderSize)
    {
        LogRelease(kLogError, "DDS image: %u bytes cannot hold its %u-byte header",
                   bytes == nullptr ? 0 : availableBytes, kDdsFileHeaderSize);
        return false;
    }
    if (Word(bytes, 0) != kDdsMagic)
    {
        LogRelease(kLogError, "DDS image: the file does not begin with \"DDS \"");
        return false;
    }
    if (Word(bytes, 4) != kDdsHeaderSize || Word(bytes, 76) != kDdsPixelFormatSize)
    {
        LogRelease(kLogError, "DDS image: header size %u and pixel format size %u, not %u and %u",
                   Word(bytes, 4), Word(bytes, 76), kDdsHeaderSize, kDdsPixelFormatSize);
        return false;
    }
    const uint32_t flags = Word(bytes, 8);
    chain.mHeight = Word(bytes, 12);
    chain.mWidth = Word(bytes, 16);
    if (chain.mWidth == 0 || chain.mHeight == 0 || chain.mWidth > kDdsMaxDimension ||
        chain.mHeight > kDdsMaxDimension)
    {
        LogRelease(kLogError, "DDS image: size %u x %u is outside 1..%u", chain.mWidth, chain.mHeight,
                   kDdsMaxDimension);
        return false;
    }
    const uint32_t caps2 = Word(bytes, 112);
    // The depth field counts only with its flag, and a depth of 0 or 1 still passes as a plain
    // image.
    if ((caps2 & (kCaps2CubeMap | kCaps2Volume)) != 0 || ((flags & kFlagDepth) != 0 && Word(bytes, 24) > 1))
    {
        LogRelease(kLogError, "DDS image: cube maps and volume textures are not supported");
        return false;
    }
    if (!ReadPixelFormat(bytes, chain.mFormat))
    {
        return false;
    }
    // Without the count's flag the count field is not meant; a count of 0 is written by tools
    // that mean a single level.
    const uint32_t count = (flags & kFlagMipLevelCount) != 0 ? Word(bytes, 28) : 1;
    // Halvings down to 1, the full size included: for 300 x 200, 300 has nine bits, and its levels
    // are 300, 150, 75, 37, 18, 9, 4, 2 and 1.
    const uint32_t fullChain = uint32_t(std::bit_width(std::max(chain.mWidth, chain.mHeight)));
    if (count > fullChain)
    {
        LogRelease(kLogError, "DDS image: %u mip levels, but a %u x %u image has at most %u", count,
                   chain.mWidth, chain.mHeight, fullChain);
        return false;
    }
    chain.mLevelCount = std::max(count, 1u);
    return true;
}

uint32_t LevelSize(DdsFormat format, uint32_t width, uint32_t height)
{
    // Sides are rounded up to whole blocks, so a 10 x 10 level has 3 * 3 = 9 blocks (72 bytes in
    // DXT1) and a 1 x 1 level still takes one.
    const uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    switch (format)
    {
    case DdsFormat::kDxt1:
        return blocks * 8;
    case DdsFormat::kDxt3:
    case DdsFormat::kDxt5:
        return blocks * 16;
    default:
        return width * height * 4;
    }
}

uint32_t LevelSide(uint32_t side, uint32_t level)
{
    // The shorter side reaches 0 first: at level 8 of 256 x 64, 64 >> 8 is 0 and is held at 1.
    return std::max(side >> level, 1u);
}

// The end of the last level; the largest chain (16384 x 16384 at four bytes) ends below 2^31.
uint32_t ChainEnd(const Chain& chain)
{
    uint32_t end = kDdsFileHeaderSize;
    for (uint32_t level = 0; level < chain.mLevelCount; ++level)
    {
        end += LevelSize(chain.mFormat, LevelSide(chain.mWidth, level), LevelSide(chain.mHeight, level));
    }
    return end;
}

// Levels left out at that reduction: never the last one.
uint32_t SkippedLevels(const Chain& chain, int reduction)
{
    // With 5 levels a reduction of 9 leaves out 4. The subtraction is sound because ReadChain sets
    // at least one level.
    return reduction <= 0 ? 0 : std::min(uint32_t(reduction), chain.mLevelCount - 1);
}

} // namespace

// The kept levels are the tail of the chain, so every reduction needs the file up to the chain's
// end; only what follows the chain is left unread.
unsigned GetDdsDataSize(const void* header, unsigned availableBytes, int /*reduction*/)
{
    Chain chain;
    if (!ReadChain(header, availableBytes, chain))
    {
        return 0;
    }
    // May be larger than availableBytes; it tells the caller how much of the file to load.
    return ChainEnd(chain);
}

bool ReadDds(const void* file, unsigned size, int reduction, DdsImage& out)
{
    Chain chain;
    if (!ReadChain(file, size, chain))
    {
        return false;
    }
    const uint32_t end = ChainEnd(chain);
    if (end > size)
    {
        LogRelease(kLogError, "DDS image: %u bytes, but its %u mip levels end at byte %u", size,
                   chain.mLevelCount, end);
        return false;
    }
    const uint32_t skipped = SkippedLevels(chain, reduction);
    // Reached only when all checks have passed, so a refused file leaves the caller's image as it
    // was.
    out = DdsImage{};
    out.mFormat = chain.mFormat;
    out.mWidth = LevelSide(chain.mWidth, skipped);
    out.mHeight = LevelSide(chain.mHeight, skipped);
    uint32_t offset = kDdsFileHeaderSize;
    // Skipped levels are walked too, because their sizes move the offset. For a 4 x 4 kBgra8 image
    // with 3 levels and a reduction of 1, 64 bytes are passed over, and the kept levels start at
    // 192 and 208.
    for (uint32_t level = 0; level < chain.mLevelCount; ++level)
    {
        const uint32_t width = LevelSide(chain.mWidth, level);
        const uint32_t height = LevelSide(chain.mHeight, level);
        const uint32_t levelSize = LevelSize(chain.mFormat, width, height);
        if (level >= skipped)
        {
            out.mLevels[out.mLevelCount++] = DdsLevel{offset, levelSize, width, height};
        }
        offset += levelSize;
    }
    return true;
}

} // namespace GAME
