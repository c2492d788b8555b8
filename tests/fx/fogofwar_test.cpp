// Fog-of-war grids: their size, the fog test, revealing around a point (alone and in pairs),
// and the records the world's store keeps them in.
#include "fx/fogofwar.h"
#include "fx/fowmanager.h"

#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "platform/module.h"
#include "render/renderdevice.h"
#include "render_headless/headlessconfig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

using namespace GAME;

namespace
{

// Reveals, stores and reads back small grids and compares single cells with fixed numbers. Cells
// are 8 units wide with a margin on the low side, so x falls in column x / 8, truncated, plus 1,
// and rows follow z the same way. The array keeps the highest row first and Cell undoes that: in a
// 4 x 4 grid, column 2 of row 1 is byte (4 - 1 - 1) * 4 + 2 = 10. A cell of 255 is unexplored, 0
// fully revealed. Tests that look at a texture start an engine first and let their grids go before
// it.
uint8_t Cell(const FogOfWar& fog, int c, int r)
{
    return fog.GetData()[size_t(fog.GetYSize() - 1 - r) * size_t(fog.GetXSize()) + size_t(c)];
}

// A side of n units takes n / 8 + 2 cells in integer division: 100 gives 12 + 2 = 14, 7 gives 2
// and 8 already gives 3. A zero area is still a valid 2 x 2 grid.
TEST(FogOfWar, GridsCoverTheAreaWithAMarginAndStartUnexplored)
{
    struct Case
    {
        int width, depth;
        int columns, rows;
    };
    const Case cases[] = {{100, 64, 14, 10}, {0, 0, 2, 2}, {7, 8, 2, 3}, {144, 144, 20, 20}};
    for (const Case& c : cases)
    {
        FogOfWar fog;
        fog.Initialize(c.width, c.depth);
        EXPECT_EQ(fog.GetXSize(), c.columns) << c.width;
        EXPECT_EQ(fog.GetYSize(), c.rows) << c.depth;
        // This is the array's last byte, for 14 x 10 cells byte 9 * 14 + 13 = 139 of 140, so a
        // fill that stops short shows here.
        EXPECT_EQ(Cell(fog, c.columns - 1, 0), 255);
        EXPECT_TRUE(fog.IsInFog(Vec3(4, 0, 4)));
    }
    FogOfWar fog;
    fog.Initialize(100, 64);
    // -500 / 8 truncates to -62, which is column -61. A point off the grid counts as clear, not as
    // fog.
    EXPECT_FALSE(fog.IsInFog(Vec3(-500, 0, -500))) << "far outside the grid";
    EXPECT_FALSE(FogOfWar().IsInFog(Vec3())) << "no grid, no fog";
}

TEST(FogOfWar, AreasPastWhatAStoredGridHoldsAreRefusedAndLeaveNoGrid)
{
    struct Case
    {
        const char* what;
        int width, depth;
        const char* logged;
    } const cases[] = {
        {"a negative width", -100, 16, "an area of -100 x 16 units"},
        {"a negative depth", 16, -1, "an area of 16 x -1 units"},
        {"25,002 x 25,002 cells", 200000, 200000, "would take 625100004 cells; refused"},
        {"a side past the cells on its own", INT32_MAX, 0, "an area of 2147483647 x 0 units"},
    };
    // 200000 units make 25000 + 2 = 25002 cells a side. INT32_MAX makes 268435457 columns, and
    // adding a margin to it before dividing would overflow an int.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::CapturingEngine log;
        FogOfWar fog;
        // A valid grid is set up first, so the checks below show that the refusal drops it.
        fog.Initialize(100, 64);
        EXPECT_FALSE(fog.Initialize(c.width, c.depth));
        EXPECT_TRUE(log.Logged(c.logged));
        EXPECT_EQ(fog.GetXSize(), 0);
        EXPECT_EQ(fog.GetYSize(), 0);
        EXPECT_EQ(fog.GetData(), nullptr);
        EXPECT_FALSE(fog.IsInFog(Vec3(4, 0, 4)));
        // Without a grid a reveal has to do nothing: there is no array to write to and none may be
        // created.
        fog.AddVisibility(Vec3(4, 0, 4), 0);
        EXPECT_EQ(fog.GetData(), nullptr);
    }
}

// A single reveal measures to a cell's upper corner, (c * 8, r * 8), a pair to its lower one, 8
// units less on both axes. That is why (100, 100) alone and (92, 92) in a pair are equally far
// from the same cell.
TEST(FogOfWar, RevealingLowersCellsWithinRangeOnly)
{
    FogOfWar fog;
    fog.Initialize(144, 144);
    fog.AddVisibility(Vec3(100, 0, 100), 0);
    EXPECT_TRUE(fog.IsDirty());
    EXPECT_EQ(Cell(fog, 13, 13), 0) << "about 5.7 units away";
    // The upper corner is (128, 104), 28 and 4 units off: sqrt(784 + 16) is about 28.3, close to
    // the range of 30, so the cell is lowered just a little.
    EXPECT_EQ(Cell(fog, 16, 13), 226) << "about 28.3 units away";
    EXPECT_EQ(Cell(fog, 17, 13), 255) << "30 units or more away";
    EXPECT_EQ(Cell(fog, 13, 8), 255);
    EXPECT_FALSE(fog.IsInFog(Vec3(100, 0, 100)));
    // Cells are only ever lowered.
    fog.AddVisibility(Vec3(120, 0, 100), 0);
    // The second point is farther from this cell, so a reveal that stored its own value instead of
    // keeping the lower one could bring fog back.
    EXPECT_EQ(Cell(fog, 13, 13), 0);

    // A pair of equal grids is revealed together, from the cells' lower corners.
    FogOfWar a;
    FogOfWar b;
    a.Initialize(144, 144);
    b.Initialize(144, 144);
    a.AddVisibilityPair(&b, Vec3(92, 0, 92), 0);
    EXPECT_EQ(Cell(a, 13, 13), 0);
    EXPECT_EQ(Cell(b, 13, 13), 0);
    EXPECT_EQ(Cell(a, 16, 13), Cell(b, 16, 13));
    EXPECT_LT(Cell(a, 16, 13), 255);
    // Grids of different sizes are each revealed on their own.
    FogOfWar small;
    small.Initialize(64, 64);
    FogOfWar big;
    big.Initialize(144, 144);
    // With 10 and 20 cells a side, one cell is a different byte in each array: (5, 5) is byte 45
    // in small and 285 in big.
    small.AddVisibilityPair(&big, Vec3(40, 0, 40), 0);
    EXPECT_EQ(Cell(small, 5, 5), 0);
    EXPECT_EQ(Cell(big, 5, 5), 0);
    small.AddVisibilityPair(nullptr, Vec3(), 0);
}

// A record starts with width, height and cell count, and a grid with cells adds a fourth word for
// its form: 0 raw cells, 1 all fog, 2 all clear. Uniform grids end there, at 16 bytes.
TEST(FogOfWar, RecordsKeepUniformGridsShortAndComeBackWhole)
{
    test::CapturingEngine log;
    FOWManager store;
    FogOfWar fog;
    fog.Initialize(16, 16); // 4 x 4 cells
    fog.Write("unseen", store);
    EXPECT_EQ(store.GetTotalSize(), 16u) << "all fog: a uniform record";
    EXPECT_TRUE(store.IsDirty());
    fog.AddVisibility(Vec3(8, 0, 8), 0);
    fog.Write("seen", store);
    EXPECT_EQ(store.GetTotalSize(), 16u + 32u) << "mixed cells: 16 raw bytes after the header";
    fog.Write("seen", store);
    EXPECT_EQ(store.GetTotalSize(), 48u) << "a name keeps one record";

    FogOfWar back;
    ASSERT_TRUE(store.Retrieve("seen", back));
    ASSERT_EQ(back.GetXSize(), 4);
    EXPECT_EQ(std::vector<uint8_t>(back.GetData(), back.GetData() + 16),
              std::vector<uint8_t>(fog.GetData(), fog.GetData() + 16));
    FogOfWar unseen;
    ASSERT_TRUE(store.Retrieve("unseen", unseen));
    // The uniform record holds no cells, so reading it has to fill the grid with 255.
    EXPECT_EQ(Cell(unseen, 3, 3), 255);
    FogOfWar none;
    EXPECT_FALSE(store.Retrieve("elsewhere", none));
    store.Reset();
    EXPECT_EQ(store.GetTotalSize(), 0u);
    EXPECT_FALSE(store.IsDirty());
    EXPECT_FALSE(store.Retrieve("seen", none));
}

TEST(FogOfWar, RecordsThatDoNotMatchTheirSizesAreRefused)
{
    // Lays the words out low byte first and appends raw cells of 3, a value neither uniform form
    // gives, so a 3 read back came from the record.
    const auto record = [](std::vector<uint32_t> words, size_t extra)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t w : words)
        {
            for (int i = 0; i < 4; ++i)
            {
                bytes.push_back(uint8_t(w >> (8 * i)));
            }
        }
        bytes.insert(bytes.end(), extra, 3);
        return bytes;
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        int cell; // of (0, 0) when read, -1 for no cells
    };
    // The huge grid is chosen to wrap: 0x40000000 * 4 is 2^32, which is 0 in 32 bits and would
    // match the stored count of 0. Three raw bytes where four are due are no error: the grid keeps
    // its size and turns to fog.
    const Case cases[] = {
        {"an empty grid", record({0, 0, 0}, 0), true, -1},
        {"all clear", record({2, 2, 4, 2}, 0), true, 0},
        {"raw cells", record({2, 2, 4, 0}, 4), true, 3},
        {"raw cells cut short become fog", record({2, 2, 4, 0}, 3), true, 255},
        {"a cell count that is not the grid's", record({2, 2, 5, 0}, 5), false, -1},
        {"a huge grid", record({0x40000000, 4, 0, 0}, 0), false, -1},
        {"no form word", record({2, 2, 4}, 0), false, -1},
        {"a cut header", record({2}, 0), false, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FogOfWar fog;
        EXPECT_EQ(fog.Read(c.bytes.data(), unsigned(c.bytes.size())), c.ok);
        // -1 covers the refusals and also the empty grid, which reads successfully but has no
        // array either.
        if (c.cell < 0)
        {
            EXPECT_EQ(fog.GetData(), nullptr);
        }
        else
        {
            ASSERT_NE(fog.GetData(), nullptr);
            EXPECT_EQ(fog.GetData()[0], c.cell);
        }
    }
}

} // namespace

namespace
{

TEST(FogOfWar, TheFogTestReadsOnlyCellsOfTheGrid)
{
    // A 4 x 4 grid with only column 2 of row 1 (x in [8, 16), z in [0, 8)) revealed.
    FogOfWar fog;
    const uint8_t cleared[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                 255, 255, 0,   255, 255, 255, 255, 255};
    // The header says 4 x 4, 16 cells, form 0. Reading a record can clear one cell alone, which a
    // reveal with its range of 30 could not do in so small a grid.
    std::vector<uint8_t> record = {4, 0, 0, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    record.insert(record.end(), cleared, cleared + 16);
    ASSERT_TRUE(fog.Read(record.data(), unsigned(record.size())));
    struct Case
    {
        Vec3 at;
        bool fog;
    };
    // x = 44 gives column 5 + 1 = 6, and byte 2 * 4 + 6 = 14 still lies inside the array, so
    // checking the final index alone would let it through. 1e30 does not fit an int, so the range
    // has to be tested before the conversion.
    const Case cases[] = {
        {Vec3(12, 0, 4), false},  // the revealed cell itself
        {Vec3(4, 0, 4), true},    // its neighbour
        {Vec3(-12, 0, 4), true},  // column 0 still covers [-8, 0) once truncated toward zero
        {Vec3(44, 0, 4), false},  // column 6 of row 1: past the width, not row 0's column 2
        {Vec3(36, 0, 12), false}, // column 5 of row 2: not row 1's column 1
        {Vec3(28, 0, 4), false},  // column 4, one past the last
        {Vec3(-17, 0, 4), false}, // column -1
        {Vec3(4, 0, 28), false},  // row 4, one past the last
        {Vec3(4, 0, -17), false}, // row -1
        {Vec3(1e30f, 0, 1e30f), false}, {Vec3(-1e30f, 0, 4), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(fog.IsInFog(c.at), c.fog) << c.at.x << ", " << c.at.z;
    }
}

TEST(FogOfWar, TheTextureMirrorsTheCellsOneBytePerTexelLastArrayRowFirst)
{
    const std::filesystem::path folder = test::FreshFolder("fogtexture");
    FileSystem files;
    Engine* engine = test::StartGameEngine(folder, files);
    {
        // The inner scope ends the grid, and its use of the texture, while the engine still
        // exists.
        FogOfWar fog;
        ASSERT_TRUE(fog.Initialize(24, 16)); // 5 x 4 cells
        RenderTexture* texture = fog.GetTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetFormat(), kRenderFormatAlpha8) << "a byte per cell";
        fog.AddVisibility(Vec3(8, 0, 8), 0);
        ASSERT_TRUE(fog.IsDirty());
        fog.UpdateTexture();
        EXPECT_FALSE(fog.IsDirty());
        unsigned pitch = 0;
        // The lock fills in the pitch, the bytes from one row to the next, which need not equal
        // the 5 cells of a row.
        const auto* texels = static_cast<const uint8_t*>(texture->Lock(&pitch, 0));
        ASSERT_NE(texels, nullptr);
        for (int y = 0; y < 4; ++y)
        {
            // Texture row y holds array row 3 - y, which is row r = y of the grid.
            for (int x = 0; x < 5; ++x)
            {
                EXPECT_EQ(texels[size_t(y) * pitch + size_t(x)], Cell(fog, x, y)) << x << ", " << y;
            }
        }
        texture->Unlock();
        EXPECT_EQ(texels[size_t(1) * pitch + 1], 0) << "the revealed cell (1, 1)";

        // Around a device reset the texture is dropped and rebuilt from the cells.
        fog.PreDeviceReset();
        EXPECT_EQ(fog.GetTexture(), nullptr);
        // There is no texture between the drop and the rebuild, and an update has to cope with
        // that.
        fog.UpdateTexture();
        fog.PostDeviceReset();
        EXPECT_NE(fog.GetTexture(), nullptr);
        EXPECT_TRUE(fog.IsDirty());
    }
    test::DestroyGameEngine(engine);
    std::filesystem::remove_all(folder);
}

// Texture row y holds row r = y of the grid, cell for cell, whatever the device's row pitch.
void ExpectTextureShowsCells(FogOfWar& fog)
{
    RenderTexture* texture = fog.GetTexture();
    // A failed ASSERT leaves this helper only; the calling test goes on with its next line.
    ASSERT_NE(texture, nullptr);
    unsigned pitch = 0;
    const auto* texels = static_cast<const uint8_t*>(texture->Lock(&pitch, 0));
    ASSERT_NE(texels, nullptr);
    for (int y = 0; y < fog.GetYSize(); ++y)
    {
        for (int x = 0; x < fog.GetXSize(); ++x)
        {
            // With a pitch of 8 and 5 columns, texel (3, 2) is byte 2 * 8 + 3 = 19; stepping by
            // the width would read byte 13, in the padding of row 1.
            EXPECT_EQ(texels[size_t(y) * pitch + size_t(x)], Cell(fog, x, y)) << x << ", " << y;
        }
    }
    texture->Unlock();
}

TEST(FogOfWar, TheTextureShowsTheCellsFromItsCreationOnWhateverItsRowPitch)
{
    const auto configure = reinterpret_cast<ConfigureHeadlessDeviceFunction>(
        GetModuleEntry(LoadModule("headless"), kConfigureHeadlessDeviceEntry));
    ASSERT_NE(configure, nullptr);
    // Later tests get the device's plain rows back however this one ends.
    const std::unique_ptr<void, void (*)(void*)> restore(
        reinterpret_cast<void*>(configure),
        [](void* entry) { reinterpret_cast<ConfigureHeadlessDeviceFunction>(entry)(nullptr); });
    const std::filesystem::path folder = test::FreshFolder("fogtexturerows");
    FileSystem files;
    Engine* engine = test::StartGameEngine(folder, files);
    // A 5 x 4 grid whose every cell differs, stored largest row first.
    std::vector<uint8_t> record = {5, 0, 0, 0, 4, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0};
    // The values run from 0 to 19 * 12 = 228, all different and none 255, so neither a misplaced
    // texel nor an unexplored cell can pass for the right one.
    for (uint8_t i = 0; i < 20; ++i)
    {
        record.push_back(uint8_t(i * 12));
    }
    // Padding 0 alone would hide code that takes the width for the pitch; 3 is less than a row of
    // 5 cells and 12 more than two rows.
    for (unsigned padding : {0u, 3u, 12u})
    {
        SCOPED_TRACE(::testing::Message() << "row padding " << padding);
        HeadlessDeviceConfig config;
        config.textureRowPadding = padding;
        // The device is configured before this round's grids exist, so their textures are made
        // under this padding.
        configure(&config);
        FogOfWar fog;
        FogOfWar other;
        ASSERT_TRUE(fog.Read(record.data(), unsigned(record.size())));
        ASSERT_TRUE(other.Read(record.data(), unsigned(record.size())));
        ASSERT_EQ(Cell(fog, 0, 0), 180) << "the record's last row is row 0";
        // Before any update: the texture is made from the cells already in its own row order.
        ExpectTextureShowsCells(fog);
        fog.AddVisibility(Vec3(28, 0, 4), 0);
        // Both grids are the same size, so this takes the joint reveal. The texture of fog has
        // been asked for by now and that of other has not, so the updates below meet both
        // situations.
        fog.AddVisibilityPair(&other, Vec3(4, 0, 20), 0);
        ASSERT_EQ(Cell(fog, 3, 1), 0) << "revealed around (28, 4)";
        ASSERT_EQ(Cell(other, 1, 2), 0) << "revealed around (4, 20)";
        for (FogOfWar* grid : {&fog, &other})
        {
            grid->UpdateTexture();
            ExpectTextureShowsCells(*grid);
        }
        // A rebuilt texture shows the same before its next update.
        fog.PreDeviceReset();
        fog.PostDeviceReset();
        ExpectTextureShowsCells(fog);
    }
    test::DestroyGameEngine(engine);
    std::filesystem::remove_all(folder);
}

} // namespace

namespace
{

// A comparison with NaN is false whichever way it is put, so a check that asks whether a point is
// outside would let it through to the conversion to a cell.
TEST(FogOfWar, RevealingFarOffOrUndefinedPointsLeavesTheGridAlone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The last two are ordinary numbers: 20 cells a side reach from -8 to 152, so -60 is 52 units
    // short of the grid and 400 is 248 past it.
    const Vec3 points[] = {Vec3(1e30f, 0, 1e30f), Vec3(-1e30f, 0, 40), Vec3(40, 0, -1e30f), Vec3(nan, 0, 40),
                           Vec3(40, 0, nan),      Vec3(inf, 0, -inf),  Vec3(-60, 0, 40),    Vec3(40, 0, 400)};
    for (const Vec3& p : points)
    {
        SCOPED_TRACE(::testing::Message() << p.x << ", " << p.z);
        FogOfWar a;
        FogOfWar b;
        a.Initialize(144, 144);
        b.Initialize(144, 144);
        a.UpdateTexture(); // no device: the dirty flag stays set
        // 144 units give 20 x 20 = 400 cells. Both grids start equal, so one copy serves to check
        // both.
        const std::vector<uint8_t> before(a.GetData(), a.GetData() + 400);
        a.AddVisibility(p, 0);
        a.AddVisibilityPair(&b, p, 0);
        EXPECT_EQ(std::vector<uint8_t>(a.GetData(), a.GetData() + 400), before);
        EXPECT_EQ(std::vector<uint8_t>(b.GetData(), b.GetData() + 400), before);
        EXPECT_FALSE(a.IsInFog(p)) << "outside every cell";
    }
}

} // namespace
