/*
 * Checks how DDS images are parsed and how the headless device turns them into textures. Files are
 * built in memory, sometimes spoiled by overwriting header words, and passed to the size query and
 * the reader, or to the device that creates a texture from them. The first test compares the
 * builder's headers with hand-typed ones, and the later tests rely on that builder for both their
 * input and the expected level bytes. A reduction, the number of top levels to leave out, runs
 * through nearly all of it.
 */
#include "render_headless/ddsfile.h"
#include "render_headless/headlessdevice.h"

#include "fixtures/enginefixture.h"
#include "lib/ddswriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace GAME;
using GAME::test::CapturingEngine;

namespace
{

// Spells a header word lowest byte first whatever the host's byte order: 0x81007 becomes 07 10 08
// 00. The cast to char keeps the low eight bits of each shift.
std::string Le32(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
    {
        bytes[i] = char(value >> (8 * i));
    }
    return bytes;
}

// Overwrites one header word in place, leaving the length alone as long as four bytes exist at
// that offset. The callers apply it to complete files, before anything is cut off.
void SetWord(std::string& bytes, size_t at, uint32_t value)
{
    bytes.replace(at, 4, Le32(value));
}

// What the device's loader hands over first: up to 244 bytes of the file.
unsigned HeaderBytes(const std::string& file)
{
    // A file shorter than that passes its whole size, so a 148-byte file passes 148. The explicit
    // size_t lets size() and the int literal share one type.
    return unsigned(std::min<size_t>(file.size(), 244));
}

// Number of levels down to 1 x 1, which the larger side decides: 32 has six significant bits and
// halves through 32, 16, 8, 4, 2, 1. Odd sides round down, so 5 x 3 gives 3 levels (5, 2, 1).
uint32_t FullChain(uint32_t width, uint32_t height)
{
    return uint32_t(std::bit_width(std::max(width, height)));
}

// The layout pinned once by hand, so the reader and the writer cannot share a misreading: a 4 x 4
// DXT1 image of one level, and a 2 x 2 image of blue, green, red, alpha bytes with its 1 x 1 level.
TEST(DdsFile, ReadsTheLayoutTypedOutByHand)
{
    // The words fall at fixed offsets that the later tests patch: flags at 8, height at 12, width
    // at 16, level count at 28, pixel format size at 76, its flags at 80 and the four-cc at 84.
    const std::string dxt1Header = std::string("DDS ") + Le32(124) + Le32(0x81007) + Le32(4) + Le32(4) +
                                   Le32(8) + Le32(0) + Le32(1) + std::string(44, '\0') + Le32(32) + Le32(4) +
                                   std::string("DXT1") + std::string(20, '\0') + Le32(0x1000) +
                                   std::string(16, '\0');
    // The 8 after the two sides is the row size, 2 pixels of 4 bytes. The red mask 0x00FF0000
    // picks the third byte of a little-endian pixel, which is what makes the stored order blue
    // first.
    const std::string bgraHeader =
        std::string("DDS ") + Le32(124) + Le32(0x2100F) + Le32(2) + Le32(2) + Le32(8) + Le32(0) + Le32(2) +
        std::string(44, '\0') + Le32(32) + Le32(0x41) + Le32(0) + Le32(32) + Le32(0x00FF0000) +
        Le32(0x0000FF00) + Le32(0x000000FF) + Le32(0xFF000000) + Le32(0x401008) + std::string(16, '\0');
    // A miscounted filler string would shift every later word, so the typed length is settled
    // before the headers are compared.
    ASSERT_EQ(dxt1Header.size(), 128u);
    ASSERT_EQ(bgraHeader.size(), 128u);
    // Ties the writer to the hand-typed bytes; without this, the tests below would show no more
    // than that reader and writer agree.
    EXPECT_EQ(BuildDds(DdsPixels::kDxt1, 4, 4, 1).substr(0, 128), dxt1Header);
    EXPECT_EQ(BuildDds(DdsPixels::kBgra8, 2, 2).substr(0, 128), bgraHeader);

    // One 4 x 4 DXT1 block takes 8 bytes, so this is exactly the one level the header announces.
    const std::string dxt1 = dxt1Header + std::string(8, 'b');
    DdsImage image;
    ASSERT_TRUE(ReadDds(dxt1.data(), unsigned(dxt1.size()), 0, image));
    EXPECT_EQ(image.mFormat, DdsFormat::kDxt1);
    EXPECT_EQ(image.mWidth, 4u);
    EXPECT_EQ(image.mHeight, 4u);
    ASSERT_EQ(image.mLevelCount, 1u);
    EXPECT_EQ(image.mLevels[0].mOffset, 128u);
    EXPECT_EQ(image.mLevels[0].mSize, 8u);

    // The 2 x 2 level takes 16 bytes and the 1 x 1 level 4, so the second starts at 128 + 16 = 144
    // and the file ends at 148.
    const std::string bgra = bgraHeader + std::string(16, 'p') + std::string(4, 'q');
    ASSERT_TRUE(ReadDds(bgra.data(), unsigned(bgra.size()), 0, image));
    EXPECT_EQ(image.mFormat, DdsFormat::kBgra8);
    ASSERT_EQ(image.mLevelCount, 2u);
    EXPECT_EQ(image.mLevels[1].mOffset, 144u);
    EXPECT_EQ(image.mLevels[1].mSize, 4u);
    EXPECT_EQ(image.mLevels[1].mWidth, 1u);
    EXPECT_EQ(GetDdsDataSize(bgra.data(), HeaderBytes(bgra), 0), 148u);
}

// Tries each shape with reductions from one below zero to one past its level count, so both ends
// of the clamping are covered, and compares every kept level with the bytes the writer makes for
// it.
TEST(DdsFile, AReductionLeavesOutTopLevelsButNeverTheLast)
{
    struct Shape
    {
        DdsPixels pixels;
        DdsFormat format;
        uint32_t width;
        uint32_t height;
        uint32_t levels; // 0: the whole chain
    };
    const Shape shapes[] = {
        // Uncompressed, square and oblong, down to 1 x 1
        {DdsPixels::kBgra8, DdsFormat::kBgra8, 8, 8, 0},
        {DdsPixels::kRgba8, DdsFormat::kRgba8, 16, 4, 0},
        {DdsPixels::kBgra8, DdsFormat::kBgra8, 1, 1, 0},
        // Block compressed: levels under 4 x 4 still take a whole block; odd sides round up
        {DdsPixels::kDxt1, DdsFormat::kDxt1, 64, 32, 0},
        {DdsPixels::kDxt3, DdsFormat::kDxt3, 5, 3, 0},
        {DdsPixels::kDxt5, DdsFormat::kDxt5, 3, 12, 0},
        // A chain that stops early, and a single level
        {DdsPixels::kDxt5, DdsFormat::kDxt5, 256, 128, 4},
        {DdsPixels::kDxt1, DdsFormat::kDxt1, 8, 8, 1},
    };
    for (const Shape& shape : shapes)
    {
        const uint32_t levels = shape.levels != 0 ? shape.levels : FullChain(shape.width, shape.height);
        const std::string file = BuildDds(shape.pixels, shape.width, shape.height, shape.levels);
        for (int reduction = -1; reduction <= int(levels) + 1; ++reduction)
        {
            SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height << " format "
                                              << int(shape.pixels) << " reduction " << reduction);
            // The rule under test: a negative reduction skips nothing and a large one stops at the
            // last level. For 8 x 8 with four levels, -1 skips 0 and 5 skips 3, leaving the 1 x 1
            // level. The clamp is done in int because the reduction may be negative.
            const uint32_t skipped = uint32_t(std::clamp(reduction, 0, int(levels) - 1));
            DdsImage image;
            ASSERT_TRUE(ReadDds(file.data(), unsigned(file.size()), reduction, image));
            EXPECT_EQ(image.mFormat, shape.format);
            // The shift alone can reach zero on the shorter side: 16 x 4 at level 3 gives 4 >> 3 =
            // 0, which counts as 1.
            EXPECT_EQ(image.mWidth, std::max(shape.width >> skipped, 1u));
            EXPECT_EQ(image.mHeight, std::max(shape.height >> skipped, 1u));
            ASSERT_EQ(image.mLevelCount, levels - skipped);
            for (uint32_t kept = 0; kept < image.mLevelCount; ++kept)
            {
                // Kept levels are numbered from 0 again, while the writer is asked for bytes by
                // the level's number in the whole file.
                const uint32_t level = skipped + kept;
                const DdsLevel& place = image.mLevels[kept];
                EXPECT_EQ(place.mWidth, std::max(shape.width >> level, 1u));
                EXPECT_EQ(place.mHeight, std::max(shape.height >> level, 1u));
                // Checked first because substr throws when the offset lies past the end and
                // silently shortens a range that overruns it.
                ASSERT_LE(size_t(place.mOffset) + place.mSize, file.size());
                EXPECT_EQ(file.substr(place.mOffset, place.mSize),
                          DdsLevelBytes(shape.pixels, place.mWidth, place.mHeight, level))
                    << "level " << level;
            }
            // The size does not shrink with the reduction: the skipped levels lie in front of the
            // kept ones, so the file is still needed up to its end.
            EXPECT_EQ(GetDdsDataSize(file.data(), HeaderBytes(file), reduction), file.size());
        }
    }
}

// The loader reads the header, asks how much of the file it needs, and reads only that.
TEST(DdsFile, DataSizeComesFromTheHeaderAndStopsAtTheChainsEnd)
{
    const std::string file = BuildDds(DdsPixels::kDxt5, 32, 32);
    const std::string trailed = file + std::string(300, 't');
    // The 128 header bytes are enough for the answer. Six DXT5 levels take 1024 + 256 + 64 + 3 *
    // 16 = 1392 bytes, so the result is 1520 and the 300 trailing bytes are not counted.
    EXPECT_EQ(GetDdsDataSize(trailed.data(), 128, 2), file.size());
    EXPECT_EQ(GetDdsDataSize(trailed.data(), HeaderBytes(trailed), 0), file.size());

    DdsImage image;
    EXPECT_TRUE(ReadDds(trailed.data(), unsigned(trailed.size()), 1, image));
    // Here the header is sound but none of the levels it describes is within the length given, so
    // the read has to fail even though the size query succeeds on the same bytes.
    EXPECT_FALSE(ReadDds(file.data(), 128, 0, image));
}

// Tools write the level count without its flag, or a count of 0, meaning one level.
TEST(DdsFile, ALevelCountWithoutItsFlagOrOfZeroMeansOneLevel)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        uint32_t count;
    };
    // The two flag words differ in the bit 0x20000 alone, the one that says a level count is
    // present.
    const Case cases[] = {
        {"count without the flag", 0x81007, 6},
        {"flag with a count of 0", 0xA1007, 0},
    };
    const std::string built = BuildDds(DdsPixels::kDxt1, 32, 32);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string file = built;
        SetWord(file, 8, c.flags);
        SetWord(file, 28, c.count);
        DdsImage image;
        // With a single level there is nothing to leave out, so a reduction of 3 still yields the
        // full 32 x 32 image.
        ASSERT_TRUE(ReadDds(file.data(), unsigned(file.size()), 3, image));
        ASSERT_EQ(image.mLevelCount, 1u);
        EXPECT_EQ(image.mWidth, 32u);
        EXPECT_EQ(image.mLevels[0].mOffset, 128u);
        // 32 x 32 is 8 by 8 blocks of 8 bytes, so 640 in all. The smaller levels still present in
        // the built file are not counted.
        EXPECT_EQ(GetDdsDataSize(file.data(), HeaderBytes(file), 3), 128u + 8 * 8 * 8);
    }
}

// Each row copies a good file, spoils one thing in it and expects the reader to refuse it with a
// message naming the cause. The size query must answer 0 as well, unless the header is intact and
// just the level data is missing.
TEST(DdsFile, RefusesShortInconsistentOrOversizedFilesWithALogLine)
{
    const std::string dxt1 = BuildDds(DdsPixels::kDxt1, 16, 16); // five levels
    // Three levels of 64, 16 and 4 bytes after the header, hence the end at byte 212 that a row
    // below expects in the log.
    const std::string bgra = BuildDds(DdsPixels::kBgra8, 4, 4);
    struct Case
    {
        const char* what;
        // Refers to one of the two strings above and stays unspoiled, so it can still supply the
        // expected size after the copy has been cut.
        const std::string& base;
        std::function<void(std::string&)> spoil;
        const char* logged;
        bool sizeKnown; // the header alone is sound: only the whole file falls short
    };
    const Case cases[] = {
        // Short
        {"nothing", dxt1, [](std::string& f) { f.clear(); }, "0 bytes cannot hold its 128-byte header",
         false},
        {"header cut short", dxt1, [](std::string& f) { f.resize(127); }, "127 bytes cannot hold", false},
        {"last level cut short", dxt1, [](std::string& f) { f.pop_back(); }, "mip levels end at byte", true},
        {"levels missing", bgra, [](std::string& f) { f.resize(128 + 64); }, "end at byte 212", true},
        // Inconsistent header
        {"wrong tag", dxt1, [](std::string& f) { f[3] = 'X'; }, "does not begin with \"DDS \"", false},
        {"header size 123", dxt1, [](std::string& f) { SetWord(f, 4, 123); }, "header size 123", false},
        {"header size of the file", dxt1, [](std::string& f) { SetWord(f, 4, 128); }, "header size 128",
         false},
        {"pixel format size 0", dxt1, [](std::string& f) { SetWord(f, 76, 0); }, "pixel format size 0",
         false},
        {"levels past 1 x 1", dxt1, [](std::string& f) { SetWord(f, 28, 6); }, "6 mip levels", false},
        {"level count of all bits", dxt1, [](std::string& f) { SetWord(f, 28, 0xFFFFFFFF); }, "at most 5",
         false},
        // Dimensions
        {"zero width", dxt1, [](std::string& f) { SetWord(f, 16, 0); }, "size 0 x 16", false},
        {"zero height", dxt1, [](std::string& f) { SetWord(f, 12, 0); }, "size 16 x 0", false},
        {"one past the largest side", bgra, [](std::string& f) { SetWord(f, 16, 16385); }, "outside", false},
        {"sides of all bits", dxt1,
         [](std::string& f)
         {
             // With both sides at the 32-bit maximum, rounding up to blocks or multiplying out a
             // size in 32 bits would wrap, so the refusal must rest on the range of the sides.
             SetWord(f, 12, 0xFFFFFFFF);
             SetWord(f, 16, 0xFFFFFFFF);
         },
         "outside 1..16384", false},
        // Pixel formats this reader does not take
        {"premultiplied DXT2", dxt1, [](std::string& f) { f.replace(84, 4, "DXT2"); }, "four-cc 'DXT2'",
         false},
        {"extended header", dxt1, [](std::string& f) { f.replace(84, 4, "DX10"); }, "four-cc 'DX10'", false},
        {"unprintable four-cc", dxt1, [](std::string& f) { SetWord(f, 84, 0x01000000); }, "'???\?'", false},
        {"neither four-cc nor RGB", bgra, [](std::string& f) { SetWord(f, 80, 0x20000); }, "neither", false},
        {"24-bit RGB", bgra, [](std::string& f) { SetWord(f, 88, 24); }, "RGB layout (24 bits", false},
        {"16-bit masks", bgra, [](std::string& f) { SetWord(f, 92, 0xF800); }, "0x0000f800", false},
        // Shapes other than one 2D image
        {"cube map", dxt1, [](std::string& f) { SetWord(f, 112, 0xFE00); }, "cube maps", false},
        {"volume", bgra, [](std::string& f) { SetWord(f, 112, 0x200000); }, "volume", false},
        {"depth without caps", bgra,
         [](std::string& f)
         {
             // The flags now announce a depth of 4 while the word at 112, which marks the plain
             // volume row, stays zero. The depth alone has to be enough for a refusal.
             SetWord(f, 8, 0x80100F);
             SetWord(f, 24, 4);
         },
         "volume", false},
    };
    CapturingEngine engine;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string file = c.base;
        c.spoil(file);
        // Without this, a line logged for an earlier row could satisfy the check at the end of
        // this one.
        engine.Clear();

        const unsigned expectedSize = c.sizeKnown ? unsigned(c.base.size()) : 0;
        EXPECT_EQ(GetDdsDataSize(file.data(), HeaderBytes(file), 0), expectedSize);
        DdsImage image;
        EXPECT_FALSE(ReadDds(file.data(), unsigned(file.size()), 0, image));
        // A reduction does not excuse a damaged file. With the last level cut short, skipping
        // three of five levels still keeps that last one.
        EXPECT_FALSE(ReadDds(file.data(), unsigned(file.size()), 3, image));
        EXPECT_TRUE(engine.Logged(c.logged));
    }
    // No header at all.
    EXPECT_EQ(GetDdsDataSize(nullptr, 244, 0), 0u);
    // A null pointer is refused whatever length comes with it.
    DdsImage image;
    EXPECT_FALSE(ReadDds(nullptr, 1000, 0, image));
}

// The device keeps the levels a reduction leaves, as they lie in the file, in the texture it
// makes, and gives their memory back when the texture is destroyed.
TEST(HeadlessDeviceDds, ATextureHoldsTheLevelsItsReductionKeeps)
{
    struct Case
    {
        DdsPixels pixels;
        uint32_t width;
        uint32_t height;
        int reduction;
        RenderTextureFormat format;
        int keptWidth;
        int keptHeight;
        unsigned levels;
        // Bytes in one row of the first kept level, counted in blocks for compressed formats: 16
        // pixels of DXT1 are 4 blocks of 8 bytes, 32, and 12 pixels of DXT3 are 3 blocks of 16,
        // 48.
        unsigned pitch;
    };
    const Case cases[] = {
        {DdsPixels::kBgra8, 8, 4, 0, kRenderFormatColor32, 8, 4, 4, 32},
        {DdsPixels::kBgra8, 8, 4, 2, kRenderFormatColor32, 2, 1, 2, 8},
        {DdsPixels::kDxt1, 32, 32, 1, 100, 16, 16, 5, 32},
        {DdsPixels::kDxt3, 12, 8, 0, 101, 12, 8, 4, 48},
        {DdsPixels::kDxt5, 64, 16, 9, 102, 1, 1, 1, 16},
    };
    // Shared by the rows, so memory left over from one texture would show up in the usage checked
    // for the next.
    HeadlessDevice device;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " format " << int(c.pixels)
                                          << " reduction " << c.reduction);
        const std::string file = BuildDds(c.pixels, c.width, c.height);
        EXPECT_EQ(device.GetTextureDataSize(file.data(), HeaderBytes(file), c.reduction), file.size());
        RenderTexture* texture =
            device.CreateTextureFromMemory(file.data(), unsigned(file.size()), c.reduction);
        ASSERT_NE(texture, nullptr);
        EXPECT_FALSE(device.IsOutOfVideoMemory());
        EXPECT_EQ(texture->GetFormat(), c.format);
        EXPECT_EQ(texture->GetWidth(), c.keptWidth);
        EXPECT_EQ(texture->GetHeight(), c.keptHeight);
        EXPECT_EQ(texture->GetLevelCount(), c.levels);

        std::string kept;
        const uint32_t all = FullChain(c.width, c.height);
        // Starts at the first level kept. For 64 x 16 there are 7 levels and a reduction of 9
        // leaves 1, so the loop covers level 6 alone.
        for (uint32_t level = all - c.levels; level < all; ++level)
        {
            kept += DdsLevelBytes(c.pixels, std::max(c.width >> level, 1u), std::max(c.height >> level, 1u),
                                  level);
        }
        unsigned pitch = 0;
        const auto* pixels = static_cast<const char*>(texture->Lock(&pitch, 0));
        EXPECT_EQ(pitch, c.pitch);
        // Asserted before the comparison below, which reads kept.size() bytes from the locked
        // pointer and would overrun a smaller texture. It also shows the levels lie one after
        // another without gaps.
        ASSERT_EQ(texture->GetVideoMemoryUsage(), kept.size());
        EXPECT_EQ(std::string(pixels, kept.size()), kept);
        texture->Unlock();
        EXPECT_EQ(device.GetTextureMemoryUsage(), kept.size());

        device.DestroyTexture(&texture);
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(device.GetTextureMemoryUsage(), 0u);
    }
}

// Four-byte colour is kept blue, green, red, alpha, whichever order the file stores.
TEST(HeadlessDeviceDds, RedFirstPixelsAreKeptBlueFirst)
{
    std::string file = BuildDds(DdsPixels::kRgba8, 2, 1, 1);
    // Replaces the two pixels after the header. The literal holds no zero byte, so its length as a
    // C string is the full 8.
    file.replace(128, 8, "\x10\x20\x30\x40\x50\x60\x70\x80");
    HeadlessDevice device;
    RenderTexture* texture = device.CreateTextureFromMemory(file.data(), unsigned(file.size()), 0);
    ASSERT_NE(texture, nullptr);
    // Red and blue trade places in each pixel while green and alpha stay: 10 20 30 40 becomes 30
    // 20 10 40. The row size is not needed here, so null is passed for it.
    EXPECT_EQ(std::string(static_cast<const char*>(texture->Lock(nullptr, 0)), 8),
              "\x30\x20\x10\x40\x70\x60\x50\x80");
    texture->Unlock();
    device.DestroyTexture(&texture);
}

// After a failed creation the device says whether video memory ran out, as the texture loader
// asks to choose between the empty texture and the checker.
TEST(HeadlessDeviceDds, AFailedCreationSaysWhetherVideoMemoryRanOut)
{
    const std::string file = BuildDds(DdsPixels::kBgra8, 32, 32); // 5460 bytes of levels
    std::string broken = file;
    broken[0] = 'X';
    struct Step
    {
        const char* what;
        bool outOfVideoMemory;
        unsigned videoMemorySize;
        const std::string& image;
        int reduction;
        bool created;
        bool ranOut;
    };
    // The order matters: the unreadable file comes straight after a failure for lack of memory, so
    // it also shows that the earlier answer is not kept. At 5000 bytes the whole chain does not
    // fit, but without its 4096-byte top level 1364 bytes remain and do.
    const Step steps[] = {
        {"told to run out", true, 1u << 30, file, 0, false, true},
        {"unreadable file after running out", false, 1u << 30, broken, 0, false, false},
        {"too little memory", false, 5000, file, 0, false, true},
        {"a reduction that fits", false, 5000, file, 1, true, false},
        {"enough memory", false, 1u << 30, file, 0, true, false},
    };
    HeadlessDevice device;
    // Textures stay alive until all steps are done, so the later steps run while earlier textures
    // still occupy memory.
    std::vector<RenderTexture*> made;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        HeadlessDeviceConfig config;
        config.outOfVideoMemory = step.outOfVideoMemory;
        config.videoMemorySize = step.videoMemorySize;
        device.Configure(config);
        RenderTexture* texture =
            device.CreateTextureFromMemory(step.image.data(), unsigned(step.image.size()), step.reduction);
        EXPECT_EQ(texture != nullptr, step.created);
        EXPECT_EQ(device.IsOutOfVideoMemory(), step.ranOut);
        if (texture != nullptr)
        {
            made.push_back(texture);
        }
    }
    // Taken by reference because destroying a texture also clears the pointer handed in.
    for (RenderTexture*& texture : made)
    {
        device.DestroyTexture(&texture);
    }
}

} // namespace
