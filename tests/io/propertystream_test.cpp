/*
 * Checks the streams that save and load named properties. A write stream puts a tag, which is a
 * 4-byte count and the name, before each value. A read stream assigns a value only if the tag
 * asked for stands at its cursor, and otherwise leaves variable and cursor alone, so a load has to
 * ask in the order of the save. Blocks let a reader skip properties it does not know. StreamedHero
 * takes many kinds of value through these calls, while Tag, Floats and Collect supply bytes to
 * compare. Later tests cover damaged data, files and recovery from backups.
 */
#include "io/propertystream.h"

#include "engine/worldcoords.h"
#include "io/binaryreader.h"
#include "io/filesystem.h"
#include "iotestutil.h"
#include "objects/uniqueid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace GAME;
using GAME::test::CapturingEngine;
using GAME::test::ReadFile;
using GAME::test::WriteBytes;
namespace fs = std::filesystem;

namespace
{

// An object that saves and restores itself through one routine, as game objects do.
struct StreamedHero
{
    char c = 0;
    unsigned char uc = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned int ui = 0;
    float f = 0.0f;
    bool b = false;
    Name name;
    std::string text;
    std::wstring wide;
    Vec3 position;
    Coords frame;
    UniqueId id;
    MD5Digest digest;

    // Saving and loading share this order. A new member needs a line here, a comparison in
    // operator== and a value in FilledHero, or its loss would go unnoticed. The digest has to stay
    // last, because the test that cuts the data short expects every cut to lose it.
    void Stream(IOStream& stream)
    {
        stream.StreamPropertyEx("c", c);
        stream.StreamPropertyEx("uc", uc);
        stream.StreamPropertyEx("s", s);
        stream.StreamPropertyEx("us", us);
        stream.StreamPropertyEx("i", i);
        stream.StreamPropertyEx("ui", ui);
        stream.StreamPropertyEx("f", f);
        stream.StreamPropertyEx("b", b);
        stream.StreamPropertyEx("name", name);
        stream.StreamPropertyEx("text", text);
        stream.StreamPropertyEx("wide", wide);
        stream.StreamPropertyEx("position", position);
        stream.StreamPropertyEx("frame", frame);
        stream.StreamPropertyEx("id", id);
        stream.StreamPropertyEx("digest", digest);
    }

    bool operator==(const StreamedHero& o) const
    {
        return c == o.c && uc == o.uc && s == o.s && us == o.us && i == o.i && ui == o.ui && f == o.f &&
               b == o.b && name == o.name && text == o.text && wide == o.wide && position == o.position &&
               frame == o.frame && id == o.id && digest == o.digest;
    }
};

// Every member with an initializer above gets another value here, so one that fails to load breaks
// the comparison. Numbers such as -2 and 200 use the sign or top bit, so a wrong widening would
// show too.
StreamedHero FilledHero()
{
    StreamedHero hero;
    hero.c = 'z';
    hero.uc = 200;
    hero.s = -2;
    hero.us = 0xBEEF;
    hero.i = -5;
    hero.ui = 0xCAFEBABE;
    hero.f = 1.5f;
    hero.b = true;
    hero.name = Name::Create("sword");
    hero.text = "Aster";
    hero.wide = L"h\u00e9ros";
    hero.position = Vec3(1, 2, 3);
    hero.frame.origin = Vec3(7, 8, 9);
    hero.id = UniqueId(1, 2, 3, 4);
    for (int k = 0; k < 16; ++k)
    {
        hero.digest.bytes[k] = uint8_t(k * 17);
    }
    return hero;
}

std::string Collect(IOStreamWrite& stream)
{
    // The length is passed because the bytes contain zeros. This is also called after Shutdown, so
    // the buffer has to be readable then.
    return std::string(static_cast<const char*>(stream.GetFileBuffer()), stream.GetFileLength());
}

std::string Tag(const std::string& name)
{
    // The count is copied in the machine's own byte order, so the expected bytes are right on a
    // little-endian machine: "v" becomes 01 00 00 00 76.
    const uint32_t n = uint32_t(name.size());
    return std::string(reinterpret_cast<const char*>(&n), 4) + name;
}

// The little-endian bytes of each float in turn.
std::string Floats(std::initializer_list<float> values)
{
    std::string bytes;
    for (float v : values)
    {
        bytes.append(reinterpret_cast<const char*>(&v), 4);
    }
    return bytes;
}

} // namespace

TEST(PropertyStream, ValuesAreStoredByteExactAfterTheirNames)
{
    const struct
    {
        const char* what;
        void (*write)(IOStream&);
        std::string value;
    } cases[] = {
        {"char",
         [](IOStream& s)
         {
             char v = 'A';
             s.StreamPropertyEx("v", v);
         },
         "A"},
        {"short",
         [](IOStream& s)
         {
             // -2 is 0xFFFE in 16 bits, stored low byte first.
             short v = -2;
             s.StreamPropertyEx("v", v);
         },
         "\xFE\xFF"},
        {"unsigned short",
         [](IOStream& s)
         {
             unsigned short v = 0x1234;
             s.StreamPropertyEx("v", v);
         },
         "\x34\x12"},
        {"int",
         [](IOStream& s)
         {
             int v = 0x01020304;
             s.StreamPropertyEx("v", v);
         },
         "\x04\x03\x02\x01"},
        {"float",
         [](IOStream& s)
         {
             // 1.0f is 0x3F800000, so its two zero bytes come first and the expected string needs
             // an explicit length.
             float v = 1.0f;
             s.StreamPropertyEx("v", v);
         },
         std::string("\0\0\x80\x3F", 4)},
        {"bool",
         [](IOStream& s)
         {
             // A bool takes four bytes in the stream, not one.
             bool v = true;
             s.StreamPropertyEx("v", v);
         },
         std::string("\1\0\0\0", 4)},
        {"name",
         [](IOStream& s)
         {
             Name v = Name::Create("");
             s.StreamPropertyEx("v", v);
         },
         "\xC5\x9D\x1C\x81"},
        {"string",
         [](IOStream& s)
         {
             std::string v = "ab";
             s.StreamPropertyEx("v", v);
         },
         std::string("\2\0\0\0ab", 6)},
        {"wide string",
         [](IOStream& s)
         {
             // The count is of 2-byte units, not bytes: a count of 1, then the unit E9 00.
             std::wstring v = L"\u00e9";
             s.StreamPropertyEx("v", v);
         },
         std::string("\1\0\0\0\xE9\0", 6)},
        {"unique id, word 3 first",
         [](IOStream& s)
         {
             UniqueId v(1, 2, 3, 4);
             s.StreamPropertyEx("v", v);
         },
         std::string("\4\0\0\0\3\0\0\0\2\0\0\0\1\0\0\0", 16)},
        {"digest, its bytes in order",
         [](IOStream& s)
         {
             MD5Digest v;
             // Only the outer bytes are set, so the row also relies on a new MD5Digest starting
             // out as zeros.
             v.bytes[0] = 0xAA;
             v.bytes[15] = 0x55;
             s.StreamPropertyEx("v", v);
         },
         std::string("\xAA") + std::string(14, '\0') + "\x55"},
        {"unsigned int",
         [](IOStream& s)
         {
             unsigned int v = 0xCAFEBABE;
             s.StreamPropertyEx("v", v);
         },
         "\xBE\xBA\xFE\xCA"},
        {"unsigned char",
         [](IOStream& s)
         {
             unsigned char v = 0xC8;
             s.StreamPropertyEx("v", v);
         },
         "\xC8"},
        {"vec3, x y z",
         [](IOStream& s)
         {
             Vec3 v(1, 2, 3);
             s.StreamPropertyEx("v", v);
         },
         Floats({1, 2, 3})},
        {"coords, the three axes then the origin",
         [](IOStream& s)
         {
             Coords v;
             v.xAxis = Vec3(1, 2, 3);
             v.yAxis = Vec3(4, 5, 6);
             v.zAxis = Vec3(7, 8, 9);
             v.origin = Vec3(10, 11, 12);
             s.StreamPropertyEx("v", v);
         },
         Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
        {"begin block", [](IOStream& s) { s.BeginBlock(); }, ""},
    };
    for (const auto& c : cases)
    {
        // Size 0 sets no limit: the buffer grows with the data.
        IOStreamWrite stream(nullptr, IOStream::kTypeMemory, 0);
        c.write(stream);
        // A block marker has its own tag and a fixed 4-byte word in place of a value, so the "v"
        // tag of the other rows does not apply to it.
        const std::string expected = std::string(c.what) == "begin block"
                                         ? Tag("begin_block") + "\xCE\xFA\x1D\xB0"
                                         : Tag("v") + c.value;
        EXPECT_EQ(Collect(stream), expected) << c.what;
    }
    IOStreamWrite coords(nullptr, IOStream::kTypeMemory, 0);
    Coords frame;
    coords.StreamPropertyEx("v", frame);
    Vec3 position(1, 2, 3);
    coords.StreamPropertyEx("p", position);
    // Two one-letter tags of 4 + 1 bytes, 12 floats (48 bytes) and 3 floats (12 bytes) make 70,
    // with no padding or end mark.
    EXPECT_EQ(coords.GetFileLength(), 4u + 1 + 48 + 4 + 1 + 12);

    // Names of any length are stored whole and read back, short and long beside each other.
    for (const size_t length : {size_t(0), size_t(1), size_t(75), size_t(76), size_t(77), size_t(300)})
    {
        const std::string name(length, 'n');
        Coords frame;
        frame.origin = Vec3(4, 5, 6);
        int number = 0x01020304;
        IOStreamWrite stream(nullptr, IOStream::kTypeMemory, 0);
        stream.StreamPropertyEx(name, frame);
        stream.StreamPropertyEx(name, number);
        const std::string bytes = Collect(stream);
        EXPECT_EQ(bytes.substr(0, 4 + length), Tag(name)) << length;
        // The first tag takes 4 + length bytes and the frame 48, so at length 76 the second tag
        // begins at 128. The substr runs to the end, which also shows that nothing follows the
        // number.
        EXPECT_EQ(bytes.substr(4 + length + 48), Tag(name) + "\x04\x03\x02\x01") << length;

        Coords frameBack;
        int numberBack = 0;
        IOStreamRead reader(bytes.data(), unsigned(bytes.size()));
        reader.StreamPropertyEx(name, frameBack);
        reader.StreamPropertyEx(name, numberBack);
        EXPECT_EQ(frameBack.origin, Vec3(4, 5, 6)) << length;
        EXPECT_EQ(numberBack, number) << length;
        EXPECT_EQ(reader.GetExpectedTag(), "") << length;
    }
}

TEST(PropertyStream, EveryKindOfValueRoundTrips)
{
    StreamedHero saved = FilledHero();
    IOStreamWrite writer(nullptr, IOStream::kTypeMemory, 4096);
    saved.Stream(writer);
    EXPECT_FALSE(writer.IsReading());
    EXPECT_FALSE(writer.Shutdown()) << "a memory stream has no file to write";
    const std::string bytes = Collect(writer);

    StreamedHero loaded;
    IOStreamRead reader(bytes.data(), unsigned(bytes.size()));
    EXPECT_TRUE(reader.IsReading());
    EXPECT_TRUE(reader.IsValid());
    loaded.Stream(reader);
    EXPECT_TRUE(loaded == saved);
    EXPECT_EQ(reader.GetExpectedTag(), "");

    // WorldCoords go in their own stored form and come back without a world to place them in.
    WorldCoords where;
    where.xAxis = Vec3(0, 1, 0);
    IOStreamWrite worldWriter(nullptr, IOStream::kTypeMemory, 0);
    worldWriter.StreamPropertyEx("where", where);
    const std::string worldBytes = Collect(worldWriter);
    WorldCoords back;
    IOStreamRead worldReader(worldBytes.data(), unsigned(worldBytes.size()));
    worldReader.StreamPropertyEx("where", back);
    EXPECT_EQ(back.xAxis, Vec3(0, 1, 0));
    EXPECT_FALSE(worldReader.HandlePropertyTag("anything")) << "the value was consumed whole";
}

TEST(PropertyStream, APropertyOutOfOrderKeepsItsValueAndConsumesNothing)
{
    IOStreamWrite writer(nullptr, IOStream::kTypeMemory, 0);
    int a = 1, b = 2, c = 3;
    writer.StreamPropertyEx("a", a);
    writer.StreamPropertyEx("b", b);
    writer.StreamPropertyEx("c", c);
    const std::string bytes = Collect(writer);

    IOStreamRead reader(bytes.data(), unsigned(bytes.size()));
    int ra = -1, rb = -1, rc = -1, rx = -1;
    reader.StreamPropertyEx("b", rb); // "a" stands here
    // No property has this name. Asking for it must not move the cursor, or "a" would be missed
    // next.
    reader.StreamPropertyEx("x", rx);
    reader.StreamPropertyEx("a", ra);
    reader.StreamPropertyEx("c", rc); // "b" stands here now
    EXPECT_EQ(rb, -1);
    EXPECT_EQ(rx, -1);
    EXPECT_EQ(ra, 1);
    EXPECT_EQ(rc, -1);
    // Only the first miss is recorded.
    EXPECT_EQ(reader.GetExpectedTag(), "b");
    EXPECT_EQ(reader.GetFoundTag(), "a");
    // The cursor has stood at "b" since "a" was read, so asking in the right order picks up again
    // without a rewind, even after several misses.
    reader.StreamPropertyEx("b", rb);
    reader.StreamPropertyEx("c", rc);
    EXPECT_EQ(rb, 2);
    EXPECT_EQ(rc, 3);

    reader.Rewind();
    ra = -1;
    reader.StreamPropertyEx("a", ra);
    EXPECT_EQ(ra, 1);

    // At the end of the data nothing stands where the property was asked for.
    IOStreamRead empty(bytes.data(), 0);
    // The length is 0, so no tag is found although the pointer leads to a good "a".
    empty.StreamPropertyEx("a", ra);
    EXPECT_EQ(empty.GetExpectedTag(), "a");
    EXPECT_EQ(empty.GetFoundTag(), "");
}

TEST(PropertyStream, AnOlderReaderSkipsWhatANewerWriterAddedToABlock)
{
    IOStreamWrite writer(nullptr, IOStream::kTypeMemory, 0);
    int before = 10, known = 11, extra = 12, inner = 13, after = 14;
    // The marker's text inside a value, without the count word of a tag, is no marker.
    std::string extraText = "xend_block";
    writer.StreamPropertyEx("before", before);
    writer.BeginBlock();
    writer.StreamPropertyEx("known", known);
    writer.StreamPropertyEx("extra", extra);
    writer.StreamPropertyEx("extratext", extraText);
    // A block inside the part to be skipped. Its end marker comes before the outer one, so the
    // skip has to keep track of depth: stopping at the first marker would leave the outer one at
    // the cursor, and "after" would stay 0.
    writer.BeginBlock();
    writer.StreamPropertyEx("inner", inner);
    writer.EndBlock();
    writer.EndBlock();
    writer.StreamPropertyEx("after", after);
    const std::string bytes = Collect(writer);

    IOStreamRead reader(bytes.data(), unsigned(bytes.size()));
    int rBefore = 0, rKnown = 0, rAfter = 0;
    reader.StreamPropertyEx("before", rBefore);
    reader.BeginBlock();
    reader.StreamPropertyEx("known", rKnown);
    // Skips "extra", "extratext" and the inner block, which this reader never asks for, and stops
    // just behind the outer end marker.
    reader.EndBlock();
    reader.StreamPropertyEx("after", rAfter);
    EXPECT_EQ(rBefore, 10);
    EXPECT_EQ(rKnown, 11);
    EXPECT_EQ(rAfter, 14);

    // Without a marker at the cursor BeginBlock leaves the stream as it is; an EndBlock right
    // at its marker consumes exactly the marker.
    IOStreamWrite plain(nullptr, IOStream::kTypeMemory, 0);
    plain.BeginBlock();
    plain.EndBlock();
    plain.StreamPropertyEx("after", after);
    const std::string plainBytes = Collect(plain);
    IOStreamRead plainReader(plainBytes.data(), unsigned(plainBytes.size()));
    plainReader.BeginBlock();
    plainReader.BeginBlock(); // the end marker stands here: nothing read
    plainReader.EndBlock();
    rAfter = 0;
    plainReader.StreamPropertyEx("after", rAfter);
    EXPECT_EQ(rAfter, 14);

    // A block whose end marker is missing skips to the end of the data.
    IOStreamWrite open(nullptr, IOStream::kTypeMemory, 0);
    open.BeginBlock();
    open.StreamPropertyEx("after", after);
    const std::string openBytes = Collect(open);
    IOStreamRead openReader(openBytes.data(), unsigned(openBytes.size()));
    openReader.BeginBlock();
    openReader.EndBlock();
    rAfter = 0;
    // "after" was written inside the open block, so it was skipped with the rest and the variable
    // stays 0.
    openReader.StreamPropertyEx("after", rAfter);
    EXPECT_EQ(rAfter, 0);
}

TEST(PropertyStream, DamagedDataNeverAssignsPartOfAValue)
{
    StreamedHero saved = FilledHero();
    IOStreamWrite writer(nullptr, IOStream::kTypeMemory, 4096);
    saved.Stream(writer);
    const std::string bytes = Collect(writer);
    // Every cut of the stream: values before the cut arrive, the one cut through and all after
    // it keep their defaults.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        // Runs from nothing to one byte short of the whole, so cuts fall inside tags, counts and
        // values alike.
        const std::string part = bytes.substr(0, cut);
        StreamedHero loaded;
        IOStreamRead reader(part.data(), unsigned(part.size()));
        loaded.Stream(reader);
        EXPECT_FALSE(loaded == saved) << cut;
        // The digest is streamed last, so even the longest part cuts through it. It has to stay as
        // it was, not take the 15 bytes that are there.
        EXPECT_TRUE(loaded.digest == MD5Digest()) << cut;
    }

    const struct
    {
        const char* what;
        // In order: a count of 255 with 2 bytes left, a count of 0x00100001 with 64 left, 5 wide
        // units (10 bytes) with 2 left, and a name length of 64 with 1 left.
        std::string bytes;
    } damaged[] = {
        {"string count past the end", Tag("v") + std::string("\xFF\0\0\0ab", 6)},
        {"string count above the limit",
         Tag("v") + std::string("\x01\x00\x10\x00", 4) + std::string(64, 'a')},
        {"wide count past the end", Tag("w") + std::string("\x05\0\0\0a\0", 6)},
        {"tag count past the end", std::string("\x40\0\0\0v", 5)},
    };
    for (const auto& d : damaged)
    {
        IOStreamRead reader(d.bytes.data(), unsigned(d.bytes.size()));
        std::string text = "kept";
        std::wstring wide = L"kept";
        // Both names are asked for in each row. Whether the tag does not match or the value cannot
        // be read whole, the variable has to keep its text.
        reader.StreamPropertyEx("v", text);
        reader.StreamPropertyEx("w", wide);
        EXPECT_EQ(text, "kept") << d.what;
        EXPECT_EQ(wide, L"kept") << d.what;
    }
}

TEST(PropertyStream, LooseFilesAreWrittenWholeAndReadBack)
{
    CapturingEngine engine;
    test::ScratchFolder folder("propertystream");
    const std::string path = folder / "hero.sav";
    StreamedHero saved = FilledHero();

    IOStreamWrite writer(path.c_str(), IOStream::kTypeLooseFile, 0);
    saved.Stream(writer);
    ASSERT_TRUE(writer.Shutdown());
    // The file is the stream's buffer byte for byte, with no header added.
    EXPECT_EQ(ReadFile(path), Collect(writer));

    StreamedHero loaded;
    IOStreamRead reader(path.c_str(), IOStream::kTypeLooseFile, 0);
    ASSERT_TRUE(reader.IsValid());
    loaded.Stream(reader);
    EXPECT_TRUE(reader.Shutdown());
    EXPECT_TRUE(loaded == saved);

    // Missing and empty files are not valid and leave every value alone.
    WriteBytes(folder / "empty.sav", "");
    for (const std::string& name : {folder / "missing.sav", folder / "empty.sav"})
    {
        IOStreamRead none(name.c_str(), IOStream::kTypeLooseFile, 0);
        EXPECT_FALSE(none.IsValid()) << name;
        StreamedHero untouched = FilledHero();
        // Starts from filled values, so a member reset to its default by a failed read would show.
        untouched.Stream(none);
        EXPECT_TRUE(untouched == FilledHero()) << name;
    }

    // A file that cannot be created is a failure.
    IOStreamWrite nowhere((folder / "missing/hero.sav").c_str(), IOStream::kTypeLooseFile, 0);
    // The folder "missing" does not exist. Properties can still be streamed, and the result of
    // Shutdown tells of the failure.
    saved.Stream(nowhere);
    EXPECT_FALSE(nowhere.Shutdown());

    // A memory stream that outgrows its fixed buffer says so instead of writing half a save.
    IOAtomicWrite small(nullptr, IOStream::kTypeMemory, 8);
    // The first property takes 4 + 1 + 1 = 6 of the 8 bytes, and the second needs 4 + 2 + 1 = 7
    // more.
    saved.Stream(small);
    EXPECT_FALSE(small.Shutdown());
}

TEST(PropertyStream, ATextPastWhatTheReaderTakesFailsTheSaveAndKeepsTheFile)
{
    CapturingEngine engine;
    test::ScratchFolder folder("propertystream");
    const std::string path = folder / "hero.sav";
    WriteBytes(path, "previous");
    constexpr size_t kMax = BinaryReader::kMaxStringLength;
    // Characters past 16 bits take two units each.
    const std::wstring wideAtMost(kMax / 2, L'\U0001F600');
    // One stored unit more than wideAtMost, yet only about half as many characters as the limit:
    // the check has to count 2-byte units, not characters. The literal above fits a single wchar_t
    // only where that type is 32 bits wide.
    const std::wstring widePast = wideAtMost + L'x';
    const struct
    {
        std::string text;
        std::wstring wide;
        bool kept;
    } cases[] = {
        {std::string(kMax, 't'), wideAtMost, true},
        {std::string(kMax + 1, 't'), L"w", false},
        {"t", widePast, false},
        {"t", std::wstring(kMax + 1, L'w'), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text.size());
        SCOPED_TRACE(c.wide.size());
        StreamedHero saved = FilledHero();
        saved.text = c.text;
        saved.wide = c.wide;
        IOAtomicWrite writer(path.c_str(), IOStream::kTypeLooseFile, 0);
        saved.Stream(writer);
        // A text past the limit makes the stream invalid during streaming, before Shutdown is
        // called. Shutdown then fails and the old file stays in place.
        EXPECT_EQ(writer.IsValid(), c.kept);
        EXPECT_EQ(writer.Shutdown(), c.kept);
        if (!c.kept)
        {
            EXPECT_EQ(ReadFile(path), "previous");
            EXPECT_TRUE(engine.Logged("hero.sav"));
            continue;
        }
        // Everything after the longest text still reads back.
        StreamedHero loaded;
        IOAtomicRead reader(path.c_str(), IOStream::kTypeLooseFile, 0);
        loaded.Stream(reader);
        EXPECT_TRUE(loaded == saved);
        // The row that succeeds replaces the file, and the rows after it expect the old content
        // again.
        WriteBytes(path, "previous");
    }

    // A memory stream says so too.
    StreamedHero saved = FilledHero();
    saved.text.assign(kMax + 1, 't');
    IOStreamWrite memory(nullptr, IOStream::kTypeMemory, 0);
    saved.Stream(memory);
    // IsValid is checked here because Shutdown returns false for a memory stream of this type even
    // after a good save.
    EXPECT_FALSE(memory.IsValid());
}

TEST(PropertyStream, EngineFilesAreReadThroughTheFileSystem)
{
    CapturingEngine engine;
    test::ScratchFolder folder("propertystream");
    int level = 42;
    IOStreamWrite writer(nullptr, IOStream::kTypeMemory, 0);
    writer.StreamPropertyEx("level", level);
    // The scratch folder becomes a source below, so the engine path "saves/hero.sav" is relative
    // to it.
    WriteBytes(folder / "saves/hero.sav", Collect(writer));

    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    // Engine files are looked up through the file system set on the engine, so this has to come
    // before the reader is opened.
    engine.SetFileSystem(&files);
    IOStreamRead reader("saves/hero.sav", IOStream::kTypeEngineFile, 0);
    ASSERT_TRUE(reader.IsValid());
    int read = 0;
    reader.StreamPropertyEx("level", read);
    EXPECT_EQ(read, 42);
    EXPECT_TRUE(reader.Shutdown());
    IOStreamRead missing("saves/none.sav", IOStream::kTypeEngineFile, 0);
    EXPECT_FALSE(missing.IsValid());
    // The file system is declared after the engine and so destroyed before it. Without this line
    // the engine would be left with a dangling pointer.
    engine.SetFileSystem(nullptr);
}

TEST(PropertyStream, AtomicStreamsRecoverFromLeftoverAndBackupFiles)
{
    test::ScratchFolder folder("propertystream");
    const std::string path = folder / "progress.sav";
    const auto save = [&](int value)
    {
        IOAtomicWrite writer(path.c_str(), IOStream::kTypeLooseFile, 0);
        writer.StreamPropertyEx("value", value);
        return writer.Shutdown();
    };
    // Gives -1 when nothing could be read, a value that no save here uses.
    const auto load = [&]
    {
        IOAtomicRead reader(path.c_str(), IOStream::kTypeLooseFile, 0);
        int value = -1;
        reader.StreamPropertyEx("value", value);
        return value;
    };
    ASSERT_TRUE(save(1));
    EXPECT_FALSE(fs::exists(path + ".bak"));
    // The second save keeps the file with 1 as ".bak" before 2 takes its place. The last checks
    // rely on that backup.
    ASSERT_TRUE(save(2));
    EXPECT_EQ(load(), 2);

    // A crash before the rename: a half ".tmp" beside the whole file.
    WriteBytes(path + ".tmp.0123456789abcdef", "half");
    // The load passes over the leftover, reads 2 from the whole file and deletes the leftover as
    // well.
    EXPECT_EQ(load(), 2);
    EXPECT_FALSE(fs::exists(path + ".tmp.0123456789abcdef"));

    // Only the backup survived.
    fs::remove(path);
    // With the file gone, the load falls back to ".bak", which holds the save before the last one:
    // 1, not 2. It also puts the file back under its own name.
    EXPECT_EQ(load(), 1);
    EXPECT_TRUE(fs::exists(path));
}
