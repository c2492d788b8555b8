/*
 * Builds small RIFF images in memory and checks what the chunk walk, the WAVE data lookup and the
 * format reader make of them. Chunk and Form lay out the bytes, so a case can announce a size its
 * body does not have. Each table row pairs one image with its expected result. Offsets count from
 * the start of the image: 8 bytes of RIFF header, 4 of form type, then chunks with 8 header bytes
 * each.
 */
#include "audio/riff.h"
#include "lib/wavwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace GAME;

namespace
{

// Writes the announced size whatever the body holds, so cases can describe cut or oversized
// chunks. The size goes out low byte first, as RIFF requires, and an odd body gets no pad byte.
std::string Chunk(const char* id, const std::string& body, uint32_t announced)
{
    std::string out(id, 4);
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(char((announced >> (8 * i)) & 0xFF));
    }
    return out + body;
}

std::string Chunk(const char* id, const std::string& body)
{
    return Chunk(id, body, uint32_t(body.size()));
}

// The size covers the four type characters and the chunks, but not the 8-byte RIFF header: one
// 16-byte format chunk gives 4 + 24 = 28.
std::string Form(const char* type, const std::string& chunks)
{
    return Chunk("RIFF", type + chunks, uint32_t(4 + chunks.size()));
}

const std::string kFormat(16, '\x01');

TEST(Riff, ChunksAreFoundWhereTheyStandAndNotPastTheImage)
{
    struct Case
    {
        const char* name;
        std::string image;
        uint32_t wanted;
        bool found;
        unsigned offset;
        unsigned size;
    };
    // In the third row LIST starts at 12 and its 3 bytes end at 23, so the body after the next
    // header is at 31. In the wrapping row 20 + 0xFFFFFFF8 is 12 in 32 bits, the LIST header
    // again, where an unchecked walk would circle for ever.
    const Case cases[] = {
        {"RIFF counts four bytes", Form("WAVE", Chunk("fmt ", kFormat)), MakeChunkId("RIFF"), true, 8, 4},
        {"inside the form", Form("WAVE", Chunk("fmt ", kFormat)), MakeChunkId("fmt "), true, 20, 16},
        {"after an odd chunk, no pad", Form("WAVE", Chunk("LIST", "abc") + Chunk("data", "xy")),
         MakeChunkId("data"), true, 31, 2},
        {"absent", Form("WAVE", Chunk("fmt ", kFormat)), MakeChunkId("data"), false, 0, 0},
        {"truncated chunk", Form("WAVE", Chunk("data", "xy", 3)), MakeChunkId("data"), false, 0, 0},
        // A size that would wrap a 32-bit sum round to an earlier offset ends the walk.
        {"wrapping size", Form("WAVE", Chunk("LIST", "", 0xFFFFFFF8u) + Chunk("data", "xy")),
         MakeChunkId("data"), false, 0, 0},
        {"shorter than a header", std::string("RIF"), MakeChunkId("RIFF"), false, 0, 0},
        {"empty", std::string(), MakeChunkId("RIFF"), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        unsigned offset = 0;
        unsigned size = 0;
        EXPECT_EQ(RIFFGetChunk(c.image.data(), unsigned(c.image.size()), c.wanted, offset, size), c.found)
            << c.name;
        if (c.found)
        {
            EXPECT_EQ(offset, c.offset) << c.name;
            EXPECT_EQ(size, c.size) << c.name;
        }
    }
    unsigned offset = 0;
    unsigned size = 0;
    EXPECT_FALSE(RIFFGetChunk(nullptr, 100, MakeChunkId("RIFF"), offset, size));
}

TEST(Riff, WaveDataNeedsTheWaveFormAndItsFormat)
{
    struct Case
    {
        const char* name;
        std::string image;
        const char* data; // null when refused
    };
    // The two chunks may come in either order, but both must be whole and under the WAVE type. The
    // format's content plays no part here: kFormat is filler.
    const Case cases[] = {
        {"complete", Form("WAVE", Chunk("fmt ", kFormat) + Chunk("data", "abcd")), "abcd"},
        {"data before format", Form("WAVE", Chunk("data", "ab") + Chunk("fmt ", kFormat)), "ab"},
        {"no format", Form("WAVE", Chunk("data", "abcd")), nullptr},
        {"other form", Form("AVI ", Chunk("fmt ", kFormat) + Chunk("data", "abcd")), nullptr},
        {"no data", Form("WAVE", Chunk("fmt ", kFormat)), nullptr},
        {"data cut short", Form("WAVE", Chunk("fmt ", kFormat) + Chunk("data", "ab", 40)), nullptr},
        {"not RIFF", "OggS" + std::string(40, '\0'), nullptr},
    };
    for (const Case& c : cases)
    {
        unsigned size = 0;
        const void* data = RIFFGetWAVData(c.image.data(), unsigned(c.image.size()), size);
        if (c.data == nullptr)
        {
            EXPECT_EQ(data, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(data, nullptr) << c.name;
        EXPECT_EQ(std::string(static_cast<const char*>(data), size), c.data) << c.name;
    }
}

TEST(Riff, OurWriterMakesWhatTheWalkReads)
{
    const std::vector<int16_t> samples = MakeTone(100, 2, 44100, 440.0, 1000);
    const std::string image = BuildWav(samples, 44100, 2);
    unsigned size = 0;
    const void* data = RIFFGetWAVData(image.data(), unsigned(image.size()), size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, samples.size() * 2);
    EXPECT_EQ(std::memcmp(data, samples.data(), size), 0);
}

} // namespace

namespace
{

TEST(Riff, WaveFormatsTheMixerPlaysAndThoseItRefuses)
{
    struct Case
    {
        const char* name;
        std::string image;
        bool read;
        unsigned channels;
        unsigned bits;
        unsigned dataSize;
    };
    std::string floatTag = BuildWavBytes(std::string(8, '\0'), 44100, 1, 16);
    // Byte 20 starts the format body with the low byte of its tag; 3 marks floating-point samples,
    // 1 plain PCM.
    floatTag[20] = 3;
    std::string zeroRate = BuildWavBytes(std::string(8, '\0'), 0, 1, 16);
    // Data sizes are in bytes, cut to whole frames: 7 bytes of 16-bit stereo hold one 4-byte
    // frame, so 4 are reported.
    const Case cases[] = {
        {"mono 8", BuildWavBytes(std::string(5, '\x80'), 11025, 1, 8), true, 1, 8, 5},
        {"stereo 16", BuildWavBytes(std::string(8, '\0'), 44100, 2, 16), true, 2, 16, 8},
        {"part frame dropped", BuildWavBytes(std::string(7, '\0'), 44100, 2, 16), true, 2, 16, 4},
        {"three channels", BuildWavBytes(std::string(6, '\0'), 44100, 3, 16), false, 0, 0, 0},
        {"24 bits", BuildWavBytes(std::string(6, '\0'), 44100, 1, 24), false, 0, 0, 0},
        {"float tag", floatTag, false, 0, 0, 0},
        {"no rate", zeroRate, false, 0, 0, 0},
        {"short format", Form("WAVE", Chunk("fmt ", "abcd") + Chunk("data", "ab")), false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        WavFormat format;
        ASSERT_EQ(ReadWavFormat(c.image.data(), unsigned(c.image.size()), format), c.read) << c.name;
        if (c.read)
        {
            EXPECT_EQ(format.channels, c.channels) << c.name;
            EXPECT_EQ(format.bits, c.bits) << c.name;
            EXPECT_EQ(format.dataSize, c.dataSize) << c.name;
            // The result points into the caller's image, which must outlive it: 12 + 8 + 16 + 8
            // header bytes put the data at 44.
            EXPECT_EQ(format.data, reinterpret_cast<const uint8_t*>(c.image.data()) + 44) << c.name;
        }
    }
}

} // namespace
