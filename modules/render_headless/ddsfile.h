#pragma once
// A DDS image file: the four bytes "DDS ", a 124-byte header, then the pixels of every mip level,
// largest first, each level right after the one before it. Integers are little-endian u32.
//
//   offset  header field            offset  pixel format (32 bytes at 76)
//     4     size (124)                76    size (32)
//     8     flags                     80    flags (4: four-cc, 0x40: RGB)
//    12     height                    84    four-cc ("DXT1", "DXT3", "DXT5")
//    16     width                     88    bits per pixel (32 for RGB)
//    20     pitch or linear size      92    red, green, blue, alpha masks
//    24     depth                    108    caps, caps2 (0x200 cube map, 0x200000 volume),
//    28     mip level count                 caps3, caps4, a reserved word
//    32     eleven reserved words
//
// A level of w x h pixels holds w * h * 4 bytes when uncompressed, and ceil(w/4) * ceil(h/4)
// blocks of 8 (DXT1) or 16 (DXT3, DXT5) bytes when compressed; each level halves the one above,
// never below 1. Only plain 2D images are read: cube maps, volumes and the extended header are
// refused.
#include <array>
#include <cstdint>

namespace GAME
{

constexpr uint32_t kDdsMagic = 0x20534444; // "DDS "
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t kDdsFileHeaderSize = 128;
constexpr uint32_t kDdsPixelFormatSize = 32;
// The largest side a device takes; a full chain of it has 15 levels.
constexpr uint32_t kDdsMaxDimension = 16384;
constexpr uint32_t kDdsMaxLevels = 15;

enum class DdsFormat : uint32_t
{
    kBgra8, // bytes blue, green, red, alpha (or unused)
    kRgba8, // bytes red, green, blue, alpha (or unused)
    kDxt1,
    kDxt3,
    kDxt5,
};

struct DdsLevel
{
    uint32_t mOffset = 0; // from the start of the file
    uint32_t mSize = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};

// The levels a reduction keeps, as places in the file the image was read from.
struct DdsImage
{
    DdsFormat mFormat = DdsFormat::kBgra8;
    uint32_t mWidth = 0; // of the first kept level
    uint32_t mHeight = 0;
    uint32_t mLevelCount = 0;
    std::array<DdsLevel, kDdsMaxLevels> mLevels{};
};

// Bytes from the start of the file that hold every level kept at that reduction, judged from the
// header alone (availableBytes of it can be read); 0 when the header is short or not an image
// this reader takes.
unsigned GetDdsDataSize(const void* header, unsigned availableBytes, int reduction);

// Reads the file's header and places its levels, leaving out the top `reduction` levels (never
// the last one); false when the header is refused or the file is shorter than its levels.
bool ReadDds(const void* file, unsigned size, int reduction, DdsImage& out);

} // namespace GAME
