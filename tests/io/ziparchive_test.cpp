/*
 * Checks reading of ZIP archives from three sources: packs made by the tests' own writer, one laid
 * out byte by byte, and copies of a good pack with single faults put in. Each archive is written
 * to a scratch folder, opened, and read through a caller-supplied buffer. Faults in the end record
 * or the directory must stop the opening, while faults in one entry must show up when that entry
 * is read.
 */
#include "io/ziparchive.h"

#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/iotestutil.h"
#include "lib/zipwriter.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <functional>

using namespace GAME;
using GAME::test::Bytes;

namespace
{

// ReadFile returns the number of bytes it delivered and the buffer is cut to that, so a refused
// read, an absent entry and an empty entry all come back as "".
std::string Read(ZipArchive& zip, const std::string& name, unsigned capacity = 4096)
{
    std::string buffer(capacity, '\0');
    buffer.resize(zip.ReadFile(name, buffer.data(), capacity));
    return buffer;
}

void WriteZipBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // test opens the file. Binary mode keeps newline bytes from being translated on Windows.
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(ZipArchive, ReadsStoredAndDeflatedEntriesOfOurWriter)
{
    test::ScratchFolder folder("zip");
    const std::string text(5000, 'x');
    ZipWriter writer;
    writer.AddFile("language.def", "language=Deutsch\n", ZipWriter::kStored);
    writer.AddFile("Text/Tags.txt", text, ZipWriter::kDeflated);
    writer.AddFile("empty.txt", "", ZipWriter::kStored);
    ASSERT_TRUE(writer.WriteFile(folder / "pack.zip"));

    ZipArchive zip;
    ASSERT_TRUE(zip.Open(folder / "pack.zip", true));
    EXPECT_EQ(Read(zip, "language.def"), "language=Deutsch\n");
    EXPECT_EQ(Read(zip, "LANGUAGE.DEF"), "language=Deutsch\n");
    // The buffer is exactly as large as the entry, which must be enough; one byte less is refused
    // as a whole and not filled in part.
    EXPECT_EQ(Read(zip, "text/tags.txt", 5000), text);
    // One byte short of the entry, an empty entry and an absent one all give nothing.
    EXPECT_EQ(Read(zip, "text/tags.txt", 4999), "");
    EXPECT_EQ(Read(zip, "empty.txt"), "");
    EXPECT_EQ(Read(zip, "missing.txt"), "");
    ASSERT_NE(zip.FindEntry("Text/Tags.txt"), nullptr);
    EXPECT_EQ(zip.FindEntry("text/TAGS.txt")->mUncompressedSize, 5000u);
    EXPECT_EQ(zip.Close(), 0);
    EXPECT_FALSE(zip.IsOpen());
}

TEST(ZipArchive, LaterEntryOfOneNameWinsAndLocalExtraFieldIsPassed)
{
    test::ScratchFolder folder("zip");
    ZipWriter writer;
    writer.AddFile("a.txt", "first", ZipWriter::kDeflated);
    // The nine extra bytes lie between the local name and the data. The reader has to step over
    // them, or it would return "eeeeee" instead of "second".
    writer.AddFile("A.TXT", "second", ZipWriter::kStored, std::string(9, 'e'));
    // The comment moves the end record away from the last 22 bytes of the file, so the reader has
    // to search backwards for its signature.
    writer.SetComment("a comment after the end record");
    ASSERT_TRUE(writer.WriteFile(folder / "pack.zip"));
    ZipArchive zip;
    ASSERT_TRUE(zip.Open(folder / "pack.zip", true));
    EXPECT_EQ(Read(zip, "a.txt"), "second");
}

TEST(ZipArchive, OneOpenerAtATime)
{
    test::ScratchFolder folder("zip");
    ZipWriter writer;
    writer.AddFile("a", "1");
    ASSERT_TRUE(writer.WriteFile(folder / "pack.zip"));
    ZipArchive first;
    ZipArchive second;
    ASSERT_TRUE(first.Open(folder / "pack.zip", true));
    // Refused while the first archive is open; the same call succeeds once that one is closed.
    EXPECT_FALSE(second.Open(folder / "pack.zip", true));
    first.Close();
    EXPECT_TRUE(second.Open(folder / "pack.zip", true));
    EXPECT_FALSE(ZipArchive().Open(folder / "none.zip", true));
}

// Laid out by hand from the format, so our reader and writer cannot share a misreading: one
// stored entry "hi.txt" = "Hello" and one deflated entry "d" = "aaaa" (fixed-Huffman block).
TEST(ZipArchive, ReadsAnArchiveLaidOutByteByByte)
{
    const std::string stored = Bytes({
        0x50, 0x4b, 0x03, 0x04, 10,  0,   0,    0,    0,   0,   0,   0,   0,
        0,                      // signature, versions, flags, method 0, time
        0x82, 0x89, 0xd1, 0xf7, // CRC-32 of "Hello"
        5,    0,    0,    0,    5,   0,   0,    0,    6,   0,   2,   0, // sizes, name length 6, extra 2
        'h',  'i',  '.',  't',  'x', 't', 0x55, 0x55, 'H', 'e', 'l', 'l', 'o',
    });
    // deflate("aaaa"): a final fixed block with the literal 'a' and a match of 3 at distance 1.
    std::string packed;
    {
        // Negative window bits give raw deflate data without the zlib header and checksum, which
        // is how ZIP stores it. Z_FIXED keeps the encoder from choosing another block type.
        z_stream stream{};
        deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_FIXED);
        char out[64];
        // zlib may declare next_in without const, though it does not write through it, hence the
        // cast.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>("aaaa"));
        stream.avail_in = 4;
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = sizeof out;
        deflate(&stream, Z_FINISH);
        packed.assign(out, stream.total_out);
        deflateEnd(&stream);
    }
    // Pins the packed bytes, because the headers below state their count, 6, as a plain number.
    ASSERT_EQ(packed, Bytes({0x4b, 0x4c, 0x4c, 0x4c, 0x04, 0x00}));
    const std::string deflated = Bytes({
                                     0x50, 0x4b, 0x03, 0x04, 20,   0, 0, 0, 8, 0, 0, 0, 0,
                                     0,    0x45, 0xe5, 0x98, 0xad, // CRC-32 of "aaaa"
                                     6,    0,    0,    0,    4,    0, 0, 0, 1, 0, 0, 0, 'd',
                                 }) +
                                 packed;
    // The directory gives "hi.txt" an extra length of 0 while its local header says 2. The data
    // start must come from the local lengths: 30 + 6 + 2 = 38. With the directory's lengths the
    // reader would start at 36, on the 0x55 bytes.
    const std::string directory = Bytes({
        0x50, 0x4b, 0x01, 0x02, 20,   0,    10,   0,    0,    0,    0,  0, 0,  0, 0, 0, 0x82, 0x89,
        0xd1, 0xf7, 5,    0,    0,    0,    5,    0,    0,    0,    6,  0, 0,  0, 0, 0, 0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0, // local header at 0
        'h',  'i',  '.',  't',  'x',  't',  0x50, 0x4b, 0x01, 0x02, 20, 0, 20, 0, 0, 0, 8,    0,
        0,    0,    0,    0,    0x45, 0xe5, 0x98, 0xad, 6,    0,    0,  0, 4,  0, 0, 0, 1,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,  0, 43, 0, 0, 0, // local header at 43
        'd',
    });
    ASSERT_EQ(stored.size(), 43u);
    // The directory takes (46 + 6) + (46 + 1) = 99 bytes and starts at 43 + 37 = 80. Both fit in
    // one byte, so the higher bytes of the two fields can be written as zeros.
    const std::string end = Bytes({0x50,
                                   0x4b,
                                   0x05,
                                   0x06,
                                   0,
                                   0,
                                   0,
                                   0,
                                   2,
                                   0,
                                   2,
                                   0,
                                   static_cast<int>(directory.size()),
                                   0,
                                   0,
                                   0,
                                   static_cast<int>(stored.size() + deflated.size()),
                                   0,
                                   0,
                                   0,
                                   0,
                                   0});
    test::ScratchFolder folder("zip");
    WriteZipBytes(folder / "hand.zip", stored + deflated + directory + end);
    ZipArchive zip;
    ASSERT_TRUE(zip.Open(folder / "hand.zip", true));
    ASSERT_EQ(zip.GetEntries().size(), 2u);
    EXPECT_EQ(Read(zip, "HI.txt"), "Hello");
    EXPECT_EQ(Read(zip, "d"), "aaaa");
}

TEST(ZipArchive, DamagedArchivesAndEntriesAreRefusedWithALogLine)
{
    ZipWriter writer;
    writer.AddFile("s.txt", "stored text", ZipWriter::kStored);
    writer.AddFile("d.txt", std::string(300, 'q') + "tail", ZipWriter::kDeflated);
    const std::string good = writer.Build();
    // Counts back from the end: an end record of 22 bytes without a comment, and two directory
    // headers of 46 bytes, each followed by a five-letter name.
    const size_t directoryOffset = good.size() - 22 - (46 + 5) * 2;
    // The first entry takes a 30-byte local header, its five-letter name and the 11 bytes of
    // "stored text".
    const size_t secondLocal = 30 + 5 + 11;

    struct Case
    {
        const char* what;
        std::function<void(std::string&)> damage;
        // False for faults that Open itself must find, true for those that show only when the
        // entry is read.
        bool opens;
        const char* entry; // read from the damaged archive; must give 0 bytes
    };
    // Offsets below 51 from directoryOffset lie in the first directory header and name, later ones
    // in the second. Within a header, 10 is the method, 20 the packed size, 24 the unpacked size,
    // 28 the name length and 42 the local offset. Setting byte 26 to 4 adds 4 * 65536 to the
    // stated 304 bytes, giving 262448.
    const Case cases[] = {
        {"too short", [](std::string& b) { b = b.substr(0, 10); }, false, ""},
        {"no end record", [](std::string& b) { b[b.size() - 22] = 'X'; }, false, ""},
        {"count past the directory", [](std::string& b) { b[b.size() - 12] = b[b.size() - 14] = 9; }, false,
         ""},
        {"directory offset past the end", [](std::string& b) { b[b.size() - 4] = 0x7f; }, false, ""},
        {"directory signature", [=](std::string& b) { b[directoryOffset] = 'X'; }, false, ""},
        {"name past the directory", [=](std::string& b) { b[directoryOffset + 28] = 0x7f; }, false, ""},
        {"stored CRC", [](std::string& b) { b[30 + 5] ^= 1; }, true, "s.txt"},
        {"local signature", [](std::string& b) { b[0] = 'X'; }, true, "s.txt"},
        {"local offset past the end", [=](std::string& b) { b[directoryOffset + 42 + 3] = 0x7f; }, true,
         "s.txt"},
        {"stored size unlike its packed size", [=](std::string& b) { b[directoryOffset + 20] = 3; }, true,
         "s.txt"},
        {"deflate data damaged", [=](std::string& b) { b[secondLocal + 30 + 5] ^= 0x55; }, true, "d.txt"},
        {"deflate stated larger", [=](std::string& b) { b[directoryOffset + 51 + 24] += 1; }, true, "d.txt"},
        {"deflate truncated", [=](std::string& b) { b[directoryOffset + 51 + 20] -= 2; }, true, "d.txt"},
        {"unknown method", [=](std::string& b) { b[directoryOffset + 51 + 10] = 12; }, true, "d.txt"},
        {"ratio deflate cannot reach", [=](std::string& b) { b[directoryOffset + 51 + 26] = 4; }, true,
         "d.txt"},
    };
    test::ScratchFolder folder("zip");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Made anew for each case and before Open, so a line logged for an earlier case cannot
        // satisfy the check.
        test::CapturingEngine engine;
        std::string bytes = good;
        c.damage(bytes);
        WriteZipBytes(folder / "bad.zip", bytes);
        ZipArchive zip;
        ASSERT_EQ(zip.Open(folder / "bad.zip", true), c.opens);
        if (c.opens)
        {
            // One MiB is more than even the inflated size of 262448 needs, so a result of 0 comes
            // from the fault and not from a short buffer.
            std::vector<char> buffer(1u << 20);
            EXPECT_EQ(zip.ReadFile(c.entry, buffer.data(), static_cast<unsigned>(buffer.size())), 0u);
        }
        EXPECT_TRUE(engine.Logged("bad.zip"));
    }
}
