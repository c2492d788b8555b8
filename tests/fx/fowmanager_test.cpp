// The fog store: grids kept by region name, saved as one compressed file on the save manager's
// thread and read back, from our own writer, from bytes laid out by an independent script, and
// from damaged files, which keep the entries before the damage.
#include "fx/fowmanager.h"

#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "fx/fogofwar.h"
#include "io/savemanager.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;

namespace
{

// Fills stores with records built byte by byte, writes them to memory or disk, reads them back and
// checks sizes, cells and what survives damage. A file is a 4-byte stream size and an LZ4 block;
// the stream is magic, version and entry count, then for each entry a length and name, a length
// and record. Put and PutEntry lay these out low byte first, and Compress and Decompress wrap and
// unwrap them, so the store's reader and writer are checked against code other than their own.
// After a write to disk a test must wait for the save manager before it looks at the file.
void Put(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

// Names have no terminator and records no padding, so an entry takes 8 bytes more than its name
// and record: "one" with a 16-byte record is 27 bytes.
void PutEntry(std::vector<uint8_t>& out, const std::string& name, const std::vector<uint8_t>& record)
{
    Put(out, uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Put(out, uint32_t(record.size()));
    out.insert(out.end(), record.begin(), record.end());
}

// A store file around the stream: its size, then the stream compressed by LZ4 itself.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& stream)
{
    // LZ4_compressBound is the worst case for this input, so the compression cannot run out of
    // room; the unused end is cut off afterwards.
    std::vector<uint8_t> file(4 + size_t(LZ4_compressBound(int(stream.size()))));
    const uint32_t size = uint32_t(stream.size());
    std::memcpy(file.data(), &size, 4);
    const int packed = LZ4_compress_default(reinterpret_cast<const char*>(stream.data()),
                                            reinterpret_cast<char*>(file.data() + 4), int(stream.size()),
                                            int(file.size() - 4));
    file.resize(4 + size_t(packed));
    return file;
}

// LZ4 returns the number of bytes it wrote or a negative error, so comparing that with the stored
// size catches a bad block as well as a size that is too large.
std::vector<uint8_t> Decompress(const std::vector<uint8_t>& file)
{
    uint32_t size = 0;
    std::memcpy(&size, file.data(), 4);
    std::vector<uint8_t> stream(size);
    const int got =
        LZ4_decompress_safe(reinterpret_cast<const char*>(file.data() + 4),
                            reinterpret_cast<char*>(stream.data()), int(file.size() - 4), int(size));
    EXPECT_EQ(got, int(size));
    return stream;
}

std::vector<uint8_t> Cells(const FogOfWar& fog)
{
    const size_t n = size_t(fog.GetXSize()) * size_t(fog.GetYSize());
    // An empty grid has no array, so its pointer is not touched.
    return n == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(fog.GetData(), fog.GetData() + n);
}

// A 2 x 2 grid record of one form, or the empty grid's record.
std::vector<uint8_t> UniformRecord(uint32_t form)
{
    std::vector<uint8_t> record;
    // Width 2, height 2, 4 cells and the form, 1 for all fog or 2 for all clear: 16 bytes with no
    // cells after them.
    for (uint32_t word : {2u, 2u, 4u, form})
    {
        Put(record, word);
    }
    return record;
}

// Fills the store with three grids: unexplored, explored around a point, and fully clear.
void StoreThreeGrids(FOWManager& store)
{
    // 40 x 24 units give 5 + 2 = 7 by 3 + 2 = 5 cells, 35 bytes when stored raw. One grid is
    // written three times while it is being explored, so each record has to be a copy of its
    // moment.
    FogOfWar fog;
    fog.Initialize(40, 24);
    fog.Write("maps/unseen.lvl", store);
    fog.AddVisibility(Vec3(12, 0, 12), 0);
    fog.Write("maps/seen.lvl", store);
    // The cells' upper corners lie at multiples of 8, up to 48 in x and 32 in z. Steps of 4 up to
    // 60 and 44 hit each of them exactly, so no fog is left and the record becomes uniform.
    for (int x = 0; x < 64; x += 4)
    {
        for (int z = 0; z < 48; z += 4)
        {
            fog.AddVisibility(Vec3(float(x), 0, float(z)), 0);
        }
    }
    fog.Write("maps/clear.lvl", store);
}

TEST(FOWStore, AStoreWrittenOnTheSaveThreadReadsBackWhole)
{
    test::CapturingEngine engine;
    test::ScratchFolder folder("fowstore");
    const std::string path = folder / "fog.fow";
    FOWManager store;
    StoreThreeGrids(store);
    ASSERT_TRUE(store.IsDirty());
    // Every form of record: all fog, raw cells, all clear.
    const uint32_t forms[][2] = {{16, 1}, {16 + 7 * 5, 0}, {16, 2}};
    const char* const names[] = {"maps/unseen.lvl", "maps/seen.lvl", "maps/clear.lvl"};
    for (int i = 0; i < 3; ++i)
    {
        const std::vector<uint8_t>* record = store.FindRecord(names[i]);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->size(), forms[i][0]) << names[i];
        // Byte 12 is the low byte of the fourth word, the form.
        EXPECT_EQ((*record)[12], forms[i][1]) << names[i];
    }
    store.Write(path, false);
    // The mark is cleared once the save is queued, without waiting for the file, which is written
    // on another thread.
    EXPECT_FALSE(store.IsDirty());
    engine.GetSaveManager().WaitForCompletion();

    const std::string bytes = test::ReadFile(path);
    ASSERT_GT(bytes.size(), 4u);
    // The stream should hold 12 bytes of header, 24 of lengths, 15 + 13 + 14 = 42 of names and 16
    // + 51 + 16 = 83 of records, 161 in all.
    const std::vector<uint8_t> stream = Decompress(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // Magic, version and count, then three names of 13 or 14 bytes and their records.
    ASSERT_EQ(stream.size(), 12u + 3 * 8 + 15 + 13 + 14 + store.GetTotalSize());
    // The bytes contain zeros, which would end a string comparison, so the length is given.
    EXPECT_EQ(std::memcmp(stream.data(), "FOWX\x01\0\0\0\x03\0\0\0", 12), 0);

    FOWManager back;
    ASSERT_TRUE(back.Read(path, false));
    EXPECT_EQ(back.GetTotalSize(), store.GetTotalSize());
    EXPECT_FALSE(back.IsDirty()) << "reading leaves dirty alone";
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        FogOfWar original;
        FogOfWar read;
        ASSERT_TRUE(store.Retrieve(name, original));
        ASSERT_TRUE(back.Retrieve(name, read));
        // The cells are compared as well, so the result does not rest on the grids' own equality
        // alone.
        EXPECT_TRUE(read == original);
        EXPECT_EQ(Cells(read), Cells(original));
    }

    // Reading adds to what is there: a name already held keeps its record.
    FOWManager held;
    const std::vector<uint8_t> clear = UniformRecord(2);
    // A clear 2 x 2 grid takes the name under which the file has a 7 x 5 grid of fog, so the width
    // and the first cell tell which of the two was kept.
    held.Store("maps/unseen.lvl", clear.data(), unsigned(clear.size()));
    ASSERT_TRUE(held.Read(path, false));
    FogOfWar kept;
    ASSERT_TRUE(held.Retrieve("maps/unseen.lvl", kept));
    EXPECT_EQ(kept.GetXSize(), 2);
    EXPECT_EQ(kept.GetData()[0], 0);
    EXPECT_EQ(held.GetTotalSize(), store.GetTotalSize()) << "16 bytes held in place of 16 read";

    // An empty store still writes its magic, version and a count of 0.
    FOWManager empty;
    empty.Write(folder / "empty.fow", false);
    engine.GetSaveManager().WaitForCompletion();
    const std::string emptyBytes = test::ReadFile(folder / "empty.fow");
    EXPECT_EQ(Decompress(std::vector<uint8_t>(emptyBytes.begin(), emptyBytes.end())),
              std::vector<uint8_t>({'F', 'O', 'W', 'X', 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(empty.Read(folder / "missing.fow", false)) << "no file, nothing read";
}

// A mistake made alike in the store's writer and reader would cancel out in a round trip; a file
// from a separate script shows it. The test needs python3 on the path and stops if the command
// fails.
TEST(FOWStore, AStoreLaidOutByAnotherWriterReads)
{
    test::CapturingEngine engine;
    test::ScratchFolder folder("fowstore");
    const std::string path = folder / "python.fow";
    // The build names this source relative to the build folder.
    std::filesystem::path source(__FILE__);
    // A relative path holds only from the build folder, and the test may be run from elsewhere.
    if (source.is_relative())
    {
        source = std::filesystem::path(ENGINE_TEST_BINARY_DIR) / source;
    }
    // The first parent takes off the file name and the second the fx folder, which leaves tests.
    const std::filesystem::path script = source.parent_path().parent_path() / "fixtures" / "fowstore.py";
    const std::string command = "python3 '" + script.string() + "' '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    FOWManager store;
    ASSERT_TRUE(store.Read(path, false));
    // Records of 16 + 30, 16 and 12 bytes.
    EXPECT_EQ(store.GetTotalSize(), 46u + 16u + 12u);
    FogOfWar meadow;
    ASSERT_TRUE(store.Retrieve("maps/meadow.lvl", meadow));
    ASSERT_EQ(meadow.GetXSize(), 6);
    ASSERT_EQ(meadow.GetYSize(), 5);
    // In 6 x 5 cells, byte 13 is 2 * 6 + 1, so bytes 13 to 15 are columns 1 to 3 of the middle
    // row: one fully revealed cell and two partly revealed ones.
    std::vector<uint8_t> expected(30, 255);
    expected[13] = 0;
    expected[14] = 0x40;
    expected[15] = 0x80;
    EXPECT_EQ(Cells(meadow), expected);
    // Byte 13 is column 1 of the middle array row, which is row 2: x in [0, 8), z in [8, 16).
    EXPECT_FALSE(meadow.IsInFog(Vec3(4, 0, 12)));
    // x = 28 gives column 3 + 1 = 4, byte 16, just past the three lowered cells.
    EXPECT_TRUE(meadow.IsInFog(Vec3(28, 0, 12)));
    FogOfWar forest;
    ASSERT_TRUE(store.Retrieve("maps/forest.lvl", forest));
    EXPECT_EQ(Cells(forest), std::vector<uint8_t>(9, 0));
    FogOfWar empty;
    ASSERT_TRUE(store.Retrieve("maps/empty.lvl", empty));
    // The 12-byte record is that of an empty grid: retrieving it succeeds and still leaves no
    // array.
    EXPECT_EQ(empty.GetData(), nullptr);
}

// Entries are kept one by one as they pass, so a false result does not mean that nothing was read:
// the store may already hold the entries before the damage.
TEST(FOWStore, DamagedStoresStopAtTheFirstInconsistencyKeepingTheEntriesBefore)
{
    const std::vector<uint8_t> fog = UniformRecord(1);
    // The bytes stay the same while the lengths of the second name and the third record are free,
    // so either can be made to disagree with its data. PutEntry takes its lengths from the data
    // and cannot do that.
    const auto stream =
        [&fog](uint32_t magic, uint32_t version, uint32_t count, uint32_t secondName, uint32_t thirdRecord)
    {
        std::vector<uint8_t> out;
        Put(out, magic);
        Put(out, version);
        Put(out, count);
        PutEntry(out, "one", fog);
        Put(out, secondName);
        out.insert(out.end(), {'t', 'w', 'o'});
        Put(out, uint32_t(fog.size()));
        out.insert(out.end(), fog.begin(), fog.end());
        Put(out, 5);
        out.insert(out.end(), {'t', 'h', 'r', 'e', 'e'});
        Put(out, thirdRecord);
        out.insert(out.end(), fog.begin(), fog.end());
        return out;
    };
    const uint32_t magic = FOWManager::kMagic;
    const std::vector<uint8_t> good = Compress(stream(magic, 1, 3, 3, 16));
    // Changes just the size in front and leaves the LZ4 block whole.
    const auto withSize = [&good](uint32_t size)
    {
        std::vector<uint8_t> file = good;
        std::memcpy(file.data(), &size, 4);
        return file;
    };
    const auto cut = [](std::vector<uint8_t> bytes, size_t keep)
    {
        bytes.resize(keep);
        return bytes;
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
        bool ok;
        unsigned kept; // entries read
    };
    // The stream is 12 + 27 + 27 + 29 = 95 bytes. The block has to fill the stated size exactly,
    // so 94 and 96 are both refused.
    const uint32_t streamSize = uint32_t(stream(magic, 1, 3, 3, 16).size());
    // A count of 2 before three entries is accepted and the third ignored, while a count of 4
    // keeps three and fails. Cut at 14 bytes, the stream ends two bytes into the first length. A
    // record length of 17 meets the last 16 bytes. LZ4 cannot expand a block more than about 255
    // times, so a larger size can be refused from the two sizes alone.
    const Case cases[] = {
        {"a whole store", good, true, 3},
        // The stream.
        {"another magic", Compress(stream(0x58574F47, 1, 3, 3, 16)), false, 0},
        {"version 2", Compress(stream(magic, 2, 3, 3, 16)), false, 0},
        {"fewer entries than stored", Compress(stream(magic, 1, 2, 3, 16)), true, 2},
        {"a count past the entries", Compress(stream(magic, 1, 4, 3, 16)), false, 3},
        {"a name past the limit", Compress(stream(magic, 1, 3, 0x100001, 16)), false, 1},
        {"a name past the end", Compress(stream(magic, 1, 3, 1000, 16)), false, 1},
        {"a record past the end", Compress(stream(magic, 1, 3, 3, 17)), false, 2},
        {"a stream cut inside a length", Compress(cut(stream(magic, 1, 3, 3, 16), 14)), false, 0},
        {"a stream shorter than its header", Compress(cut(stream(magic, 1, 3, 3, 16), 8)), false, 0},
        // The file around it.
        {"no size", cut(good, 3), false, 0},
        {"a size the block does not fill", withSize(streamSize + 1), false, 0},
        {"a size the block overruns", withSize(streamSize - 1), false, 0},
        {"a size past 255 times the block", withSize(uint32_t(good.size() - 4) * 255 + 1), false, 0},
        {"a size past LZ4's limit", withSize(0xFFFFFFF0u), false, 0},
        {"a block cut short", cut(good, good.size() - 3), false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::CapturingEngine log;
        FOWManager store;
        EXPECT_EQ(store.ReadFromMemory(c.file.data(), uint32_t(c.file.size())), c.ok);
        // Each record in these streams is 16 bytes, so the total tells how many entries were kept.
        EXPECT_EQ(store.GetTotalSize(), c.kept * 16u);
        FogOfWar grid;
        EXPECT_EQ(store.Retrieve("one", grid), c.kept >= 1);
        // The capturing engine is new for each case, so a message from the case before cannot
        // count here.
        EXPECT_EQ(log.Logged("FOWManager"), !c.ok) << "refusals are logged as errors";
    }
}

TEST(FOWStore, EmptyRecordsAndNamesRoundTripInMemory)
{
    FOWManager store;
    // Null data is accepted with a size of 0, and the name is then held with an empty record.
    store.Store("maps/nothing.lvl", nullptr, 0);
    store.Store("", nullptr, 0);
    const std::vector<uint8_t> grid = UniformRecord(2);
    store.Store("maps/clear.lvl", grid.data(), unsigned(grid.size()));
    std::vector<uint8_t> file;
    ASSERT_TRUE(store.WriteToMemory(file));
    // That is 82 bytes: 12 of header, 24 of lengths, 16 and 14 for the names and one record of 16.
    EXPECT_EQ(Decompress(file).size(), 12u + 3 * 8 + 16 + 14 + 16);
    FOWManager back;
    ASSERT_TRUE(back.ReadFromMemory(file.data(), uint32_t(file.size())));
    EXPECT_EQ(back.GetTotalSize(), 16u);
    ASSERT_NE(back.FindRecord(""), nullptr);
    // An empty record is found as an empty vector; a null pointer from FindRecord means that the
    // name is not held.
    EXPECT_TRUE(back.FindRecord("maps/nothing.lvl")->empty());
    EXPECT_EQ(*back.FindRecord("maps/clear.lvl"), grid);
}

TEST(FOWStore, ASmallStoreWrittenAfterALargeOneHoldsOnlyItsOwnBytes)
{
    // A thread's saves share their working buffers: the second write must not carry the tail of
    // the first. Its file is checked against the one a thread that never saved before writes.
    FOWManager large;
    std::vector<uint8_t> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = uint8_t(i * 131 + i / 7);
    }
    // The store keeps the bytes as given without reading them as a grid, so filler will do for a
    // large record.
    large.Store("maps/large.lvl", bytes.data(), unsigned(bytes.size()));
    FOWManager small;
    const std::vector<uint8_t> grid = UniformRecord(2);
    small.Store("maps/small.lvl", grid.data(), unsigned(grid.size()));

    std::vector<uint8_t> first;
    // The new thread has saved nothing before, and joining it at once makes its result ready for
    // the comparison.
    std::thread([&] { ASSERT_TRUE(small.WriteToMemory(first)); }).join();
    std::vector<uint8_t> file;
    ASSERT_TRUE(large.WriteToMemory(file));
    // The same vector is passed again while it still holds the large file, so the write has to
    // replace its contents and its length. The small stream is 12 + 8 + 14 + 16 = 50 bytes, the
    // large one 200034.
    ASSERT_TRUE(small.WriteToMemory(file));
    EXPECT_EQ(file, first);
    FOWManager back;
    ASSERT_TRUE(back.ReadFromMemory(file.data(), uint32_t(file.size())));
    EXPECT_EQ(back.GetTotalSize(), 16u);
    EXPECT_EQ(back.FindRecord("maps/large.lvl"), nullptr);
    EXPECT_EQ(*back.FindRecord("maps/small.lvl"), grid);
}

// One name that is too long stops the whole write, the good entry included, because a reader would
// give up at that name and lose whatever came after it.
TEST(FOWStore, AStoreThatCannotBeWrittenWholeIsNotQueued)
{
    test::CapturingEngine engine;
    test::ScratchFolder folder("fowstore");
    FOWManager store;
    const std::vector<uint8_t> grid = UniformRecord(1);
    store.Store("maps/fine.lvl", grid.data(), unsigned(grid.size()));
    // One byte past the longest name a reader accepts.
    store.Store(std::string(FOWManager::kMaxNameLength + 1, 'n'), grid.data(), unsigned(grid.size()));
    std::vector<uint8_t> file;
    EXPECT_FALSE(store.WriteToMemory(file));
    EXPECT_TRUE(file.empty());
    store.Write(folder / "fog.fow", false);
    // Without the wait, a file queued by mistake might not exist yet and the next check would pass
    // by luck.
    engine.GetSaveManager().WaitForCompletion();
    EXPECT_FALSE(std::filesystem::exists(folder / "fog.fow"));
    EXPECT_TRUE(store.IsDirty()) << "still unsaved";
    EXPECT_TRUE(engine.Logged("fog.fow"));
}

TEST(FOWStore, ADamagedRecordIsRefusedSoTheRegionStartsAFreshGrid)
{
    test::CapturingEngine log;
    FOWManager store;
    std::vector<uint8_t> record = UniformRecord(1);
    // Byte 8 is the low byte of the third word, the cell count.
    record[8] = 5; // five cells for a 2 x 2 grid
    // The record is taken as it is; the mismatch comes out when Retrieve turns it into a grid.
    store.Store("maps/bad.lvl", record.data(), unsigned(record.size()));
    FogOfWar fog;
    EXPECT_FALSE(store.Retrieve("maps/bad.lvl", fog));
    EXPECT_TRUE(log.Logged("maps/bad.lvl"));
    EXPECT_EQ(fog.GetData(), nullptr);
    // The caller's fresh grid then works as any other.
    fog.Initialize(16, 16);
    EXPECT_TRUE(fog.IsInFog(Vec3(4, 0, 4)));
}

} // namespace
