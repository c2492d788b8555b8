/*
 * Checks how Image loads, converts, flips and saves pixels, and how the graphics engine writes its
 * frame and off-screen surfaces through the same file formats. Files for the decoding tests come
 * from Encode, which has FreeImage write them, or are built byte by byte with Put when a header
 * has to lie. Nearly every check runs over one small 3 x 2 picture held in RGB, RGBA and grey,
 * made into an Image by Make and read back by PixelsOf. Failures are followed through the log as
 * well: a CapturingEngine collects the lines, and must exist before the failing call.
 */
#include "render/image.h"

#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "io/resourceloader.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"

#include <FreeImage.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::CapturingEngine;
using GAME::test::ReadFile;
using GAME::test::ScratchFolder;

namespace
{

using Bytes = std::vector<uint8_t>;

// Copies all GetDataSize() bytes, so comparing two results checks the length as well as the
// content. An image without data gives an empty vector.
Bytes PixelsOf(const Image& image)
{
    return Bytes(image.GetPixels(), image.GetPixels() + image.GetDataSize());
}

// Create gets a bare pointer and no length, so the vector must match the size and format: 3 x 2 in
// RGB needs 18 bytes. The oversized images in the WriteTGA test pass an empty vector instead.
Image Make(unsigned width, unsigned height, Image::Format format, const Bytes& pixels)
{
    Image image;
    image.Create(width, height, format, pixels.data());
    return image;
}

// The file FreeImage itself writes of a bitmap given top row first, red first: the oracle our
// decoder is checked against.
std::string Encode(FREE_IMAGE_FORMAT type, unsigned width, unsigned height, unsigned bits,
                   const Bytes& pixels)
{
    // The bitmap and the memory stream below are plain FreeImage handles, released by hand at the
    // end of this function.
    FIBITMAP* bitmap =
        FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bits));
    // An 8-bit bitmap stores palette indexes, not brightness. The ramp makes index i stand for
    // grey i, so a source byte of 150 is written as brightness 150.
    if (bits == 8)
    {
        RGBQUAD* palette = FreeImage_GetPalette(bitmap);
        for (int i = 0; i < 256; ++i)
        {
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
        }
    }
    // Whole bytes per pixel: 8, 24 and 32 bits give 1, 3 and 4. A depth below 8 would give 0 and
    // copy nothing.
    const unsigned bytes = bits / 8;
    for (unsigned y = 0; y < height; ++y)
    {
        BYTE* line = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
        for (unsigned x = 0; x < width; ++x)
        {
            // The source rows are packed without padding, unlike FreeImage's own lines. Pixel (1,
            // 1) of the RGB picture starts at (1 * 3 + 1) * 3 = 12, where kRGB holds 130.
            const uint8_t* pixel = pixels.data() + (y * width + x) * bytes;
            std::memcpy(line + x * bytes, pixel, bytes);
            if (bytes >= 3)
            {
                // FreeImage keeps colour as blue, green, red on little-endian machines, so red and
                // blue trade places. Alpha in the fourth byte stays put, and a grey pixel has
                // nothing to swap.
                std::swap(line[x * bytes], line[x * bytes + 2]);
            }
        }
    }
    FIMEMORY* memory = FreeImage_OpenMemory();
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(FreeImage_SaveToMemory(type, bitmap, memory, 0));
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    // The acquired pointer belongs to the memory stream, so the bytes are copied out before the
    // stream is closed.
    std::string file(reinterpret_cast<const char*>(data), size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return file;
}

// Loads from memory instead of from a path. Passing kFormatNone as the format keeps whatever the
// decoder found.
Image::Error LoadBytes(Image& image, const std::string& file, Image::Format format)
{
    return image.Load(file.data(), static_cast<unsigned>(file.size()), format);
}

// 3 x 2, every byte different.
const Bytes kRGB = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
// The same colours as kRGB with an alpha added, so dropping the alpha must give exactly kRGB. The
// pixel 70, 80, 90 has alpha 0 and still has to keep its colour, which shows that colours are not
// multiplied by alpha.
const Bytes kRGBA = {10,  20,  30,  255, 40,  50,  60,  128, 70,  80,  90,  0,
                     100, 110, 120, 1,   130, 140, 150, 2,   160, 170, 180, 3};
// One byte per pixel, also 3 x 2. Widened to RGB, each value is repeated three times.
const Bytes kGrey = {0, 50, 100, 150, 200, 250};

} // namespace

// Each case encodes its source with FreeImage, loads the file with the asked format and compares
// format and pixels. The conversions cover both directions of alpha: going to RGB drops it, and
// going to RGBA fills it with 255.
TEST(ImageTest, DecodesFilesTopRowFirstRedFirstInTheAskedOrDecodedFormat)
{
    struct Case
    {
        const char* name;
        FREE_IMAGE_FORMAT type;
        unsigned bits;
        // A reference to one of the constants above, which outlive the table. The expected pixels
        // are held by value because some rows spell them out in place.
        const Bytes& source;
        Image::Format asked;
        Image::Format expected;
        Bytes pixels;
    };
    const Case cases[] = {
        {"png rgb as decoded", FIF_PNG, 24, kRGB, Image::kFormatNone, Image::kFormatRGB, kRGB},
        {"png rgba as decoded", FIF_PNG, 32, kRGBA, Image::kFormatNone, Image::kFormatRGBA, kRGBA},
        {"png grey as decoded", FIF_PNG, 8, kGrey, Image::kFormatNone, Image::kFormatGrey, kGrey},
        {"tga rgb", FIF_TARGA, 24, kRGB, Image::kFormatRGB, Image::kFormatRGB, kRGB},
        {"rgba to rgb", FIF_PNG, 32, kRGBA, Image::kFormatRGB, Image::kFormatRGB, kRGB},
        {"rgb to rgba", FIF_PNG, 24, kRGB, Image::kFormatRGBA, Image::kFormatRGBA, {10,  20,  30,  255, 40,
                                                                                    50,  60,  255, 70,  80,
                                                                                    90,  255, 100, 110, 120,
                                                                                    255, 130, 140, 150, 255,
                                                                                    160, 170, 180, 255}},
        {"grey to rgb",
         FIF_PNG,
         8,
         kGrey,
         Image::kFormatRGB,
         Image::kFormatRGB,
         {0, 0, 0, 50, 50, 50, 100, 100, 100, 150, 150, 150, 200, 200, 200, 250, 250, 250}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Image image;
        ASSERT_EQ(LoadBytes(image, Encode(c.type, 3, 2, c.bits, c.source), c.asked), Image::kErrorNone);
        EXPECT_EQ(image.GetWidth(), 3u);
        EXPECT_EQ(image.GetHeight(), 2u);
        EXPECT_EQ(image.GetFormat(), c.expected);
        EXPECT_EQ(PixelsOf(image), c.pixels);
    }

    // JPEG is lossy: a flat colour comes back close.
    const Bytes flat = {200, 40, 90, 200, 40, 90, 200, 40, 90, 200, 40, 90, 200, 40, 90, 200, 40, 90};
    Image jpeg;
    ASSERT_EQ(LoadBytes(jpeg, Encode(FIF_JPEG, 3, 2, 24, flat), Image::kFormatNone), Image::kErrorNone);
    // Stops the test on another format, since the loop below reads 18 bytes and relies on three
    // bytes per pixel.
    ASSERT_EQ(jpeg.GetFormat(), Image::kFormatRGB);
    for (size_t i = 0; i < flat.size(); ++i)
    {
        EXPECT_NEAR(jpeg.GetPixels()[i], flat[i], 4) << i;
    }
}

TEST(ImageTest, UndecodableBytesAndMissingFilesFailWithAnEmptyImageAndALogLine)
{
    CapturingEngine engine;
    const std::string png = Encode(FIF_PNG, 3, 2, 24, kRGB);
    // Four ways to be no image: no bytes, plain text, the eight-byte PNG signature alone, and a
    // PNG cut in half, which is recognised as PNG but cannot be decoded to its end.
    const std::string inputs[] = {"", "not an image at all", png.substr(0, 8), png.substr(0, png.size() / 2)};
    for (const std::string& input : inputs)
    {
        SCOPED_TRACE(input.size());
        // Starts from a filled image, so the checks below prove that a failed load throws the old
        // pixels, size and format away instead of keeping them.
        Image image = Make(3, 2, Image::kFormatRGB, kRGB);
        EXPECT_EQ(LoadBytes(image, input, Image::kFormatNone), Image::kErrorBadData);
        EXPECT_EQ(image.GetLastError(), Image::kErrorBadData);
        EXPECT_EQ(image.GetDataSize(), 0u);
        EXPECT_EQ(image.GetWidth(), 0u);
        EXPECT_EQ(image.GetFormat(), Image::kFormatNone);
    }
    // The 19 is the length of the plain text input, so the line reports how many bytes were looked
    // at.
    EXPECT_TRUE(engine.Logged("image bytes: 19 bytes of no image type"));

    ScratchFolder folder("engine-image");
    Image image;
    // A file that cannot be opened has its own error, distinct from one that opens but does not
    // decode.
    EXPECT_EQ(image.Load((folder / "missing.png").c_str(), Image::kFormatNone), Image::kErrorCannotOpen);
    EXPECT_TRUE(engine.Logged("missing.png"));

    // A file that is no image: one line, naming it.
    const std::string notImage = folder / "notes.png";
    std::ofstream(notImage) << "plain text";
    // Drops the lines logged so far, so the count of one below belongs to this load alone.
    engine.Clear();
    EXPECT_EQ(image.Load(notImage.c_str(), Image::kFormatRGB), Image::kErrorBadData);
    ASSERT_EQ(engine.Records().size(), 1u);
    EXPECT_NE(engine.Records()[0].mText.find("notes.png"), std::string::npos);
}

// Little-endian fields written into a hand-made header.
void Put(std::string& bytes, size_t at, uint32_t value, int size)
{
    // Writes the lowest byte first: 30000 is 0x7530, so four bytes become 30 75 00 00. The string
    // must already reach at + size, because indexing does not grow it.
    for (int i = 0; i < size; ++i)
    {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

TEST(ImageTest, AHeaderClaimingTooManyPixelsIsRefusedBeforeDecoding)
{
    // 22 bytes of TGA naming 65535 x 65535 pixels, and BMPs naming 30000 x 30000 and a width just
    // past 8192 x 8192: each would have the decoder allocate for pixels that are not there.
    std::string tga(22, '\0');
    // Type 2 is uncompressed true colour. Width and height are 16-bit fields at bytes 12 and 14,
    // so 65535 is the largest side a TGA can name, and byte 16 is the depth in bits. The 22 bytes
    // are the 18-byte header and room for a single 32-bit pixel.
    tga[2] = 2;
    Put(tga, 12, 65535, 2);
    Put(tga, 14, 65535, 2);
    tga[16] = 32;
    auto bmp = [](uint32_t width, uint32_t height)
    {
        // A 14-byte file header, a 40-byte info header and 12 bytes of pixel data. Only the size
        // passed in is out of proportion; the other fields describe an ordinary 24-bit bitmap.
        std::string bytes(14 + 40 + 12, '\0');
        bytes[0] = 'B';
        bytes[1] = 'M';
        Put(bytes, 2, static_cast<uint32_t>(bytes.size()), 4);
        // Where the pixels start: 14 + 40 = 54.
        Put(bytes, 10, 54, 4);
        Put(bytes, 14, 40, 4);
        Put(bytes, 18, width, 4);
        Put(bytes, 22, height, 4);
        // One colour plane, then 24 bits per pixel.
        Put(bytes, 26, 1, 2);
        Put(bytes, 28, 24, 2);
        return bytes;
    };
    // 30000 x 30000 is 900,000,000 pixels. 8193 x 8192 is 67,117,056, just one column of 8192
    // above 8192 x 8192, so it pins the limit closely from above.
    const std::string inputs[] = {tga, bmp(30000, 30000), bmp(8193, 8192)};
    CapturingEngine engine;
    for (const std::string& input : inputs)
    {
        SCOPED_TRACE(input.size());
        engine.Clear();
        Image image = Make(3, 2, Image::kFormatRGB, kRGB);
        EXPECT_EQ(LoadBytes(image, input, Image::kFormatRGBA), Image::kErrorBadData);
        EXPECT_EQ(image.GetDataSize(), 0u);
        // One line for each refused header. The engine is cleared at the start of each round, so
        // earlier inputs do not count.
        ASSERT_EQ(engine.Records().size(), 1u);
        EXPECT_NE(engine.Records()[0].mText.find("the header claims"), std::string::npos)
            << engine.Records()[0].mText;
    }
    // The limit is on pixels, not on a side: a long thin image of the same header loads.
    Image thin;
    std::string strip = bmp(9000, 1);
    // One row of 9000 pixels takes 27000 bytes, already a multiple of four, so the BMP row needs
    // no padding. The pixels begin at byte 54, straight after the headers.
    strip.resize(54 + 27000 + 0, '\x7f');
    // The size field still holds the 66 bytes of the short file, so it is written again after the
    // resize.
    Put(strip, 2, static_cast<uint32_t>(strip.size()), 4);
    EXPECT_EQ(LoadBytes(thin, strip, Image::kFormatRGB), Image::kErrorNone);
    EXPECT_EQ(thin.GetWidth(), 9000u);
}

TEST(ImageTest, ATgaWhosePixelsWouldStartPastItsEndIsRefused)
{
    // Run-length TGAs whose id field, or colour map, runs past the last byte: none of their pixels
    // are in the file, and past an id field the decoder would size its read of them as a negative
    // count.
    auto tga = [](uint8_t idLength, uint8_t mapType, uint16_t mapEntries, uint8_t imageType, uint8_t depth)
    {
        // 18 header bytes and 153 bytes of filler. The header is then written over the front: id
        // length, colour map type, image type, first map entry, map entry count and bits per map
        // entry, origin, the 8 x 8 size, depth and descriptor.
        std::string bytes(171, '\x5a');
        bytes[0] = static_cast<char>(idLength);
        bytes[1] = static_cast<char>(mapType);
        bytes[2] = static_cast<char>(imageType);
        Put(bytes, 3, 0, 2);
        Put(bytes, 5, mapEntries, 2);
        bytes[7] = 24;
        Put(bytes, 8, 0, 4);
        Put(bytes, 12, 8, 2);
        Put(bytes, 14, 8, 2);
        bytes[16] = static_cast<char>(depth);
        bytes[17] = 8;
        return bytes;
    };
    // Pixels start after the header, the id field and the colour map. The first two would start at
    // 18 + 171 = 189 and 18 + 255 = 273; the third has 256 map entries of 3 bytes, so 18 + 768 =
    // 786. All are beyond 171. Types 10 and 9 are the run-length forms of true colour and colour
    // mapped.
    const std::string inputs[] = {tga(171, 0, 0, 10, 32), tga(255, 0, 0, 10, 24), tga(0, 1, 256, 9, 8)};
    CapturingEngine engine;
    for (const std::string& input : inputs)
    {
        // Goes through uint8_t first, because where char is signed an id length of 171 would print
        // as a negative number.
        SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(input[0])));
        engine.Clear();
        Image image = Make(3, 2, Image::kFormatRGB, kRGB);
        EXPECT_EQ(LoadBytes(image, input, Image::kFormatNone), Image::kErrorBadData);
        EXPECT_EQ(image.GetDataSize(), 0u);
        EXPECT_TRUE(engine.Logged("past the end of its 171 bytes"));
    }
    // The same header with its id field inside the file still decodes.
    Image image;
    // Here the pixels start at 18 + 10 = 28, well inside the file, so the check must not refuse id
    // fields as such.
    EXPECT_EQ(LoadBytes(image, tga(10, 0, 0, 10, 32), Image::kFormatNone), Image::kErrorNone);
    EXPECT_EQ(image.GetWidth(), 8u);
}

TEST(ImageTest, WriteTGAWritesAnUncompressedBottomUpBlueFirstFile)
{
    const Image image = Make(3, 2, Image::kFormatRGBA, kRGBA);
    BinaryWriter writer;
    ASSERT_TRUE(image.WriteTGA(writer));
    // The 18-byte header holds type 2, width 3, height 2, 32 bits and a descriptor of 0, whose
    // origin bits mean bottom row first. With 2 rows of 12 bytes the file has 42 bytes.
    const Bytes expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 0,
                            // Bottom row first, each pixel blue, green, red, alpha.
                            120, 110, 100, 1, 150, 140, 130, 2, 180, 170, 160, 3, 30, 20, 10, 255, 60, 50, 40,
                            128, 90, 80, 70, 0};
    EXPECT_EQ(Bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength()), expected);

    // FreeImage reads our bytes back as the same image.
    Image reloaded;
    // Loading undoes both the row order and the blue-first order, so the result is compared with
    // the source directly.
    ASSERT_EQ(reloaded.Load(writer.GetBuffer(), writer.GetLength(), Image::kFormatNone), Image::kErrorNone);
    EXPECT_EQ(PixelsOf(reloaded), kRGBA);

    CapturingEngine engine;
    // Three reasons to refuse: a grey image, a side of 65536, which does not fit the header's
    // 16-bit fields, and an image with no format at all.
    const Image refused[] = {Make(3, 2, Image::kFormatGrey, kGrey), Make(65536, 1, Image::kFormatRGB, {}),
                             Make(1, 65536, Image::kFormatRGBA, {}), Image()};
    for (const Image& image : refused)
    {
        BinaryWriter empty;
        EXPECT_FALSE(image.WriteTGA(empty));
        // A refusal must come before the header is written, so the writer stays empty.
        EXPECT_EQ(empty.GetLength(), 0u);
    }
    EXPECT_TRUE(engine.Logged("65536"));
}

TEST(ImageTest, FlipsAndFormatChangesMovePixelsAsDrawn)
{
    // The change is a plain function pointer; the lambdas capture nothing and so convert to it.
    // The format cases also check the returned bool inside the lambda, and a refused change must
    // leave the pixels as they were.
    struct Case
    {
        const char* name;
        void (*change)(Image&);
        unsigned width, height;
        Bytes pixels;
    };
    // The 3 x 2 RGB image: row 0 is a b c, row 1 is d e f.
    const Case cases[] = {
        {"horizontal",
         [](Image& i) { i.FlipHorizontally(); },
         3,
         2,
         {70, 80, 90, 40, 50, 60, 10, 20, 30, 160, 170, 180, 130, 140, 150, 100, 110, 120}},
        {"vertical",
         [](Image& i) { i.FlipVertically(); },
         3,
         2,
         {100, 110, 120, 130, 140, 150, 160, 170, 180, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
        // Columns become rows: a d / b e / c f, two wide and three high.
        {"diagonal",
         [](Image& i) { i.FlipDiagonally(); },
         2,
         3,
         {10, 20, 30, 100, 110, 120, 40, 50, 60, 130, 140, 150, 70, 80, 90, 160, 170, 180}},
        {"to grey",
         [](Image& i) { EXPECT_TRUE(i.ChangeFormat(Image::kFormatGrey)); },
         3,
         2,
         {18, 48, 78, 108, 138, 168}},
        {"to rgb unchanged", [](Image& i) { EXPECT_TRUE(i.ChangeFormat(Image::kFormatRGB)); }, 3, 2, kRGB},
        {"to rgba refused", [](Image& i) { EXPECT_FALSE(i.ChangeFormat(Image::kFormatRGBA)); }, 3, 2, kRGB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Image image = Make(3, 2, Image::kFormatRGB, kRGB);
        // Turning to grey weights the channels: 10, 20, 30 becomes 18 and not the plain mean of
        // 20. Raising all three channels by 30 raises the grey by 30, hence 18, 48, 78 and so on.
        c.change(image);
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        // The pitch is the bytes of a row with no padding. After the diagonal flip it is 2 * 3 =
        // 6, and 6 * 3 rows gives 18, so the pitch has to follow the new width.
        EXPECT_EQ(image.GetPitch() * image.GetHeight(), c.pixels.size());
        EXPECT_EQ(PixelsOf(image), c.pixels);
    }

    Image rgba = Make(3, 2, Image::kFormatRGBA, kRGBA);
    EXPECT_TRUE(rgba.ChangeFormat(Image::kFormatRGB));
    EXPECT_EQ(PixelsOf(rgba), kRGB);
    Image grey = Make(3, 2, Image::kFormatGrey, kGrey);
    // Alpha cannot be added by ChangeFormat, though Load does add it when asked for RGBA. The same
    // object is then changed to RGB, which shows that the refusal left its pixels usable.
    EXPECT_FALSE(grey.ChangeFormat(Image::kFormatRGBA));
    EXPECT_EQ(grey.GetFormat(), Image::kFormatGrey);
    EXPECT_TRUE(grey.ChangeFormat(Image::kFormatRGB));
    EXPECT_EQ(PixelsOf(grey),
              Bytes({0, 0, 0, 50, 50, 50, 100, 100, 100, 150, 150, 150, 200, 200, 200, 250, 250, 250}));
}

// Sides that are no multiple of any tile or vector width, in every pixel size, against the
// definition: pixel (x, y) moves to (y, x).
TEST(ImageTest, ADiagonalFlipOfALargeImageMovesEveryPixelToItsMirror)
{
    const unsigned width = 203;
    const unsigned height = 70;
    for (const Image::Format format : {Image::kFormatGrey, Image::kFormatRGB, Image::kFormatRGBA})
    {
        SCOPED_TRACE(static_cast<int>(format));
        const size_t bytes = format == Image::kFormatGrey ? 1 : format == Image::kFormatRGB ? 3 : 4;
        Bytes pixels(width * height * bytes);
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            // The i / 251 term keeps the pattern from repeating every 256 bytes. With i * 7 alone,
            // bytes 0 and 256 would both be 0; here byte 256 is 1792 + 1, which is 1 after the
            // cast, so a pixel moved from the wrong place shows.
            pixels[i] = static_cast<uint8_t>(i * 7 + i / 251);
        }
        Image image = Make(width, height, format, pixels);
        image.FlipDiagonally();
        ASSERT_EQ(image.GetWidth(), height);
        ASSERT_EQ(image.GetHeight(), width);
        Bytes expected(pixels.size());
        for (size_t y = 0; y < height; ++y)
        {
            for (size_t x = 0; x < width; ++x)
            {
                // The flipped image is height pixels wide, so its rows step by height. Pixel (2,
                // 1) moves from index 1 * 203 + 2 = 205 to index 2 * 70 + 1 = 141.
                std::memcpy(&expected[(x * height + y) * bytes], &pixels[(y * width + x) * bytes], bytes);
            }
        }
        EXPECT_EQ(PixelsOf(image), expected);
    }
}

TEST(ImageTest, SavedFilesReloadBottomRowFirstAndASaveNeverChangesThePixels)
{
    ScratchFolder folder("engine-image");
    Image image = Make(3, 2, Image::kFormatRGBA, kRGBA);

    // The test makes neither of the two inner folders, so Save has to create them.
    const std::string tga = folder / "deep/er/shot.tga";
    ASSERT_EQ(image.Save(tga.c_str(), Image::kFileFormatTGA), Image::kErrorNone);
    EXPECT_EQ(PixelsOf(image), kRGBA);
    Image reloaded;
    ASSERT_EQ(reloaded.Load(tga.c_str(), Image::kFormatNone), Image::kErrorNone);
    // The reloaded file matches the source with its rows reversed. The image itself stays flipped
    // for the rest of the test.
    image.FlipVertically();
    EXPECT_EQ(PixelsOf(reloaded), PixelsOf(image));
    const std::string raw = ReadFile(tga);
    // Guards the read of the image type at byte 2 below.
    ASSERT_GE(raw.size(), 18u);
    EXPECT_EQ(raw[2], 10) << "run-length encoded true colour";

    // An RGBA image saves as a 24-bit JPEG and keeps its own alpha.
    const std::string jpeg = folder / "shot.jpg";
    ASSERT_EQ(image.Save(jpeg.c_str(), Image::kFileFormatJPEG), Image::kErrorNone);
    EXPECT_EQ(image.GetFormat(), Image::kFormatRGBA);
    ASSERT_EQ(reloaded.Load(jpeg.c_str(), Image::kFormatNone), Image::kErrorNone);
    EXPECT_EQ(reloaded.GetFormat(), Image::kFormatRGB);
    EXPECT_EQ(reloaded.GetWidth(), 3u);

    const std::string other = folder / "shot.bmp";
    // A format value that Save does not handle is refused before a file is created.
    EXPECT_EQ(image.Save(other.c_str(), static_cast<Image::FileFormat>(2)), Image::kErrorBadData);
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(Image().Save(other.c_str(), Image::kFileFormatTGA), Image::kErrorNoFormat);

    CapturingEngine engine;
    // The first save made deep a folder, so it cannot be opened as a file to write.
    EXPECT_EQ(image.Save((folder / "deep").c_str(), Image::kFileFormatTGA), Image::kErrorSaveFailed);
    EXPECT_TRUE(engine.Logged("could not be saved"));
}

TEST(ImageTest, AScreenShotOfTheHeadlessFrameReloadsAsTheClearColourAndAFailedSaveIsReported)
{
    CapturingEngine log;
    ScratchFolder folder("engine-image");
    FileSystem files;
    files.AddSource(FileSystem::kPartitionMain, folder.Path(), "", false, false, false);
    // The engine keeps using this file system through the pointer. The locals die in reverse
    // order, files before log, so the pointer is set back to null at the end of the test.
    log.SetFileSystem(&files);
    ResourceLoader loader{1};
    {
        GraphicsEngine graphics;
        const GraphicsEngineSettings settings = test::HeadlessSettings(40, 24);
        ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
        ASSERT_TRUE(graphics.Initialize(nullptr, settings, &loader));
        RenderDevice* device = graphics.GetRenderDevice();
        device->SetClearColor(Color(0.0f, 1.0f, 0.0f, 1.0f));
        device->Clear(1, 1.0f);

        for (const Image::FileFormat format : {Image::kFileFormatTGA, Image::kFileFormatJPEG})
        {
            SCOPED_TRACE(format);
            const std::string file =
                folder / (format == Image::kFileFormatTGA ? "shots/frame.tga" : "frame.jpg");
            ASSERT_TRUE(graphics.SaveScreenShot(file.c_str(), format));
            Image shot;
            ASSERT_EQ(shot.Load(file.c_str(), Image::kFormatRGB), Image::kErrorNone);
            EXPECT_EQ(shot.GetWidth(), 40u);
            EXPECT_EQ(shot.GetHeight(), 24u);
            int wrong = 0;
            for (size_t i = 0; i < shot.GetDataSize(); i += 3)
            {
                const uint8_t* pixel = shot.GetPixels() + i;
                // The tolerance of 4 is for JPEG; the whole condition counts a pixel once. Summing
                // gives one failure with a number instead of up to 960 separate ones for 40 x 24
                // pixels.
                wrong += pixel[0] > 4 || pixel[1] < 251 || pixel[2] > 4 ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0);
        }

        // A folder in the path that is a file: nothing can be written, and the caller hears so.
        std::ofstream(folder / "blocker") << "x";
        EXPECT_FALSE(graphics.SaveScreenShot((folder / "blocker/frame.tga").c_str(), Image::kFileFormatTGA));
        // A null surface is reported as a failure too, even with a path that could be written.
        EXPECT_FALSE(
            graphics.SaveRenderSurface((folder / "frame.tga").c_str(), Image::kFileFormatTGA, nullptr));
    }
    log.SetFileSystem(nullptr);
}

TEST(ImageTest, AnOffScreenSurfaceSavesTopRowFirstAndAFailedSaveIsReported)
{
    CapturingEngine log;
    ScratchFolder folder("engine-image");
    ResourceLoader loader{1};
    GraphicsEngine graphics;
    const GraphicsEngineSettings settings = test::HeadlessSettings(6, 4);
    ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
    ASSERT_TRUE(graphics.Initialize(nullptr, settings, &loader));
    RenderDevice* device = graphics.GetRenderDevice();
    RenderSurface* surface =
        device->CreateRenderSurface(6, 4, kRenderFormatColor32, kRenderFormatNone, false);
    ASSERT_NE(surface, nullptr);

    // Every pixel its own colour (stored blue first), so a flipped or shifted save shows.
    unsigned pitch = 0;
    // Lock reports the bytes per row, which may be more than 6 * 4 = 24, so rows are stepped by
    // pitch and not by the width.
    auto* texels = static_cast<uint8_t*>(surface->GetTexture()->Lock(&pitch, 0));
    ASSERT_NE(texels, nullptr);
    // The largest values are 40 * 5 = 200 and 60 * 3 = 180, so nothing wraps in a byte. Red tells
    // the column and green the row: pixel (2, 1) is 80, 60, 200.
    auto colour = [](unsigned x, unsigned y) {
        return std::array<uint8_t, 3>{uint8_t(40 * x), uint8_t(60 * y), 200};
    };
    for (unsigned y = 0; y < 4; ++y)
    {
        for (unsigned x = 0; x < 6; ++x)
        {
            const auto rgb = colour(x, y);
            uint8_t* texel = texels + y * pitch + x * 4;
            texel[0] = rgb[2];
            texel[1] = rgb[1];
            texel[2] = rgb[0];
            texel[3] = 255;
        }
    }
    // Ends the write to the texture before the surface is read back for saving.
    surface->GetTexture()->Unlock();

    const std::string file = folder / "target.tga";
    ASSERT_TRUE(graphics.SaveRenderSurface(file.c_str(), Image::kFileFormatTGA, surface));
    Image saved;
    ASSERT_EQ(saved.Load(file.c_str(), Image::kFormatRGB), Image::kErrorNone);
    ASSERT_EQ(saved.GetWidth(), 6u);
    ASSERT_EQ(saved.GetHeight(), 4u);
    for (unsigned y = 0; y < 4; ++y)
    {
        for (unsigned x = 0; x < 6; ++x)
        {
            const uint8_t* pixel = saved.GetPixels() + (y * 6 + x) * 3;
            // The extra parentheses keep the commas of the braced list from splitting the macro's
            // arguments.
            EXPECT_EQ((std::array<uint8_t, 3>{pixel[0], pixel[1], pixel[2]}), colour(x, y)) << x << "," << y;
        }
    }

    // An unknown file format and an unwritable path are both failures the caller hears of.
    EXPECT_FALSE(graphics.SaveRenderSurface((folder / "target.bmp").c_str(),
                                            static_cast<Image::FileFormat>(2), surface));
    std::ofstream(folder / "blocker") << "x";
    // The parent in this path is a file, so no folder can be made there.
    EXPECT_FALSE(
        graphics.SaveRenderSurface((folder / "blocker/target.jpg").c_str(), Image::kFileFormatJPEG, surface));
    // The surface came from the device, so it goes back while the device still exists.
    device->DestroySurface(&surface);
}
