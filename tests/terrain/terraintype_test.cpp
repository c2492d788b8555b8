// Terrain types read from their records: defaults, surfaces by exact name, blade opacity,
// variations, deterministic clumping; textures and bump maps by render generation.
#include "terrain/terraintype.h"

#include "lib/ddswriter.h"
#include "render/graphicsengine.h"
#include "render/graphicstexture.h"
#include "terrainrecords.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace GAME;

namespace
{

// Supplies the records the value and clumping tests read. Each entry pairs a path with one line of
// alternating keys and values, and semicolons separate the elements of a list value. A test can
// rely on a key missing from a line to see its default.
class TerrainTypeTest : public test::TerrainRecords
{
protected:
    TerrainTypeTest()
        : TerrainRecords(
              {{"records/terrain/plain.dbr", "Class,TerrainType,"},
               {"records/terrain/full.dbr",
                "Class,TerrainType,ActorName,records/actors/rock.dbr,MinimumBladeOpacity,50,"
                "VariationProbability,2;3,VariationClumpiness,3;2,NoiseScale,0.5;2.5,BladeWidth,0.25,"
                "BladeHeight,3.5,BladeSpacing,4,BladeVariations,2,minimapRed,255,minimapGreen,51,"
                "minimapBlue,0,affectedByWind,false,transparent,false,surfaceType,Snow,"},
               {"records/terrain/lower.dbr", "Class,TerrainType,surfaceType,grass,"},
               {"records/terrain/lava.dbr", "Class,TerrainType,surfaceType,Lava,"},
               {"records/terrain/opaque.dbr", "Class,TerrainType,MinimumBladeOpacity,100,"},
               {"records/terrain/pair.dbr", "Class,TerrainType,VariationProbability,1;1,"},
               {"records/terrain/loose.dbr", "Class,TerrainType,VariationClumpiness,0;0,BladeVariations,2,"},
               {"records/terrain/mismatched.dbr",
                "Class,TerrainType,VariationClumpiness,1;1,BladeVariations,3,"},
               {"records/terrain/tight.dbr",
                "Class,TerrainType,VariationClumpiness,5;8;4,BladeVariations,3,"},
               {"records/terrain/single.dbr",
                "Class,TerrainType,VariationClumpiness,1;1;1,BladeVariations,3,"}})
    {
    }

    // Creates the type through the object manager, as a game record would be. A null result is not
    // checked here: two tests assert on it, the others dereference the pointer directly, so a
    // record path used there must exist in the constructor's list.
    static TerrainType* Make(const char* record)
    {
        return ObjectManager::Get()->CreateObjectFromFile<TerrainType>(record);
    }
};

TEST_F(TerrainTypeTest, ARecordWithoutKeysLoadsTheDefaults)
{
    const TerrainType* type = Make("records/terrain/plain.dbr");
    ASSERT_NE(type, nullptr);
    EXPECT_FLOAT_EQ(type->GetBladeWidth(), 1.0f);
    EXPECT_FLOAT_EQ(type->GetBladeHeight(), 1.5f);
    EXPECT_EQ(type->GetNumBladeVariations(), 1);
    EXPECT_EQ(type->GetBladeSpacing(), 0);
    EXPECT_TRUE(type->GetAffectedByWind());
    EXPECT_TRUE(type->GetTransparentClutter());
    EXPECT_EQ(type->GetSurface(), kNoPhysicsSurface);
    EXPECT_EQ(type->GetMiniMapColor(), Color(0, 0, 0, 1));
    EXPECT_EQ(type->GetClutterMesh(), nullptr);
    EXPECT_EQ(type->GetMinimumBladeOpacity(), 0u);
    EXPECT_EQ(type->GetActorName(), "");
    EXPECT_EQ(type->GetNumTextures(), 0u);
    // Index 0 is already past the end of an empty list, and the getters answer null for it.
    EXPECT_EQ(type->GetTexture(0), nullptr);
    EXPECT_EQ(type->GetBumpMapTexture(0), nullptr);
    // Without weights the running sum is 0, and a remainder by 0 is undefined in C++, so the empty
    // list needs its own answer.
    EXPECT_EQ(type->GetRandomTexture(12), 0) << "no variations";
}

TEST_F(TerrainTypeTest, EveryKeyReadsIntoItsField)
{
    const TerrainType* type = Make("records/terrain/full.dbr");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetActorName(), "records/actors/rock.dbr");
    // 255 * 50 / 100 is 127.5, and the fraction is dropped.
    EXPECT_EQ(type->GetMinimumBladeOpacity(), 127u) << "50 percent of 255, truncated";
    EXPECT_FLOAT_EQ(type->GetBladeWidth(), 0.25f);
    EXPECT_FLOAT_EQ(type->GetBladeHeight(), 3.5f);
    EXPECT_EQ(type->GetBladeSpacing(), 4);
    EXPECT_EQ(type->GetNumBladeVariations(), 2);
    EXPECT_FLOAT_EQ(type->GetMiniMapColor().r, 1.0f);
    // Channels are scaled from 0..255 to 0..1, so 51 becomes 51 / 255 = 0.2. The record has no
    // alpha key, and alpha stays 1.
    EXPECT_FLOAT_EQ(type->GetMiniMapColor().g, 0.2f);
    EXPECT_FLOAT_EQ(type->GetMiniMapColor().a, 1.0f);
    EXPECT_FALSE(type->GetAffectedByWind());
    EXPECT_FALSE(type->GetTransparentClutter());
    // The outer parentheses stop the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(type->GetNoiseScale(), (mem::vector<float>{0.5f, 2.5f}));
    EXPECT_EQ(Make("records/terrain/opaque.dbr")->GetMinimumBladeOpacity(), 255u);
}

TEST_F(TerrainTypeTest, SurfacesComeFromExactNames)
{
    // Matching is case-sensitive: "grass" in lower.dbr gets 100, the same value as plain.dbr,
    // which names no surface at all. That value is the kNoPhysicsSurface expected by the defaults
    // test.
    const struct
    {
        const char* record;
        int surface;
    } cases[] = {
        {test::kGrassType, 1},
        {test::kStoneType, 5},
        {test::kSandType, 3},
        {"records/terrain/full.dbr", 4},
        {"records/terrain/lava.dbr", 9},
        {"records/terrain/lower.dbr", 100},
        {"records/terrain/plain.dbr", 100},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Make(c.record)->GetSurface(), PhysicsSurface(c.surface)) << c.record;
    }
}

TEST_F(TerrainTypeTest, RandomTexturesAnswerTheFirstIndexWhoseRunningSumReachesTheRest)
{
    const TerrainType* pair = Make("records/terrain/pair.dbr");
    const TerrainType* weighted = Make("records/terrain/full.dbr"); // 2; 3
    // The rest is r modulo the sum of the weights. For 2; 3 the sum is 5 and the running sums are
    // 2 and 5: r = 9 leaves 4, which only the second sum reaches, so the index is 1, while r = 2
    // is reached by the first sum exactly. A negative r is accepted too and gives 0 here. For 1; 1
    // the rest is 0 or 1, both reached by the first sum.
    const struct
    {
        const TerrainType* type;
        int r;
        int index;
    } cases[] = {
        {pair, 0, 0},     {pair, 1, 0},     {pair, 2, 0},      {pair, 3, 0},
        {weighted, 0, 0}, {weighted, 2, 0}, {weighted, 3, 1},  {weighted, 4, 1},
        {weighted, 5, 0}, {weighted, 9, 1}, {weighted, -3, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.type->GetRandomTexture(c.r), c.index) << c.r;
    }
}

TEST_F(TerrainTypeTest, ClumpingIsDeterministicAndGathersVariations)
{
    const TerrainType* type = Make("records/terrain/full.dbr"); // clumpiness 3 for variation 0, 2 for 1
    // 8 x 8 with holes and scattered variation-0 blades, which have few like neighbours.
    mem::vector<int> grid(64);
    // The hole test comes first, so 45, a multiple of both 9 and 5, is a hole. This gives 8 holes
    // on the diagonal, 11 blades of variation 0 and 45 of variation 1.
    for (int i = 0; i < 64; ++i)
    {
        grid[size_t(i)] = i % 9 == 0 ? -1 : i % 5 == 0 ? 0 : 1;
    }
    mem::vector<int> first = grid;
    mem::vector<int> second = grid;
    // The grid is changed in place, hence the copies. The last two arguments are the highest
    // column and row, 7 and 7 for 8 x 8, whereas ClumpNeighbours below takes the full width and
    // height.
    const int swaps = type->PerformClumping(17, first, 7, 7);
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(type->PerformClumping(17, second, 7, 7), swaps);
    EXPECT_EQ(first, second) << "the same seed, the same grid";
    // Swaps only move blades: the counts of each value stay.
    for (int value : {-1, 0, 1})
    {
        EXPECT_EQ(std::count(first.begin(), first.end(), value), std::count(grid.begin(), grid.end(), value));
    }
    // Neighbourhoods wrap: entry 0's left neighbour is entry 7, its upper one entry 56.
    mem::vector<int> ring(64, 1);
    ring[0] = 0;
    ring[7] = 0;
    ring[56] = 0;
    ring[63] = 0;
    // The four corners touch across the wrapped edges. Entry 63 is diagonal to entry 0, so a count
    // of 3 also shows that diagonals are included.
    EXPECT_EQ(type->ClumpNeighbours(ring, 0, 8, 8), 3);
    EXPECT_EQ(type->ClumpFind(ring, 5, 7, 7), -1) << "each variation-0 blade has three like neighbours";
    // Corners 0, 7 and 56 now have two like neighbours each, below the 3 that variation 0 asks
    // for.
    ring[63] = 1;
    EXPECT_EQ(type->ClumpFind(ring, 5, 7, 7), 7) << "the first variation-0 blade from 5 on, wrapping";
    // Entries 60 to 63 are variation 1 with enough like neighbours, so the search passes the end
    // and stops at 0.
    EXPECT_EQ(type->ClumpFind(ring, 60, 7, 7), 0);

    // Clumpiness 0 everywhere finds nothing to move; a list that does not match the variations
    // leaves the grid alone.
    mem::vector<int> mixed(16);
    for (size_t i = 0; i < mixed.size(); ++i)
    {
        mixed[i] = int(i % 2);
    }
    const mem::vector<int> before = mixed;
    // The same grid goes through all three calls, so the single comparison at the end covers each
    // of them.
    EXPECT_EQ(Make("records/terrain/loose.dbr")->PerformClumping(3, mixed, 3, 3), 0);
    EXPECT_EQ(Make("records/terrain/mismatched.dbr")->PerformClumping(3, mixed, 3, 3), 0);
    EXPECT_EQ(Make("records/terrain/plain.dbr")->PerformClumping(3, mixed, 3, 3), 0);
    EXPECT_EQ(mixed, before);
}

// Swaps on larger grids, their wrapped edges, holes and values outside the variations, pinned
// to the grids and counts the clumping has always produced for them.
TEST_F(TerrainTypeTest, ClumpingKeepsItsResultsOnLargerGrids)
{
    // Each row fixes the swap count and a hash of the final grid. Six entries in the 2 x 3 grid
    // still make 256 swaps, so a blade can move many times. Changing the fill or the hash below
    // invalidates the stored hashes.
    const struct
    {
        const char* record;
        int seed;
        int width;
        int height;
        int swaps;
        uint64_t hash;
    } cases[] = {
        {"records/terrain/tight.dbr", 1, 97, 61, 256, 0x2628a4c5d3e9073full},
        {"records/terrain/tight.dbr", 99, 1, 40, 256, 0xf9b6cf7b6e549171ull},
        {"records/terrain/tight.dbr", 5, 2, 3, 256, 0x9da8151fac76c87cull},
        {"records/terrain/full.dbr", 7, 64, 64, 256, 0x80d136b0c33b5052ull},
        {"records/terrain/full.dbr", 123, 300, 7, 256, 0x7f2e0801494dc557ull},
        {"records/terrain/single.dbr", 3, 20, 20, 256, 0x158a146e4b4b9db2ull},
        {"records/terrain/single.dbr", 4, 3, 3, 0, 0xbd2b341d0206ba57ull},
        {"records/terrain/single.dbr", 8, 5, 4, 256, 0x3a8c92a786729976ull},
        {"records/terrain/single.dbr", 11, 9, 5, 7, 0x56e5baaefad3f097ull},
    };
    for (const auto& c : cases)
    {
        mem::vector<int> grid(size_t(c.width) * size_t(c.height));
        // Unsigned arithmetic wraps by definition, so a seed gives the same grid on every
        // platform.
        uint32_t random = uint32_t(c.seed) * 2654435761u + 1u;
        for (int& value : grid)
        {
            random = random * 1664525u + 1013904223u;
            // Mostly variations, with holes and an index the clumpiness list does not hold.
            const uint32_t pick = (random >> 16) % 10;
            // Picks 2 to 9 give variation 0 three times, 1 twice and 2 three times. For full.dbr,
            // with two variations, 2 lies outside the list as well as 7.
            value = pick == 0 ? -1 : pick == 1 ? 7 : int(pick % 3);
        }
        const int swaps = Make(c.record)->PerformClumping(c.seed, grid, c.width - 1, c.height - 1);
        uint64_t hash = 1469598103934665603ull;
        for (int value : grid)
        {
            // Multiplying after each entry makes the hash depend on order, so a moved blade shows
            // even though the counts stay equal. The inner cast keeps -1 at 32 bits instead of
            // sign-extending it to 64.
            hash = (hash ^ uint64_t(uint32_t(value))) * 1099511628211ull;
        }
        EXPECT_EQ(swaps, c.swaps) << c.record << " " << c.seed;
        EXPECT_EQ(hash, c.hash) << c.record << " " << c.seed;
    }
}

class TerrainTypeTexturesTest : public test::TerrainEngine
{
protected:
    TerrainTypeTexturesTest()
        : TerrainEngine(
              {{"records/terrain/painted.dbr",
                "Class,TerrainType,TextureFileName1,textures/ground.dds,BumpMapFileName1,"
                "textures/bump.dds,BladeTextureFileName,textures/blade.dds,"},
               {"records/terrain/missing.dbr", "Class,TerrainType,TextureFileName1,textures/none.dds,"}})
    {
        // textures/none.dds is deliberately not written, which leaves missing.dbr naming an absent
        // file.
        for (const char* name : {"textures/ground.dds", "textures/bump.dds", "textures/blade.dds"})
        {
            WriteData(name, BuildDds(DdsPixels::kBgra8, 4, 4));
        }
    }
};

TEST_F(TerrainTypeTexturesTest, BumpMapsFollowTheRenderGeneration)
{
    GraphicsEngine* graphics = mEngine->GetGraphicsEngine();
    const struct
    {
        RenderGenerationId generation;
        unsigned bumpMaps;
    } cases[] = {
        {kRenderGenerationDirectX11, 1}, {kRenderGenerationGeForce6, 1}, {kRenderGenerationXBoxOne, 1},
        {kRenderGenerationR200, 0},      {kRenderGenerationGeForce3, 0},
    };
    TerrainType* type =
        ObjectManager::Get()->CreateObjectFromFile<TerrainType>("records/terrain/painted.dbr");
    ASSERT_NE(type, nullptr);
    // The generation is set before loading because it decides whether bump maps are held.
    graphics->SetGeneration(kRenderGenerationDirectX11);
    type->LoadTextures();
    EXPECT_EQ(type->GetNumTextures(), 1u);
    EXPECT_EQ(type->GetNumBumpMaps(), 1u);
    EXPECT_NE(type->GetBladeTexture(), nullptr);
    EXPECT_EQ(type->GetTexture(0)->GetFileName(), "textures/ground.dds");
    for (const auto& c : cases)
    {
        graphics->SetGeneration(c.generation);
        // Reloading replaces the bump maps: the count stays 1 over three supporting generations,
        // then drops to 0 on the last two rows, where the map already held has to go.
        type->ReloadBumpmaps();
        EXPECT_EQ(type->GetNumBumpMaps(), c.bumpMaps) << graphics->GetGenerationName();
        EXPECT_EQ(type->GetBumpMapTexture(0) != nullptr, c.bumpMaps > 0);
    }
    // Each call appends again; a texture the manager cannot find is not held.
    type->LoadTextures();
    EXPECT_EQ(type->GetNumTextures(), 2u);
    TerrainType* missing =
        ObjectManager::Get()->CreateObjectFromFile<TerrainType>("records/terrain/missing.dbr");
    missing->LoadTextures();
    EXPECT_LE(missing->GetNumTextures(), 1u);
    type->PreLoad(true);
}

} // namespace
