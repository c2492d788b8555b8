#pragma once
// A pixel buffer in main memory: decoded from any file FreeImage recognises, saved as JPEG or TGA
// through it, written as uncompressed TGA by our own writer, flipped and converted between its
// three pixel formats.
#include "engine/core/containers.h"

#include <cstddef>
#include <cstdint>

namespace GAME
{

class BinaryWriter;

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
    // Reads the whole file and decodes it; kErrorCannotOpen when it cannot be read.
    Error Load(const char* fileName, Format format);
    // Decodes the bytes into rows top to bottom, red first. With kFormatNone the format follows
    // the decoded depth (32 bits or more RGBA, below 24 grey, else RGB). A failed decode leaves
    // the image empty.
    Error Load(const void* data, unsigned size, Format format);
    // Uncompressed TGA, bottom row first, blue first; RGB and RGBA only, at most 65535 a side
    // (the header holds 16 bits), else nothing is written.
    bool WriteTGA(BinaryWriter& writer) const;

    // Left column becomes right column.
    void FlipHorizontally();
    // Top row becomes bottom row.
    void FlipVertically();
    // Transposes: pixel (x, y) takes (y, x), and width and height swap.
    void FlipDiagonally();
    // To grey from RGB or RGBA; to RGB from grey or RGBA. True when the image has the format.
    bool ChangeFormat(Format format);

    // Saves the buffer's first row as the image's bottom row (callers holding a top-first buffer
    // flip it first); JPEG at best quality, TGA run-length encoded. Creates missing folders.
    Error Save(const char* fileName, FileFormat fileFormat);

    unsigned GetWidth() const { return mWidth; }
    unsigned GetHeight() const { return mHeight; }
    Format GetFormat() const { return mFormat; }
    unsigned GetPitch() const { return mBitsPerPixel / 8 * mWidth; }
    uint8_t* GetPixels() { return mPixels.data(); }
    const uint8_t* GetPixels() const { return mPixels.data(); }
    size_t GetDataSize() const { return mPixels.size(); }
    Error GetLastError() const { return mLastError; }

private:
    size_t BytesPerPixel() const { return mBitsPerPixel / 8; }
    size_t RowBytes() const { return BytesPerPixel() * mWidth; }

    unsigned mWidth = 0;
    unsigned mHeight = 0;
    Format mFormat = kFormatNone;
    uint8_t mBitsPerPixel = 0;
    mem::vector<uint8_t> mPixels;
    Error mLastError = kErrorNone;
};

} // namespace GAME
