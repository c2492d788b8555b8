#pragma once
// A pixel buffer in main memory, saved through FreeImage. This first version holds what
// screenshots need: creating, flipping and saving; loading and format changes come with the
// renderer's images.
#include "engine/core/containers.h"

#include <cstdint>

namespace GAME
{

class Image
{
public:
    enum Format : int32_t
    {
        kFormatNone = 0,
        kFormatRGB = 1,
        kFormatRGBA = 2,
        kFormatGrey = 3,
    };
    enum FileFormat : int32_t
    {
        kFileFormatJPEG = 0,
        kFileFormatTGA = 1,
    };
    enum Error : int32_t
    {
        kErrorNone = 0,
        kErrorOutOfMemory = 1,
        kErrorBadData = 3,
        kErrorCannotOpen = 4,
        kErrorSaveFailed = 5,
        kErrorNoFormat = 6,
    };

    Image() = default;
    virtual ~Image() = default;
    Image(const Image&) = default;
    Image& operator=(const Image&) = default;

    // Replaces the buffer; the pixels are copied when given, else zero.
    void Create(unsigned width, unsigned height, Format format, const void* pixels);
    void Destroy();
    // Top row becomes bottom row.
    void FlipVertically();
    // Saves the buffer's first row as the image's bottom row (callers holding a top-first buffer
    // flip it first); JPEG at best quality, TGA run-length encoded. Creates missing folders.
    Error Save(const char* fileName, FileFormat fileFormat);

    unsigned GetWidth() const { return mWidth; }
    unsigned GetHeight() const { return mHeight; }
    Format GetFormat() const { return mFormat; }
    unsigned GetPitch() const { return mBitsPerPixel / 8 * mWidth; }
    uint8_t* GetPixels() { return mPixels.data(); }
    Error GetLastError() const { return mLastError; }

private:
    unsigned mWidth = 0;
    unsigned mHeight = 0;
    Format mFormat = kFormatNone;
    uint8_t mBitsPerPixel = 0;
    mem::vector<uint8_t> mPixels;
    Error mLastError = kErrorNone;
};

} // namespace GAME
