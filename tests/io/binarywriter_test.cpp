#include "fixtures/enginefixture.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/uniqueid.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace GAME;

namespace
{

uint32_t WordAt(const uint8_t* bytes, uint32_t offset)
{
    uint32_t value = 0;
    memcpy(&value, bytes + offset, 4);
    return value;
}

} // namespace

TEST(BinaryWriter, ManySmallWritesGrowTheBufferGeometricallyAndKeepEveryByte)
{
    // Four megabytes one word at a time: a buffer grown by a fixed step moves a hundred
    // thousand times here; doubling moves it under twenty.
    constexpr uint32_t kWords = 1u << 20;
    BinaryWriter writer(16);
    uint32_t growths = 0;
    uint32_t capacity = writer.GetCapacity();
    for (uint32_t i = 0; i < kWords; ++i)
    {
        writer.WriteUInt32(i * 2654435761u);
        if (writer.GetCapacity() != capacity)
        {
            ++growths;
            capacity = writer.GetCapacity();
        }
    }
    ASSERT_FALSE(writer.HasFailed());
    ASSERT_EQ(writer.GetLength(), kWords * 4);
    EXPECT_LE(growths, 20u);
    for (uint32_t i = 0; i < kWords; ++i)
    {
        ASSERT_EQ(WordAt(writer.GetBuffer(), i * 4), i * 2654435761u) << i;
    }

    // A write larger than the doubled buffer grows it to its own end at once.
    BinaryWriter exact(1024);
    const std::string kilobyte(1024, 'a');
    exact.WriteBytes(kilobyte.data(), 1024);
    EXPECT_EQ(exact.GetCapacity(), 1024u);
    const std::string big(5000, 'b');
    exact.WriteBytes(big.data(), 5000);
    EXPECT_EQ(exact.GetLength(), 6024u);
    EXPECT_GE(exact.GetCapacity(), 6024u);
    EXPECT_EQ(memcmp(exact.GetBuffer() + 1024, big.data(), big.size()), 0);
}

TEST(BinaryWriter, SeekBackOverwritesWithoutShortening)
{
    BinaryWriter writer(16);
    for (int i = 0; i < 4; ++i)
    {
        writer.WriteInt32(i);
    }
    writer.Seek(4);
    writer.WriteInt32(99);
    EXPECT_EQ(writer.GetLength(), 16u);
    EXPECT_EQ(writer.GetPosition(), 8u);
    EXPECT_EQ(WordAt(writer.GetBuffer(), 4), 99u);
    EXPECT_EQ(WordAt(writer.GetBuffer(), 12), 3u);

    // A seek past the end leaves a gap of zeros once something is written after it.
    writer.Seek(40);
    writer.WriteInt8(1);
    EXPECT_EQ(writer.GetLength(), 41u);
    for (uint32_t i = 16; i < 40; ++i)
    {
        EXPECT_EQ(writer.GetBuffer()[i], 0) << i;
    }
}

TEST(BinaryWriter, NestedChunksRecordTheirPayloadLengths)
{
    BinaryWriter writer;
    writer.BeginChunk(1);
    writer.WriteBytes("abc", 3);
    writer.BeginChunk(2);
    writer.WriteBytes("defgh", 5);
    writer.EndChunk();
    writer.EndChunk();
    writer.BeginChunk(3);
    writer.EndChunk();
    const uint8_t* bytes = writer.GetBuffer();
    EXPECT_EQ(WordAt(bytes, 0), 1u);
    EXPECT_EQ(WordAt(bytes, 4), 16u); // 3 + 8 + 5
    EXPECT_EQ(WordAt(bytes, 11), 2u);
    EXPECT_EQ(WordAt(bytes, 15), 5u);
    EXPECT_EQ(WordAt(bytes, 24), 3u);
    EXPECT_EQ(WordAt(bytes, 28), 0u); // a chunk without payload
    EXPECT_EQ(writer.GetLength(), 32u);

    // A reader skips a chunk it does not know by its length.
    BinaryReader reader(bytes, writer.GetLength());
    EXPECT_EQ(reader.ReadInt32(), 1);
    EXPECT_TRUE(reader.Skip(reader.ReadUInt32()));
    EXPECT_EQ(reader.ReadInt32(), 3);
    EXPECT_FALSE(reader.HasFailed());

    // An unmatched EndChunk is a caller error the writer reports instead of acting on.
    writer.EndChunk();
    EXPECT_TRUE(writer.HasFailed());
}

TEST(BinaryWriter, FileWriterFillsChunkLengthsInTheFile)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    const int descriptor = dup(fileno(file));
    {
        BinaryWriter writer(file);
        writer.BeginChunk(9);
        writer.WriteString("hello");
        writer.EndChunk();
        EXPECT_FALSE(writer.HasFailed());
    }
    FILE* reread = fdopen(descriptor, "rb");
    ASSERT_NE(reread, nullptr);
    fseek(reread, 0, SEEK_SET);
    uint8_t bytes[32] = {};
    ASSERT_EQ(fread(bytes, 1, sizeof bytes, reread), 17u);
    fclose(reread);
    EXPECT_EQ(WordAt(bytes, 0), 9u);
    EXPECT_EQ(WordAt(bytes, 4), 9u); // 4-byte count + 5 bytes
    EXPECT_EQ(WordAt(bytes, 8), 5u);
}

TEST(BinaryWriter, CallersBufferIsNeverReallocated)
{
    uint8_t buffer[8] = {};
    BinaryWriter writer(buffer, 6);
    writer.WriteInt32(0x01020304);
    writer.WriteInt32(0x05060708); // needs 8 of 6 bytes
    EXPECT_TRUE(writer.HasFailed());
    EXPECT_EQ(writer.GetBuffer(), buffer);
    EXPECT_EQ(writer.GetLength(), 4u);
    EXPECT_EQ(buffer[4], 0);
    writer.WriteInt8(1); // later writes store nothing
    EXPECT_EQ(buffer[4], 0);

    // A null pointer makes an owned buffer of the size, or 1024 bytes.
    BinaryWriter owned(nullptr, 0);
    EXPECT_EQ(owned.GetCapacity(), 1024u);
}

TEST(BinaryWriter, StringsAndValuesRoundTrip)
{
    BinaryWriter writer(4);
    writer.WriteString("");
    writer.WriteString("name");
    writer.WriteWideString(L"caf\u00e9 \U0001F600");
    writer.WriteBool(true);
    writer.WriteFloat(1.5f);
    writer.WriteInt16(-2);
    writer.WriteInt8(-3);
    writer.WriteVec3(GAME::Vec3(1, 2, 3));
    EXPECT_EQ(WordAt(writer.GetBuffer(), 0), 0u);  // only the count for an empty string
    EXPECT_EQ(WordAt(writer.GetBuffer(), 12), 7u); // six characters, one a surrogate pair

    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    std::string text = "x";
    std::wstring wide;
    EXPECT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, "name");
    EXPECT_TRUE(reader.ReadWideString(wide));
    EXPECT_EQ(wide, L"caf\u00e9 \U0001F600");
    EXPECT_TRUE(reader.ReadBool());
    EXPECT_EQ(reader.ReadFloat(), 1.5f);
    EXPECT_EQ(reader.ReadInt16(), -2);
    EXPECT_EQ(reader.ReadInt8(), -3);
    GAME::Vec3 v;
    reader.ReadVec3(v);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_FALSE(reader.HasFailed());
}

TEST(BinaryReader, RefusesOverlongAndTruncatedStrings)
{
    struct Case
    {
        uint32_t count;
        uint32_t bytesPresent;
        bool accepted;
    };
    const Case cases[] = {
        {0x100000, 0x100000, true},  // the longest accepted
        {0x100001, 0x100001, false}, // one past the limit
        {10, 9, false},              // truncated
        {0xFFFFFFFF, 16, false},     // a count that would wrap a 32-bit sum
    };
    for (const Case& c : cases)
    {
        std::string bytes(4 + size_t(c.bytesPresent), 'z');
        memcpy(bytes.data(), &c.count, 4);
        BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
        std::string out = "unchanged";
        EXPECT_EQ(reader.ReadString(out), c.accepted) << c.count;
        EXPECT_EQ(out == "unchanged", !c.accepted);
        if (!c.accepted)
        {
            EXPECT_EQ(reader.GetOffset(), 4u); // the count word is consumed
        }
    }
}

TEST(BinaryWriter, StringsAreWrittenUpToTheLengthReadersTakeAndRefusedPastIt)
{
    // Each writer, narrow and wide: the longest string a reader takes writes and reads back; one
    // unit more fails the writer with a line and stores nothing, so its owner's save reports it
    // instead of writing a file that loses the string and everything after it.
    constexpr size_t kMax = kMaxBinaryStringLength;
    struct Case
    {
        size_t length;
        bool wide;
        bool chunked;
    };
    const Case cases[] = {
        {kMax, false, false},    {kMax + 1, false, false}, {kMax, true, false},
        {kMax + 1, true, false}, {kMax, false, true},      {kMax + 1, false, true},
    };
    for (const Case& c : cases)
    {
        GAME::test::CapturingEngine log;
        const std::string narrow(c.length, 'n');
        // A surrogate pair at the end: the bound counts UTF-16 units, not characters.
        std::wstring wide(c.length - 2, L'w');
        wide += L"\U0001F600";
        const auto write = [&](auto& writer)
        {
            writer.WriteUInt32(7);
            if (c.wide)
            {
                writer.WriteWideString(wide);
            }
            else
            {
                writer.WriteString(narrow);
            }
            writer.WriteUInt32(9);
        };
        std::string bytes;
        bool failed = false;
        if (c.chunked)
        {
            ChunkedBinaryWriter writer(4096);
            write(writer);
            failed = writer.HasFailed();
            for (uint8_t* block : writer.GetBlocks())
            {
                bytes.append(reinterpret_cast<char*>(block), writer.GetBlockSize());
            }
            bytes.resize(writer.GetPosition());
        }
        else
        {
            BinaryWriter writer(16);
            write(writer);
            failed = writer.HasFailed();
            bytes.assign(reinterpret_cast<char*>(writer.GetBuffer()), writer.GetLength());
        }
        const bool fits = c.length <= kMax;
        EXPECT_EQ(failed, !fits) << c.length << " wide " << c.wide << " chunked " << c.chunked;
        EXPECT_EQ(log.Logged("is longer than the 1048576 a reader takes"), !fits) << c.length;
        if (!fits)
        {
            EXPECT_EQ(bytes.size(), 4u) << "only what came before the refused string";
            continue;
        }
        BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(reader.ReadUInt32(), 7u);
        std::string readNarrow;
        std::wstring readWide;
        EXPECT_TRUE(c.wide ? reader.ReadWideString(readWide) : reader.ReadString(readNarrow)) << c.length;
        EXPECT_TRUE(c.wide ? readWide == wide : readNarrow == narrow);
        EXPECT_EQ(reader.ReadUInt32(), 9u);
        EXPECT_EQ(reader.GetRemaining(), 0u);
    }
}

TEST(BinaryReader, FixedReadPastTheEndYieldsZeroAndFails)
{
    const uint8_t bytes[6] = {1, 0, 0, 0, 0xFF, 0xFF};
    BinaryReader reader(bytes, sizeof bytes);
    EXPECT_EQ(reader.ReadInt32(), 1);
    EXPECT_EQ(reader.ReadInt32(), 0); // only two bytes remain
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(reader.ReadInt8(), 0);
    std::string text;
    EXPECT_FALSE(reader.ReadString(text));
    UniqueId id(1, 2, 3, 4);
    reader.ReadUniqueId(id);
    EXPECT_TRUE(id.IsNull());
}

TEST(ChunkedBinaryWriter, WritesSplitAtBlockBoundaries)
{
    ChunkedBinaryWriter writer(8);
    writer.WriteBytes("012345", 6);
    writer.WriteBytes("abcdefghijkl", 12);
    ASSERT_EQ(writer.GetBlocks().size(), 3u);
    EXPECT_EQ(writer.GetPosition(), 18u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(writer.GetBlocks()[0]), 8), "012345ab");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(writer.GetBlocks()[1]), 8), "cdefghij");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(writer.GetBlocks()[2]), 2), "kl");
}

TEST(ChunkedBinaryWriter, ChunkLengthsMatchTheMemoryWriter)
{
    ChunkedBinaryWriter chunked(5); // length words straddle blocks
    BinaryWriter flat;
    auto write = [](auto& w)
    {
        w.BeginChunk(1);
        w.WriteBytes("abc", 3);
        w.BeginChunk(2);
        w.WriteString("defgh");
        w.WriteUniqueId(UniqueId(1, 2, 3, 4));
        w.EndChunk();
        w.EndChunk();
    };
    write(chunked);
    write(flat);
    std::string joined;
    for (uint8_t* block : chunked.GetBlocks())
    {
        joined.append(reinterpret_cast<char*>(block), chunked.GetBlockSize());
    }
    joined.resize(chunked.GetPosition());
    EXPECT_EQ(joined, std::string(reinterpret_cast<char*>(flat.GetBuffer()), flat.GetLength()));
}

TEST(BinaryWriter, EncodesEachValueInItsStoredBytes)
{
    BinaryWriter writer;
    writer.WriteInt8(-2);
    writer.WriteInt16(0x1234);
    writer.WriteInt32(-0x01020304);
    writer.WriteFloat(1.0f);
    writer.WriteBool(true);
    writer.WriteString("ab");
    writer.WriteWideString(L"\u00e9");
    writer.WriteUniqueId(UniqueId(1, 2, 3, 4));
    UniqueId(1, 2, 3, 4).Write(writer);
    writer.BeginChunk(0x41424344);
    writer.WriteInt8(7);
    writer.EndChunk();
    const unsigned char expected[] = {
        0xFE,                               // int8
        0x34, 0x12,                         // int16
        0xFC, 0xFC, 0xFD, 0xFE,             // int32
        0x00, 0x00, 0x80, 0x3F,             // float 1.0
        1,    0,    0,    0,                // bool as a word
        2,    0,    0,    0,    'a',  'b',  // string: count, bytes, no terminator
        1,    0,    0,    0,    0xE9, 0x00, // wide string: unit count, UTF-16LE
        1,    0,    0,    0,    2,    0,    0, 0, 3, 0, 0, 0, 4, 0, 0, 0, // WriteUniqueId: word 0 first
        4,    0,    0,    0,    3,    0,    0, 0, 2, 0, 0, 0, 1, 0, 0, 0, // UniqueId::Write: word 3 first
        0x44, 0x43, 0x42, 0x41, 1,    0,    0, 0, 7, // chunk: identifier, payload length, payload
    };
    ASSERT_EQ(writer.GetLength(), sizeof expected);
    EXPECT_EQ(memcmp(writer.GetBuffer(), expected, sizeof expected), 0);

    BinaryReader reader(expected, sizeof expected);
    reader.Skip(15);
    std::string text;
    std::wstring wide;
    EXPECT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, "ab");
    EXPECT_TRUE(reader.ReadWideString(wide));
    EXPECT_EQ(wide, L"\u00e9");
    UniqueId first;
    UniqueId second;
    reader.ReadUniqueId(first);
    second.Read(reader);
    EXPECT_TRUE(first == UniqueId(1, 2, 3, 4));
    EXPECT_TRUE(second == UniqueId(1, 2, 3, 4));
}

TEST(BinaryWriter, ClaimedRoomIsFilledInPlaceLikeAWrite)
{
    BinaryWriter writer(4);
    writer.WriteInt8(7);
    writer.Seek(3);
    uint8_t* at = writer.Claim(6); // past the end and the capacity: a gap, then growth
    ASSERT_NE(at, nullptr);
    memcpy(at, "abcdef", 6);
    EXPECT_EQ(writer.GetPosition(), 9u);
    EXPECT_EQ(writer.GetLength(), 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(writer.GetBuffer()), 9),
              std::string("\7\0\0abcdef", 9));

    // No room in a caller's buffer: null, and the writer has failed as a write would.
    uint8_t buffer[4] = {};
    BinaryWriter fixed(buffer, sizeof buffer);
    EXPECT_NE(fixed.Claim(4), nullptr);
    EXPECT_EQ(fixed.Claim(1), nullptr);
    EXPECT_TRUE(fixed.HasFailed());
    EXPECT_EQ(fixed.GetLength(), 4u);

    // A file has no memory to fill.
    BinaryWriter file(tmpfile());
    EXPECT_EQ(file.Claim(4), nullptr);
    EXPECT_FALSE(file.HasFailed());
}
