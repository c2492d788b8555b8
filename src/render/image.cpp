#include "render/image.h"

#include "engine/core/log.h"
#include "io/binarywriter.h"
#include "io/pathutils.h"

#include <FreeImage.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace GAME
{

namespace
{

uint8_t BitsPerPixel(Image::Format format)
{
    switch (format)
    {
    case Image::kFormatRGB:
        return 24;
    case Image::kFormatRGBA:
        return 32;
    case Image::kFormatGrey:
        return 8;
    default:
        return 0;
    }
}

// FreeImage keeps blue, green, red in memory; our buffers hold red first.
void SwapRedAndBlue(uint8_t* pixels, size_t size, size_t bytesPerPixel)
{
    if (bytesPerPixel < 3)
    {
        return;
    }
    for (size_t i = 0; i + bytesPerPixel <= size; i += bytesPerPixel)
    {
        std::swap(pixels[i], pixels[i + 2]);
    }
}

FIBITMAP* ConvertTo(FIBITMAP* bitmap, Image::Format format)
{
    switch (format)
    {
    case Image::kFormatRGB:
        return FreeImage_ConvertTo24Bits(bitmap);
    case Image::kFormatRGBA:
        return FreeImage_ConvertTo32Bits(bitmap);
    case Image::kFormatGrey:
        // Not ConvertTo8Bits: it keeps a colour palette's indexes, which are no grey levels.
        return FreeImage_ConvertToGreyscale(bitmap);
    default:
        return nullptr;
    }
}

// Pixel (x, y) of a width x height source lands at (y, x) of a target height pixels wide. Walked
// in square tiles, the rows of one source tile and of one target tile stay in cache together: a
// walk down whole columns of a large image misses the cache on nearly every pixel. kBytes is the
// pixel size where it is known at compile time, 0 where only bytes gives it.
template <size_t kBytes>
void Transpose(const uint8_t* source, uint8_t* target, size_t width, size_t height, size_t bytes)
{
    constexpr size_t kTile = 64;
    const size_t pixel = kBytes != 0 ? kBytes : bytes;
    for (size_t y0 = 0; y0 < height; y0 += kTile)
    {
        const size_t y1 = std::min(y0 + kTile, height);
        for (size_t x0 = 0; x0 < width; x0 += kTile)
        {
            const size_t x1 = std::min(x0 + kTile, width);
            for (size_t x = x0; x < x1; ++x)
            {
                uint8_t* column = target + x * height * pixel;
                for (size_t y = y0; y < y1; ++y)
                {
                    std::memcpy(column + y * pixel, source + (y * width + x) * pixel, pixel);
                }
            }
        }
    }
}

// A header of a few bytes can claim gigabytes of pixels, which the decoder would allocate before it
// finds them missing. 8192 x 8192 is more than any texture, map or screenshot the engine makes.
constexpr uint64_t kMaxPixels = uint64_t(8192) * 8192;

// What names the size: the header read alone, or the decoded bitmap.
bool TooManyPixels(uint64_t width, uint64_t height, const char* source, const char* from)
{
    if (width * height <= kMaxPixels)
    {
        return false;
    }
    LogRelease(kLogError, "Image: %s: %s %llu x %llu pixels, too many", source, from,
               static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return true;
}

// Reads only the header, where the format allows, to refuse an image too large before any pixel
// is allocated; true when the image may be decoded.
bool HeaderFits(FREE_IMAGE_FORMAT type, FIMEMORY* memory, const char* source)
{
    if (!FreeImage_FIFSupportsNoPixels(type))
    {
        return true;
    }
    FIBITMAP* header = FreeImage_LoadFromMemory(type, memory, FIF_LOAD_NOPIXELS);
    FreeImage_SeekMemory(memory, 0, SEEK_SET);
    if (header == nullptr)
    {
        // The full decode fails on it and says so.
        return true;
    }
    const bool fits =
        !TooManyPixels(FreeImage_GetWidth(header), FreeImage_GetHeight(header), source, "the header claims");
    FreeImage_Unload(header);
    return fits;
}

// A TGA names where its pixels start only through its id field's length and its colour map's size.
// FreeImage sizes its read of run-length pixels as the file's end less that start, so a start
// past the end asks it for nearly 2^64 bytes.
bool TgaPixelsStartInside(const uint8_t* bytes, unsigned size, const char* source)
{
    constexpr unsigned kHeader = 18;
    if (size >= kHeader)
    {
        const unsigned mapEntries = bytes[5] | (bytes[6] << 8);
        const unsigned mapEntryBytes = (bytes[7] + 7u) / 8u;
        const uint64_t start =
            kHeader + uint64_t(bytes[0]) + uint64_t(bytes[1] != 0 ? mapEntries * mapEntryBytes : 0);
        if (start <= size)
        {
            return true;
        }
    }
    LogRelease(kLogError, "Image: %s: a TGA header places its pixels past the end of its %u bytes", source,
               size);
    return false;
}

// Decodes into the image, which the caller has emptied; each refusal is one log line naming the
// source.
Image::Error Decode(Image& image, const void* data, unsigned size, Image::Format format, const char* source)
{
    if (data == nullptr || size == 0 || format < Image::kFormatNone || format > Image::kFormatGrey)
    {
        LogRelease(kLogError, "Image: %s: no bytes to decode", source);
        return Image::kErrorBadData;
    }
    FIMEMORY* memory = FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(data)), size);
    if (memory == nullptr)
    {
        LogRelease(kLogError, "Image: %s: the image library cannot read memory", source);
        return Image::kErrorBadData;
    }
    const FREE_IMAGE_FORMAT type = FreeImage_GetFileTypeFromMemory(memory, static_cast<int>(size));
    const bool readable = type != FIF_UNKNOWN && FreeImage_FIFSupportsReading(type);
    if (readable &&
        ((type == FIF_TARGA && !TgaPixelsStartInside(static_cast<const uint8_t*>(data), size, source)) ||
         !HeaderFits(type, memory, source)))
    {
        FreeImage_CloseMemory(memory);
        return Image::kErrorBadData;
    }
    FIBITMAP* decoded = readable ? FreeImage_LoadFromMemory(type, memory, 0) : nullptr;
    FreeImage_CloseMemory(memory);
    if (decoded == nullptr)
    {
        LogRelease(kLogError, "Image: %s: %u bytes of no image type that can be decoded", source, size);
        return Image::kErrorBadData;
    }
    // Formats without a header-only read are held to the same limit once decoded.
    if (TooManyPixels(FreeImage_GetWidth(decoded), FreeImage_GetHeight(decoded), source, "decoded"))
    {
        FreeImage_Unload(decoded);
        return Image::kErrorBadData;
    }
    if (format == Image::kFormatNone)
    {
        const unsigned depth = FreeImage_GetBPP(decoded);
        format = depth >= 32 ? Image::kFormatRGBA : depth < 24 ? Image::kFormatGrey : Image::kFormatRGB;
    }
    // Converted first and swapped after, so palettes and grey weights see FreeImage's own order.
    FIBITMAP* bitmap = ConvertTo(decoded, format);
    FreeImage_Unload(decoded);
    if (bitmap == nullptr)
    {
        LogRelease(kLogError, "Image: %s: the decoded pixels cannot be converted to format %d", source,
                   static_cast<int>(format));
        return Image::kErrorBadData;
    }
    const unsigned bytes = BitsPerPixel(format) / 8;
    const uint64_t width = FreeImage_GetWidth(bitmap);
    const uint64_t height = FreeImage_GetHeight(bitmap);
    // Within the pixel limit, so a row's bytes fit an int.
    const uint64_t pitch = width * bytes;
    image.Create(static_cast<unsigned>(width), static_cast<unsigned>(height), format, nullptr);
    FreeImage_ConvertToRawBits(image.GetPixels(), bitmap, static_cast<int>(pitch), bytes * 8, 0xff0000,
                               0x00ff00, 0x0000ff, TRUE);
    FreeImage_Unload(bitmap);
    SwapRedAndBlue(image.GetPixels(), image.GetDataSize(), bytes);
    return Image::kErrorNone;
}

} // namespace

void Image::Create(unsigned width, unsigned height, Format format, const void* pixels)
{
    mWidth = width;
    mHeight = height;
    mFormat = format;
    mBitsPerPixel = BitsPerPixel(format);
    const size_t size = RowBytes() * height;
    mPixels.assign(size, 0);
    if (pixels != nullptr && size != 0)
    {
        std::memcpy(mPixels.data(), pixels, size);
    }
}

void Image::Destroy()
{
    mPixels.clear();
    mWidth = 0;
    mHeight = 0;
}

Image::Error Image::Load(const char* fileName, Format format)
{
    Destroy();
    mFormat = kFormatNone;
    mBitsPerPixel = 0;
    FILE* file = fileName != nullptr ? std::fopen(fileName, "rb") : nullptr;
    if (file == nullptr)
    {
        LogRelease(kLogError, "Image: cannot open \"%s\"", fileName != nullptr ? fileName : "");
        return mLastError = kErrorCannotOpen;
    }
    mem::vector<uint8_t> bytes;
    bool read = std::fseek(file, 0, SEEK_END) == 0;
    const long length = read ? std::ftell(file) : -1;
    read = read && length >= 0 && static_cast<unsigned long>(length) <= UINT_MAX &&
           std::fseek(file, 0, SEEK_SET) == 0;
    if (read)
    {
        bytes.resize(static_cast<size_t>(length));
        read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    if (!read)
    {
        LogRelease(kLogError, "Image: cannot read \"%s\"", fileName);
        return mLastError = kErrorCannotOpen;
    }
    return mLastError = Decode(*this, bytes.data(), static_cast<unsigned>(bytes.size()), format, fileName);
}

Image::Error Image::Load(const void* data, unsigned size, Format format)
{
    Destroy();
    mFormat = kFormatNone;
    mBitsPerPixel = 0;
    return mLastError = Decode(*this, data, size, format, "image bytes");
}

bool Image::WriteTGA(BinaryWriter& writer) const
{
    if (mFormat != kFormatRGB && mFormat != kFormatRGBA)
    {
        return false;
    }
    if (mWidth > 0xffff || mHeight > 0xffff)
    {
        // A wider image would be written under a header naming a different size.
        LogRelease(kLogError, "Image: %u x %u pixels do not fit a TGA header", mWidth, mHeight);
        return false;
    }
    const uint8_t header[18] = {0,
                                0,
                                2,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                static_cast<uint8_t>(mWidth & 0xff),
                                static_cast<uint8_t>(mWidth >> 8),
                                static_cast<uint8_t>(mHeight & 0xff),
                                static_cast<uint8_t>(mHeight >> 8),
                                mBitsPerPixel,
                                0};
    writer.WriteBytes(header, sizeof(header));
    const size_t rowBytes = RowBytes();
    mem::vector<uint8_t> row(rowBytes);
    for (unsigned y = mHeight; y > 0; --y)
    {
        std::memcpy(row.data(), mPixels.data() + (y - 1) * rowBytes, rowBytes);
        SwapRedAndBlue(row.data(), row.size(), BytesPerPixel());
        writer.WriteBytes(row.data(), static_cast<int>(rowBytes));
    }
    return true;
}

void Image::FlipHorizontally()
{
    const size_t bytes = BytesPerPixel();
    const size_t rowBytes = RowBytes();
    for (size_t y = 0; y < mHeight; ++y)
    {
        uint8_t* row = mPixels.data() + y * rowBytes;
        for (size_t left = 0, right = mWidth; left + 1 < right; ++left)
        {
            --right;
            std::swap_ranges(row + left * bytes, row + (left + 1) * bytes, row + right * bytes);
        }
    }
}

void Image::FlipVertically()
{
    const size_t rowBytes = RowBytes();
    for (size_t top = 0, bottom = mHeight; top + 1 < bottom; ++top)
    {
        --bottom;
        std::swap_ranges(mPixels.begin() + top * rowBytes, mPixels.begin() + (top + 1) * rowBytes,
                         mPixels.begin() + bottom * rowBytes);
    }
}

void Image::FlipDiagonally()
{
    const size_t bytes = BytesPerPixel();
    mem::vector<uint8_t> flipped(mPixels.size());
    switch (bytes)
    {
    case 1:
        Transpose<1>(mPixels.data(), flipped.data(), mWidth, mHeight, bytes);
        break;
    case 3:
        Transpose<3>(mPixels.data(), flipped.data(), mWidth, mHeight, bytes);
        break;
    case 4:
        Transpose<4>(mPixels.data(), flipped.data(), mWidth, mHeight, bytes);
        break;
    default:
        Transpose<0>(mPixels.data(), flipped.data(), mWidth, mHeight, bytes);
        break;
    }
    mPixels.swap(flipped);
    std::swap(mWidth, mHeight);
}

bool Image::ChangeFormat(Format format)
{
    const bool toGrey = format == kFormatGrey && (mFormat == kFormatRGB || mFormat == kFormatRGBA);
    const bool toRGB = format == kFormatRGB && (mFormat == kFormatGrey || mFormat == kFormatRGBA);
    if (toGrey || toRGB)
    {
        const size_t from = BytesPerPixel();
        const size_t to = BitsPerPixel(format) / 8;
        const size_t count = static_cast<size_t>(mWidth) * mHeight;
        mem::vector<uint8_t> changed(count * to);
        for (size_t i = 0; i < count; ++i)
        {
            const uint8_t* source = mPixels.data() + i * from;
            uint8_t* target = changed.data() + i * to;
            if (toGrey)
            {
                target[0] = static_cast<uint8_t>(0.3f * source[0] + 0.59f * source[1] + 0.11f * source[2]);
            }
            else if (from == 1)
            {
                std::fill(target, target + 3, source[0]);
            }
            else
            {
                std::copy(source, source + 3, target);
            }
        }
        mPixels.swap(changed);
        mFormat = format;
        mBitsPerPixel = BitsPerPixel(format);
    }
    return mFormat == format;
}

Image::Error Image::Save(const char* fileName, FileFormat fileFormat)
{
    if (mFormat == kFormatNone)
    {
        return mLastError = kErrorNoFormat;
    }
    mLastError = kErrorBadData;
    FREE_IMAGE_FORMAT type;
    int flags;
    switch (fileFormat)
    {
    case kFileFormatJPEG:
        type = FIF_JPEG;
        flags = JPEG_QUALITYSUPERB;
        break;
    case kFileFormatTGA:
        type = FIF_TARGA;
        flags = TARGA_SAVE_RLE;
        break;
    default:
        return mLastError;
    }
    if (fileName == nullptr)
    {
        return mLastError = kErrorSaveFailed;
    }
    if (RowBytes() > INT_MAX || mHeight > INT_MAX || mWidth > INT_MAX)
    {
        LogRelease(kLogError, "Image: %u x %u pixels are too many to save \"%s\"", mWidth, mHeight, fileName);
        return mLastError = kErrorSaveFailed;
    }
    mem::vector<uint8_t> swapped(mPixels);
    SwapRedAndBlue(swapped.data(), swapped.size(), BytesPerPixel());
    FIBITMAP* bitmap = FreeImage_ConvertFromRawBits(swapped.data(), static_cast<int>(mWidth),
                                                    static_cast<int>(mHeight), static_cast<int>(RowBytes()),
                                                    mBitsPerPixel, 0xff0000, 0x00ff00, 0x0000ff, FALSE);
    if (bitmap != nullptr && fileFormat == kFileFormatJPEG && mBitsPerPixel == 32)
    {
        FIBITMAP* rgb = FreeImage_ConvertTo24Bits(bitmap);
        FreeImage_Unload(bitmap);
        bitmap = rgb;
    }
    const std::string path = fileName;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
    {
        CreateDirectories(path.substr(0, slash + 1).c_str());
    }
    const bool saved = bitmap != nullptr && FreeImage_Save(type, bitmap, fileName, flags) != FALSE;
    if (bitmap != nullptr)
    {
        FreeImage_Unload(bitmap);
    }
    if (!saved)
    {
        LogRelease(kLogError, "Image: \"%s\" could not be saved", fileName);
    }
    return mLastError = saved ? kErrorNone : kErrorSaveFailed;
}

} // namespace GAME
