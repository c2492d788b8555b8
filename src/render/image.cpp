#include "render/image.h"

#include "io/pathutils.h"

#include <FreeImage.h>

#include <algorithm>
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

} // namespace

void Image::Create(unsigned width, unsigned height, Format format, const void* pixels)
{
    mWidth = width;
    mHeight = height;
    mFormat = format;
    mBitsPerPixel = BitsPerPixel(format);
    const size_t size = static_cast<size_t>(GetPitch()) * height;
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

void Image::FlipVertically()
{
    const size_t pitch = GetPitch();
    for (unsigned top = 0, bottom = mHeight; top + 1 < bottom; ++top)
    {
        --bottom;
        std::swap_ranges(mPixels.begin() + top * pitch, mPixels.begin() + (top + 1) * pitch,
                         mPixels.begin() + bottom * pitch);
    }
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
    // FreeImage keeps blue, green, red in memory; the buffer holds red first.
    mem::vector<uint8_t> swapped(mPixels);
    const unsigned bytes = mBitsPerPixel / 8;
    if (bytes >= 3)
    {
        for (size_t i = 0; i + 2 < swapped.size(); i += bytes)
        {
            std::swap(swapped[i], swapped[i + 2]);
        }
    }
    FIBITMAP* bitmap = FreeImage_ConvertFromRawBits(swapped.data(), static_cast<int>(mWidth),
                                                    static_cast<int>(mHeight), static_cast<int>(GetPitch()),
                                                    mBitsPerPixel, 0xff0000, 0x00ff00, 0x0000ff, FALSE);
    if (bitmap == nullptr)
    {
        return mLastError = kErrorSaveFailed;
    }
    if (fileFormat == kFileFormatJPEG && mBitsPerPixel == 32)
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
    return mLastError = saved ? kErrorNone : kErrorSaveFailed;
}

} // namespace GAME
