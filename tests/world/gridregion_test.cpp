// Grid regions and their tile sets: which piece and quarter turn a cell's lattice neighbourhood
// picks, which cells an edit rebuilds, features, variations, doorway portals, resizing and
// rotating, and the grid blocks of a level file.
#include "world/gridregion.h"

#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/mathexpect.h"
#include "fixtures/tempfolder.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "lib/mshwriter.h"
#include "lib/physicsmeshwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "world/gridsystem.h"
#include "world/level.h"
#include "world/portal.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;

namespace
{

// Builds tile grids over a temporary data folder and an in-memory tile set, then checks meshes,
// turns, portals and saved bytes. A grid of W x H x D cells is kept as a lattice of (2W + 1) x H x
// (2D + 1) values: posts at even places, edges between them, and the floor of cell (x, z) at (2x +
// 1, 2z + 1). An edit stores a value and rebuilds the cells around it, each asking the tile set
// for a piece and a quarter turn. Features replace that piece, and a piece with a doorway adds a
// portal to the region.
constexpr const char* kSystem = "records/grid/stone.dbr";
// Has to agree with the three cellSpacing keys of the stone record below; expected positions and
// sizes come from it.
const Vec3 kSpacing(2.0f, 3.0f, 2.0f);

// Hands back the writer it was given, so the fixture can fill it and build the entity world from
// it in one expression.
DatabaseWriter& GridRegionRecords(DatabaseWriter& writer)
{
    std::string pieces;
    // Fifteen keys, wallPieceBaseA to wallPieceBaseO, each naming the mesh of the same small
    // letter. Tests can thus tell the chosen piece from the file name.
    for (char letter = 'a'; letter <= 'o'; ++letter)
    {
        const std::string key = std::string("wallPieceBase") + char(letter - 'a' + 'A');
        // Piece A has a second variation; piece I (no walls at all) shows a floor.
        const std::string meshes =
            letter == 'a' ? "meshes/a.msh;meshes/a2.msh" : "meshes/" + std::string(1, letter) + ".msh";
        // Text records are key,value pairs divided by commas, which is why a list inside a value
        // uses semicolons.
        pieces += key + "," + meshes + ",";
    }
    // The override list runs alongside the feature list: the door has 0 and keeps its own
    // textures, the pillar has 1 and takes the tile set's.
    const std::string stone = "Class,GridSystem,cellSpacingX,2.0,cellSpacingY,3.0,cellSpacingZ,2.0,"
                              "minWallOpacity,0.25,diffuseTextureOverride,textures/stone.tex,"
                              "featureTextureOverride,0;1,feature,meshes/door.msh;meshes/pillar.msh," +
                              pieces;
    writer.AddTextRecord(kSystem, stone);
    // New grids of a level take the default tile set.
    writer.AddTextRecord(GridRegion::kDefaultSystem, stone);
    writer.AddTextRecord("records/probe.dbr", "Class,ProbeEntity,");
    writer.AddTextRecord("records/grid/bare.dbr", "Class,GridSystem,");
    // Its class is not GridSystem, so asking for it as a tile set must fail although the record
    // exists.
    writer.AddTextRecord("records/grid/notasystem.dbr", "Class,Object,");
    return writer;
}

// The box is 2 x 3 x 2 with its base at y = 0, the size of one cell, so a piece standing in the
// middle of a cell's floor fills it exactly. Extra chunks are appended behind the box.
std::string BoxMesh(const std::vector<MshChunk>& extra = {})
{
    std::vector<MshChunk> chunks = {
        {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-1.0f, 0.0f, -1.0f), Vec3(1.0f, 3.0f, 1.0f))}};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return BuildMshFile(chunks);
}

// An engine over a data folder holding the tile set's meshes, the records of the tile sets, and
// a region for the grid's portals.
class GridTest : public ::testing::Test
{
protected:
    // The order counts: meshes are written first, then the folder becomes a file source, then the
    // engine starts on it, and the tile-set records come last because loading them asks for those
    // meshes.
    GridTest() : root(test::FreshFolder("gridregion")), data(root / "data")
    {
        std::filesystem::create_directories(data / "meshes");
        for (char letter = 'a'; letter <= 'o'; ++letter)
        {
            WriteFile("meshes/" + std::string(1, letter) + ".msh", BoxMesh());
        }
        WriteFile("meshes/a2.msh", BoxMesh());
        // The pillar collides as a wall across its cell: the plane x = 0 of its own frame.
        PhysicsMeshSource wall;
        // A quad 2 wide and 3 high at x = 0, split into two triangles. Being flat, it stops a ray
        // along x and misses one running beside it once turned.
        wall.vertices = {Vec3(0, 0, -1), Vec3(0, 0, 1), Vec3(0, 3, 1), Vec3(0, 3, -1)};
        wall.faces = {{{0, 1, 2}, PhysicsSurface(0)}, {{0, 2, 3}, PhysicsSurface(0)}};
        WriteFile("meshes/pillar.msh", BoxMesh({{kMshChunkPhysics, WritePhysicsMesh(wall, 1)}}));
        // The doorway is a 2 x 2 opening of two triangles. The attach point in the information
        // chunk supplies the portal's choke point.
        WriteFile(
            "meshes/door.msh",
            BoxMesh(
                {{kMshChunkPortals, MshPortalPayload({{{Vec3(-1, 0, 0), Vec3(1, 0, 0), Vec3(1, 2, 0)},
                                                       {Vec3(-1, 0, 0), Vec3(1, 2, 0), Vec3(-1, 2, 0)}}})},
                 {kMshChunkInformation, "AttachPoint { name = \"ChokePoint\" origin = ( 0, 0, 1 ) }"}}));
        files.AddSource(FileSystem::kPartitionMain, data.string(), nullptr, false, false, false);
        // The engine keeps what the grid logs.
        engine.SetLogPath((root / "game").string());
        engine.SetBaseUserPath(root.string());
        engine.Initialize(nullptr, test::HeadlessSettings(), false, &files, std::string(), false, true,
                          "nosound", false, false);
        // Start-up's own loads log from the loader's thread: let them land before a test counts
        // what the grid logged.
        test::SettleStartUp(engine);
        kit = std::make_unique<EntityWorld>(GridRegionRecords(writer));
    }
    ~GridTest() override
    {
        // The grid goes first, while its region, tile set and engine are still there; it takes its
        // portals out of the region as it goes. The folder is removed once the engine no longer
        // uses it.
        grid.reset();
        kit.reset();
        engine.Shutdown();
        std::filesystem::remove_all(root);
    }

    void WriteFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream(data / name, std::ios::binary) << bytes;
    }

    // A grid of the stone tile set with every cell's floor set.
    GridRegion& MakeGrid(int w, int h, int d)
    {
        // Replaces the grid of an earlier case, so looping tests start from fresh cells.
        grid = std::make_unique<GridRegion>(&region);
        // Set before the size, so the cells are made with the stone spacing.
        grid->SetSystem(kSystem);
        grid->Resize(w, h, d);
        for (int x = 0; x < w; ++x)
        {
            for (int y = 0; y < h; ++y)
            {
                for (int z = 0; z < d; ++z)
                {
                    // A cell without a floor shows nothing, whatever its walls; with the floor set
                    // and no posts it shows piece I.
                    grid->SetCellFloor(x, y, z, 1);
                }
            }
        }
        return *grid;
    }

    // The piece a cell shows ("" for none) and its quarter turns.
    std::pair<std::string, int> Shown(int x, int y, int z) const
    {
        // The turn is reported even for a cell that shows no piece.
        const GridRegion::Cell& cell = grid->GetCell(x, y, z);
        if (cell.meshInstance == nullptr)
        {
            return {"", cell.rotation};
        }
        return {cell.meshInstance->GetMesh()->GetFileName(), cell.rotation};
    }

    // Cells in the order x, y, z with z fastest, so cell (x, y, z) is at (x * H + y) * D + z.
    // Empty cells stay in the list as null to keep this index valid.
    std::vector<const GraphicsMeshInstance*> Instances() const
    {
        std::vector<const GraphicsMeshInstance*> out;
        for (int x = 0; x < grid->GetWidthInCells(); ++x)
        {
            for (int y = 0; y < grid->GetHeightInCells(); ++y)
            {
                for (int z = 0; z < grid->GetDepthInCells(); ++z)
                {
                    out.push_back(grid->GetCell(x, y, z).meshInstance);
                }
            }
        }
        return out;
    }

    // Marks every placed instance, so that a rebuilt cell (a fresh instance, which may take the
    // old one's address) shows as unmarked.
    void Mark()
    {
        for (const GraphicsMeshInstance* instance : Instances())
        {
            if (instance != nullptr)
            {
                // GetCell gives read access alone, hence the cast. The highlight serves purely as
                // a tag that a fresh instance does not carry.
                const_cast<GraphicsMeshInstance*>(instance)->SetHighlight(1.0f);
            }
        }
    }
    // Per cell (x, then y, then z): whether it shows a piece placed since Mark.
    std::vector<bool> Rebuilt() const
    {
        std::vector<bool> out;
        for (const GraphicsMeshInstance* instance : Instances())
        {
            // A cell that an edit emptied counts as false, the same as an untouched one; tests for
            // that look at Shown.
            out.push_back(instance != nullptr && instance->GetHighlight() != 1.0f);
        }
        return out;
    }

    // The whole block as bytes, which lets tests compare lattice, features, variations and portal
    // records in one go.
    std::string Saved() const
    {
        BinaryWriter writer;
        grid->Save(writer);
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    }

    bool LoadInto(GridRegion& target, const std::string& bytes)
    {
        // The reader works on the caller's bytes, which have to stay alive until Load returns.
        BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
        return target.Load(reader);
    }

    // Declared before data, whose path is built from it in the constructor.
    std::filesystem::path root;
    std::filesystem::path data;
    FileSystem files;
    test::CapturingEngine engine;
    DatabaseWriter writer;
    std::unique_ptr<EntityWorld> kit;
    // Declared before the grid, which holds a pointer to it and has to be destroyed first.
    Region region{ABBox(Vec3(), Vec3(100, 100, 100))};
    std::unique_ptr<GridRegion> grid;
};

TEST_F(GridTest, ARecordGivesFifteenPiecesAndTheTileSetsSettings)
{
    auto* system = kit->manager->CreateObjectFromFile<GridSystem>(kSystem);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->GetNumWallPieces(), 15u);
    // In piece order from A to O, matching the index that GetWallPieceByIndex takes.
    const uint8_t codes[15] = {145, 179, 245, 247, 160, 128, 192, 224, 0, 177, 241, 209, 243, 255, 240};
    for (unsigned n = 0; n < 15; ++n)
    {
        const GridSystem::WallPiece& piece = system->GetWallPieceByIndex(n);
        EXPECT_EQ(piece.code, codes[n]) << n;
        // Piece A is the one with a second mesh in the record.
        ASSERT_EQ(piece.meshes.size(), n == 0 ? 2u : 1u) << n;
        EXPECT_EQ(piece.meshes[0]->GetFileName(), "meshes/" + std::string(1, char('a' + n)) + ".msh");
    }
    EXPECT_EQ(system->GetCellSpacing(), kSpacing);
    EXPECT_FLOAT_EQ(system->GetMinWallOpacity(), 0.25f);
    EXPECT_EQ(system->GetDiffuseTexture(), "textures/stone.tex");
    EXPECT_EQ(system->GetBumpTexture(), "");
    ASSERT_EQ(system->GetNumFeatures(), 2u);
    // The tile set counts its features from 0, whereas a cell's feature counts from 1 with 0 for
    // none: the pillar is 1 here and 2 in SetCellFeature.
    EXPECT_EQ(system->GetFeatureName(1), "meshes/pillar.msh");
    EXPECT_EQ(system->GetFeatureMesh(2), nullptr);
    EXPECT_FALSE(system->GetFeatureTexturesOverriden(0));
    EXPECT_TRUE(system->GetFeatureTexturesOverriden(1));
    EXPECT_FALSE(system->GetFeatureTexturesOverriden(2));

    // Loading the record again appends its meshes and features to the first load's.
    ASSERT_TRUE(kit->manager->LoadObjectData(system));
    ASSERT_EQ(system->GetNumWallPieces(), 15u);
    EXPECT_EQ(system->GetWallPieceByIndex(0).meshes.size(), 4u);
    EXPECT_EQ(system->GetWallPieceByIndex(14).meshes.size(), 2u);
    EXPECT_EQ(system->GetWallPieceByIndex(14).meshes[1]->GetFileName(), "meshes/o.msh");
    ASSERT_EQ(system->GetNumFeatures(), 4u);
    EXPECT_EQ(system->GetFeatureName(3), "meshes/pillar.msh");

    // A record without keys: the defaults, fifteen pieces without meshes.
    auto* bare = kit->manager->CreateObjectFromFile<GridSystem>("records/grid/bare.dbr");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetCellSpacing(), GridSystem::defaultCellSpacing);
    EXPECT_EQ(bare->GetNumWallPieces(), 15u);
    EXPECT_EQ(bare->GetNumFeatures(), 0u);
    int rotation = 0;
    // Fully walled is a neighbourhood some piece fits, so the null comes from that piece having no
    // mesh.
    EXPECT_EQ(bare->GetMeshForCell("1111", "1111", 0, rotation), nullptr);
    // The test made these objects through the manager and gives them back the same way.
    kit->manager->DestroyObject(system);
    kit->manager->DestroyObject(bare);
}

// A neighbourhood is four corners and four edges, read around the cell. The match tries each
// corner as the start, so one piece serves four directions, and the start that fits gives the
// turn.
TEST_F(GridTest, WallPiecesMatchTheirCodeFromAnyStartCorner)
{
    auto* system = kit->manager->CreateObjectFromFile<GridSystem>(kSystem);
    ASSERT_NE(system, nullptr);
    struct Case
    {
        const char* corners;
        const char* edges;
        char piece;
        int rotation;
    };
    // From start corner 1, "1100" with "1xxx" reads as "1001" with "xxx1", the pattern of the
    // first case. Start corners 1, 2 and 3 give turns 3, 2 and 1, so this wall is piece A turned
    // three times.
    const Case cases[] = {
        {"1001", "xxx1", 'A', 0}, // one wall along the low-x side
        {"1100", "1xxx", 'A', 3}, // the same wall on the low-z side: start corner 1
        {"0110", "x1xx", 'A', 2},
        {"0011", "xx1x", 'A', 1},
        {"1011", "xx11", 'B', 0},
        {"1111", "x1x1", 'C', 0},
        {"1111", "1x1x", 'C', 3},
        {"0101", "xxxx", 'E', 3},
        {"1000", "xxxx", 'F', 0},
        {"0100", "xxxx", 'F', 3},
        {"0010", "xxxx", 'F', 2},
        {"0001", "xxxx", 'F', 1},
        {"0000", "xxxx", 'I', 0},
        {"1111", "1111", 'N', 0},
        {"1111", "xxxx", 'O', 0},
        // Only the value 1 counts: posts of value 2 give the edges' bits alone, which no piece has.
        {"2222", "1111", 'A', 7},
        {"1010", "1111", 'A', 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.corners) + " " + c.edges);
        // No match gives 7, so finding it afterwards proves that the rotation was left alone.
        int rotation = 7;
        const GridSystem::WallPiece& piece = system->GetWallPiece(c.corners, c.edges, rotation);
        // Compared by address: the result refers to the tile set's own piece and not to a copy. A
        // neighbourhood without a match falls back to piece A.
        EXPECT_EQ(&piece, &system->GetWallPieceByIndex(unsigned(c.piece - 'A')));
        EXPECT_EQ(rotation, c.rotation) << "a neighbourhood no piece fits keeps the caller's rotation";
        EXPECT_EQ(system->GetNumVariationsForCell(c.corners, c.edges), piece.meshes.size());
    }
    // Variations past the end show the first mesh; the piece's own rotation replaces the caller's.
    int rotation = 5;
    // Piece A has meshes 0 and 1, so variation 1 is the last valid one and 2 is past the end.
    EXPECT_EQ(system->GetMeshForCell("1001", "xxx1", 1, rotation)->GetFileName(), "meshes/a2.msh");
    EXPECT_EQ(system->GetMeshForCell("1001", "xxx1", 2, rotation)->GetFileName(), "meshes/a.msh");
    EXPECT_EQ(system->GetMeshForCell("1010", "1111", 0, rotation)->GetFileName(), "meshes/a.msh");
    EXPECT_EQ(rotation, 0);
    kit->manager->DestroyObject(system);
}

TEST_F(GridTest, LatticeEditsRebuildExactlyTheCellsAroundThePoint)
{
    struct Case
    {
        const char* what;
        // The lattice place that is edited, always on floor 1. It belongs to the cells with 2x <=
        // i <= 2x + 2 and the same for z and k: an inner post touches four cells, an inner edge
        // two, a centre one.
        int i, k;
        // The rebuilt cells (x, z) and the piece and turn each shows now.
        std::map<std::pair<int, int>, std::pair<std::string, int>> rebuilt;
    };
    // The same post is another corner for each cell around it: at (2, 2) it is the low corner of
    // cell (1, 1), turn 0, and the far corner of cell (0, 0), turn 2. The centre case stores the 1
    // that is already there and still expects a rebuild.
    const Case cases[] = {
        {"an inner post",
         2,
         2,
         {{{0, 0}, {"meshes/f.msh", 2}},
          {{1, 0}, {"meshes/f.msh", 1}},
          {{0, 1}, {"meshes/f.msh", 3}},
          {{1, 1}, {"meshes/f.msh", 0}}}},
        {"a post on the low border", 0, 2, {{{0, 0}, {"meshes/f.msh", 1}}, {{0, 1}, {"meshes/f.msh", 0}}}},
        {"the far corner", 6, 6, {{{2, 2}, {"meshes/f.msh", 2}}}},
        // A wall without its posts is no wall: the piece stays the empty one.
        {"an edge along x", 3, 2, {{{1, 0}, {"meshes/i.msh", 0}}, {{1, 1}, {"meshes/i.msh", 0}}}},
        {"an edge along z", 2, 3, {{{0, 1}, {"meshes/i.msh", 0}}, {{1, 1}, {"meshes/i.msh", 0}}}},
        {"a cell centre", 3, 3, {{{1, 1}, {"meshes/i.msh", 0}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MakeGrid(3, 2, 3);
        // Marking comes after MakeGrid, whose own edits rebuild cells, and before the edit under
        // test; Rebuilt then shows that edit alone.
        Mark();
        grid->SetLatticeValue(c.i, 1, c.k, 1);
        const std::vector<bool> rebuiltCells = Rebuilt();
        for (int x = 0; x < 3; ++x)
        {
            for (int y = 0; y < 2; ++y)
            {
                for (int z = 0; z < 3; ++z)
                {
                    // The order of Rebuilt for H = 2 and D = 3: cell (1, 1, 0) is at (1 * 2 + 1) *
                    // 3 + 0 = 9.
                    const size_t n = size_t((x * 2 + y) * 3 + z);
                    const auto expected = c.rebuilt.find({x, z});
                    // The floor below must stay as it was, even straight under the edited place.
                    const bool rebuilt = y == 1 && expected != c.rebuilt.end();
                    EXPECT_EQ(rebuiltCells[n], rebuilt) << x << "," << y << "," << z;
                    if (rebuilt)
                    {
                        EXPECT_EQ(Shown(x, y, z), expected->second) << x << "," << z;
                        test::ExpectNear(grid->GetCell(x, y, z).meshInstance->GetObjectToRegionCoords(),
                                         grid->GetCellCoords(x, y, z, expected->second.second),
                                         "the piece stands turned at the cell centre");
                    }
                }
            }
        }
        EXPECT_EQ(grid->GetLatticeValue(c.i, 1, c.k), 1);
    }

    // Outside the lattice nothing is stored or rebuilt.
    MakeGrid(1, 1, 1);
    Mark();
    for (const auto& [i, y, k] : {std::tuple{-1, 0, 0}, {3, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 3}})
    {
        grid->SetLatticeValue(i, y, k, 1);
    }
    EXPECT_EQ(Rebuilt(), std::vector<bool>{false});
}

TEST_F(GridTest, CellsPickTheirPieceFromTheWholeNeighbourhood)
{
    MakeGrid(2, 1, 1);
    // A wall along the low-x side of cell (0, 0): posts at both ends and the edge between.
    grid->SetLatticeValue(0, 0, 0, 1);
    // The edge is set last; until then the two posts stand without a wall between them.
    grid->SetLatticeValue(0, 0, 2, 1);
    grid->SetLatticeValue(0, 0, 1, 1);
    EXPECT_EQ(Shown(0, 0, 0), (std::pair<std::string, int>{"meshes/a.msh", 0}));
    // Cell (0, 0, 0) spans 2 x 3 x 2 from the region's origin, which puts its centre at (1, 1.5,
    // 1).
    const ABBox box = grid->GetCell(0, 0, 0).box;
    EXPECT_EQ(box.center, Vec3(1.0f, 1.5f, 1.0f)) << "the instance's region box is the cell's key";
    // Both cells show a piece and are in the tree; once one loses its floor, a single item is
    // left.
    EXPECT_EQ(grid->GetCellTree()->GetItemCount(), 2);
    EXPECT_EQ(grid->GetCell(0, 0, 0).meshInstance->GetTextureName(GraphicsMeshInstance::kTextureBase),
              "textures/stone.tex");
    // A post of another value breaks the wall: the edge is no longer between equal posts.
    grid->SetLatticeValue(0, 0, 2, 2);
    // Of the three values set, the post at (0, 0) is the one that still counts, which leaves a
    // lone corner post.
    EXPECT_EQ(Shown(0, 0, 0), (std::pair<std::string, int>{"meshes/f.msh", 0}));
    // Without a floor a cell shows nothing, walls or not.
    grid->SetCellFloor(0, 0, 0, 0);
    EXPECT_EQ(Shown(0, 0, 0).first, "");
    // Not just 0 but a negative value, too, means there is no floor.
    grid->SetCellFloor(0, 0, 0, -3);
    EXPECT_EQ(Shown(0, 0, 0).first, "");
    EXPECT_EQ(grid->GetCellTree()->GetItemCount(), 1);

    // Boxes that touch a cell's box face find it.
    mem::vector<const GraphicsMeshInstance*> found;
    // The box runs from x = 4 to 6 and cell (1, 0, 0) from 2 to 4, so they share the plane x = 4.
    // The next box starts at 8 and touches nothing.
    grid->GetCellMeshesInBox(ABBox(Vec3(5.0f, 1.0f, 1.0f), Vec3(1.0f, 0.5f, 0.5f)), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], grid->GetCell(1, 0, 0).meshInstance);
    grid->GetCellMeshesInBox(ABBox(Vec3(9.0f, 1.0f, 1.0f), Vec3(1.0f, 0.5f, 0.5f)), found);
    // The earlier find is gone, so each call replaces the list's content and does not add to it.
    EXPECT_TRUE(found.empty());
}

TEST_F(GridTest, RaysMeetTheNearestCellsCollisionInItsTurnedFrame)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        // Quarter turn of the first pillar; the second is left unturned.
        int firstTurn;
        Vec3 origin, direction;
        float distance;
    };
    // A pillar stands at its cell's centre, x = 1 for the first and x = 3 for the second, so a ray
    // from -5 meets them after 6 and 8. Turned once, the first wall lies along the ray in the
    // plane z = 1, and the ray passes beside it at z = 1.5. The walls are 3 high, which a ray at y
    // = 4 clears.
    const Case cases[] = {
        {"the first pillar's wall", 0, {-5.0f, 1.5f, 1.5f}, {1, 0, 0}, 6.0f},
        {"turned along the ray, the second pillar", 1, {-5.0f, 1.5f, 1.5f}, {1, 0, 0}, 8.0f},
        {"above the walls", 0, {-5.0f, 4.0f, 1.5f}, {1, 0, 0}, inf},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MakeGrid(2, 1, 1);
        grid->SetCellFeature(0, 0, 0, 2, int8_t(c.firstTurn));
        grid->SetCellFeature(1, 0, 0, 2, 0);
        Intersection hit;
        // Neither a limit nor kept: the hits at 6 and 8 lie beyond it, and a miss turns it into
        // infinity.
        hit.distance = 1.0f;
        grid->GetIntersection(Ray(c.origin, c.direction), hit, PhysicsSurface(100), 100.0f);
        EXPECT_FLOAT_EQ(hit.distance, c.distance);
        if (c.distance < inf)
        {
            // The collision is tested in the pillar's turned frame, so the point has to be brought
            // back before it can lie on the ray.
            test::ExpectNear(hit.point, c.origin + c.direction * c.distance,
                             "the point lies in the region frame");
        }
    }
}

TEST_F(GridTest, FeaturesTakeThePlaceOfThePieceAndStayInsideTheGrid)
{
    MakeGrid(3, 1, 3);
    // Feature 2 is the second of the list, the pillar; the last argument is its quarter turn.
    grid->SetCellFeature(1, 0, 1, 2, 3);
    EXPECT_TRUE(grid->CellContainsFeature(1, 0, 1));
    EXPECT_EQ(Shown(1, 0, 1), (std::pair<std::string, int>{"meshes/pillar.msh", 3}));
    EXPECT_EQ(grid->GetCell(1, 0, 1).meshInstance->GetTextureName(GraphicsMeshInstance::kTextureBase),
              "textures/stone.tex")
        << "feature 2 takes the overrides";
    // A feature beyond the list shows nothing; feature 1 does not take the overrides.
    grid->SetCellFeature(1, 0, 1, 9, 0);
    EXPECT_EQ(Shown(1, 0, 1).first, "");
    grid->SetCellFeature(0, 0, 0, 1, 0);
    EXPECT_EQ(grid->GetCell(0, 0, 0).meshInstance->GetTextureName(GraphicsMeshInstance::kTextureBase), "");

    // Coordinates past the far side land on the last cell; below 0 nothing is stored.
    grid->SetCellFeature(7, 4, 9, 2, 1);
    // In a grid of 3 x 1 x 3 the far limits are 2, 0 and 2, so (7, 4, 9) was stored there.
    EXPECT_EQ(grid->GetCellFeature(2, 0, 2).feature, 2);
    EXPECT_EQ(grid->GetCellFeature(2, 0, 2).rotation, 1);
    Mark();
    // A single negative coordinate is enough to drop the edit, even if the other two are fine.
    for (const auto& [x, y, z] : {std::tuple{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {-5, -5, -5}})
    {
        grid->SetCellFeature(x, y, z, 2, 2);
    }
    EXPECT_EQ(Rebuilt(), std::vector<bool>(9, false));
    // Were negative values moved to the border as large ones are, this cell would now hold feature
    // 2.
    EXPECT_EQ(grid->GetCellFeature(0, 0, 0).feature, 1);
}

TEST_F(GridTest, VariationsStepThroughThePiecesMeshesAndStartOver)
{
    MakeGrid(1, 1, 1);
    // Two posts and their edge give piece A, the piece with two meshes to step through.
    grid->SetLatticeValue(0, 0, 0, 1);
    grid->SetLatticeValue(0, 0, 2, 1);
    grid->SetLatticeValue(0, 0, 1, 1);
    // Variation 0 is showing at the start, so the steps go 1, 0, 1. Each step rebuilds the cell,
    // unlike SetCellVariation.
    const std::pair<const char*, int> steps[] = {
        {"meshes/a2.msh", 1}, {"meshes/a.msh", 0}, {"meshes/a2.msh", 1}};
    for (const auto& [mesh, variation] : steps)
    {
        grid->ChangeCellVariation(0, 0, 0);
        EXPECT_EQ(grid->GetCellVariation(0, 0, 0), variation);
        EXPECT_EQ(Shown(0, 0, 0).first, mesh);
    }
    // A stored variation past the end shows the first mesh, and the next step starts over.
    grid->SetCellVariation(0, 0, 0, 5);
    EXPECT_EQ(Shown(0, 0, 0).first, "meshes/a2.msh") << "storing does not rebuild";
    grid->UpdateCell(0, 0, 0);
    EXPECT_EQ(Shown(0, 0, 0).first, "meshes/a.msh");
    // The step counts on from the stored 5, not from the mesh on show, and lands past the end; so
    // it goes to 0 and not to 1.
    grid->ChangeCellVariation(0, 0, 0);
    EXPECT_EQ(grid->GetCellVariation(0, 0, 0), 0);
    // A piece of one mesh stays at 0.
    grid->SetLatticeValue(0, 0, 1, 0);
    grid->ChangeCellVariation(0, 0, 0);
    EXPECT_EQ(grid->GetCellVariation(0, 0, 0), 0);
}

TEST_F(GridTest, ADoorwayPieceMakesARegionPortalAtItsChokePoint)
{
    MakeGrid(2, 1, 2);
    // Feature 1 is the door, whose mesh carries the doorway triangles.
    grid->SetCellFeature(1, 0, 0, 1, 1);
    ASSERT_EQ(region.GetNumPortals(), 1);
    Portal* portal = grid->GetCell(1, 0, 0).portal;
    // The cell and the region refer to the same portal object.
    ASSERT_EQ(portal, region.GetPortal(0));
    test::ExpectNear(portal->GetCoords(), grid->GetCellCoords(1, 0, 0, 1),
                     "the portal stands where the cell's piece");
    // Triangles and choke point stay in the piece's own frame; the turn and the place are in the
    // portal's coordinates.
    ASSERT_EQ(portal->GetTriangles().size(), 2u);
    EXPECT_EQ(portal->GetTriangles()[1].c, Vec3(-1, 2, 0));
    EXPECT_EQ(portal->GetLocalChokePoint().origin, Vec3(0, 0, 1));
    EXPECT_EQ(grid->GetCell(0, 0, 0).portal, nullptr) << "a piece without a doorway makes none";

    // Rebuilding the cell makes a new portal; taking the doorway away leaves none.
    grid->UpdateCell(1, 0, 0);
    EXPECT_EQ(region.GetNumPortals(), 1);
    // Feature 0 clears the feature, and the cell goes back to a wall piece, which has no doorway.
    grid->SetCellFeature(1, 0, 0, 0, 0);
    EXPECT_EQ(region.GetNumPortals(), 0);
    EXPECT_EQ(grid->GetCell(1, 0, 0).portal, nullptr);
    // Leaves one portal in the region, so that the grid's destructor has something to remove.
    grid->SetCellFeature(0, 0, 1, 1, 0);
    grid.reset();
    EXPECT_EQ(region.GetNumPortals(), 0) << "the grid takes its portals with it";
}

TEST_F(GridTest, ResizingKeepsTheFloorsOnTopAndForgetsVariations)
{
    MakeGrid(2, 1, 2);
    grid->SetLatticeValue(2, 0, 2, 1);
    grid->SetCellFeature(1, 0, 1, 2, 3);
    grid->SetCellVariation(0, 0, 0, 1);
    // Two floors more, so what was on floor y moves to y + 2; new floors appear underneath and the
    // new column at x = 2 starts empty. Turns and features travel along, variations go back to 0.
    grid->Resize(3, 3, 2);
    // Sizes are cells times spacing: 3 x 2 = 6 wide and 3 x 3 = 9 high.
    EXPECT_EQ(grid->GetWidth(), 6.0f);
    EXPECT_EQ(grid->GetHeight(), 9.0f);
    EXPECT_EQ(grid->GetLatticeValue(2, 2, 2), 1) << "the old floor 0 is now floor 2";
    EXPECT_EQ(grid->GetCellFloor(0, 2, 0), 1);
    EXPECT_EQ(grid->GetCellFloor(0, 0, 0), 0);
    EXPECT_EQ(grid->GetCellFloor(2, 2, 0), 0);
    EXPECT_EQ(grid->GetCellFeature(1, 2, 1).feature, 2);
    EXPECT_EQ(Shown(1, 2, 1), (std::pair<std::string, int>{"meshes/pillar.msh", 3}));
    // The post at (2, 2) is the far corner of this cell, hence two turns; it still meets the same
    // cells after the move.
    EXPECT_EQ(Shown(0, 2, 0), (std::pair<std::string, int>{"meshes/f.msh", 2}));
    EXPECT_EQ(grid->GetCellVariation(0, 2, 0), 0);
    EXPECT_EQ(grid->GetWallOpacity(2, 2, 2), 1.0f);
    EXPECT_EQ(grid->GetBoundingBox().halfExtents, Vec3(3.0f, 4.5f, 2.0f));
    // Lower again: the top floors go.
    grid->Resize(3, 1, 2);
    EXPECT_EQ(grid->GetCellFloor(0, 0, 0), 0);
    EXPECT_EQ(grid->GetCellFeature(1, 0, 1).feature, 0);
    EXPECT_EQ(grid->GetCellTree()->GetItemCount(), 0);
}

TEST_F(GridTest, ResizingALevelsGridRaisesItsEntitiesByTheFloorsAdded)
{
    auto* level = new Level(&region);
    region.SetLevel(level);
    // The level makes the grid itself from the default tile set, which holds the stone data here;
    // the cell size checked next depends on that.
    level->NewGrid(4, 1, 4, kGridTypeRegion);
    auto* levelGrid = static_cast<GridRegion*>(level->GetGrid());
    ASSERT_EQ(levelGrid->GetCellSize(), kSpacing);
    levelGrid->SetCellFloor(1, 0, 1, 1);
    auto* probe = kit->manager->CreateObjectFromFile<GAME::test::ProbeEntity>("records/probe.dbr");
    // Placed half a unit above the floor of cell (1, 0, 1), the one cell given a floor.
    level->AddEntity(probe, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(3.0f, 0.5f, 3.0f)));

    level->ResizeGrid(4, 3, 5);
    // Two floors are added below, so 0.5 + 2 x 3 = 6.5 keeps the probe at its height above the
    // floor.
    EXPECT_FLOAT_EQ(probe->GetCoords().origin.position.y, 6.5f) << "two floors of 3 units below it";
    EXPECT_EQ(levelGrid->GetCellFloor(1, 2, 1), 1) << "its floor went up with it";
    // The layers follow the flat size in units: 4 x 2 wide and, for the depth, 5 x 2 high.
    EXPECT_EQ(level->GetSectorLayers().GetWidth(), 8u);
    EXPECT_EQ(level->GetSectorLayers().GetHeight(), 10u);
    EXPECT_FLOAT_EQ(region.GetBoundingBox().halfExtents.y, 4.5f);

    // The level lets go of its contents while it still belongs to the region, and it is taken off
    // the region after that.
    level->Unload(false);
    kit->Flush();
    region.SetLevel(nullptr);
}

TEST_F(GridTest, FourQuarterTurnsRestoreTheGrid)
{
    MakeGrid(3, 2, 2);
    // Posts at (0, 0) and (2, 0) with the edge between them: a wall on the low-z side of cell (0,
    // 0).
    grid->SetLatticeValue(0, 0, 0, 1);
    grid->SetLatticeValue(2, 0, 0, 1);
    grid->SetLatticeValue(1, 0, 0, 1);
    // A 5 on the upper floor, unlike any other value, so its new place cannot be mistaken.
    grid->SetLatticeValue(6, 1, 3, 5);
    grid->SetCellFeature(2, 1, 0, 2, 3);
    grid->SetCellFeature(0, 0, 1, 2, 0);
    // Comparing saved bytes covers the whole grid, including places the checks in between do not
    // look at.
    const std::string start = Saved();

    // With W = 3, lattice (6, 3) goes to (3, 0) and the edge (1, 0) to (0, 5). The features
    // follow: cell (2, 0) to (0, 0) and cell (0, 1) to (1, 2), each with one more turn, counted
    // modulo 4.
    grid->Rotate();
    EXPECT_EQ(grid->GetWidthInCells(), 2);
    EXPECT_EQ(grid->GetDepthInCells(), 3);
    // Lattice (i, k) moves to (k, 2W - i); cell (x, z) to (z, W - 1 - x).
    EXPECT_EQ(grid->GetLatticeValue(3, 1, 0), 5);
    EXPECT_EQ(grid->GetLatticeValue(0, 0, 5), 1);
    EXPECT_EQ(grid->GetCellFeature(0, 1, 0).rotation, 0) << "turned from 3";
    EXPECT_EQ(grid->GetCellFeature(1, 0, 2).rotation, 1);
    // The old low-z wall of cell (0, 0) (piece A turned three times) now runs along the low-x
    // side of cell (0, 2): piece A unturned.
    EXPECT_EQ(Shown(0, 0, 2), (std::pair<std::string, int>{"meshes/a.msh", 0}));
    grid->Rotate();
    grid->Rotate();
    grid->Rotate();
    EXPECT_EQ(Saved(), start);
}

// A block of the given version with the stone tile set: lattice, features and (from version 3)
// variations of a 2 x 1 x 1 grid, then chunks.
std::string RegionBlock(int version, const std::string& extraChunks = std::string())
{
    // The part that all three versions share, up to the variations; the versions differ in what is
    // wrapped around it.
    BinaryWriter body;
    body.WriteString(kSystem);
    for (int32_t n : {2, 1, 1})
    {
        body.WriteInt32(n);
    }
    // 5 x 1 x 3 lattice values, k fastest: a wall along the low-x side of cell (0, 0).
    const int8_t lattice[15] = {1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (int8_t v : lattice)
    {
        body.WriteInt8(v);
    }
    // Two bytes per cell, feature and then turn: cell (0, 0) has no feature, cell (1, 0) has
    // feature 2 turned once.
    for (int8_t v : {0, 0, 2, 1})
    {
        body.WriteInt8(v);
    }
    if (version >= 3)
    {
        // One 32-bit variation per cell; the first cell gets 1 and so shows piece A's second mesh.
        body.WriteInt32(1);
        body.WriteInt32(0);
    }
    BinaryWriter block;
    block.WriteInt32(version);
    // Version 1 has the body right behind the version number. Later ones use chunks of identifier,
    // byte length and payload, with the body in chunk 1.
    if (version == 1)
    {
        block.WriteBytes(body.GetBuffer(), int(body.GetLength()));
    }
    else
    {
        // A chunk of an identifier the loader does not know, put before the body: it has to be
        // stepped over by its length, or the body would be read from the wrong place.
        block.WriteInt32(77);
        block.WriteInt32(3);
        block.WriteBytes("abc", 3);
        block.WriteInt32(1);
        block.WriteInt32(int32_t(body.GetLength()));
        block.WriteBytes(body.GetBuffer(), int(body.GetLength()));
    }
    return std::string(reinterpret_cast<const char*>(block.GetBuffer()), block.GetLength()) + extraChunks;
}

TEST_F(GridTest, BlocksOfVersionsOneToThreeLoad)
{
    for (int version : {1, 2, 3})
    {
        SCOPED_TRACE(version);
        GridRegion loaded(&region);
        ASSERT_TRUE(LoadInto(loaded, RegionBlock(version)));
        EXPECT_EQ(loaded.GetSystemFileName(), kSystem);
        EXPECT_EQ(loaded.GetWidthInCells(), 2);
        EXPECT_EQ(loaded.GetCellSize(), kSpacing);
        EXPECT_EQ(loaded.GetCellFloor(0, 0, 0), 1);
        EXPECT_EQ(loaded.GetCellFeature(1, 0, 0).feature, 2);
        // Before version 3 the block holds no variations, so the cells load with 0 and show the
        // first mesh.
        EXPECT_EQ(loaded.GetCellVariation(0, 0, 0), version == 3 ? 1 : 0);
        const GridRegion::Cell& wall = loaded.GetCell(0, 0, 0);
        ASSERT_NE(wall.meshInstance, nullptr);
        EXPECT_EQ(wall.meshInstance->GetMesh()->GetFileName(),
                  version == 3 ? "meshes/a2.msh" : "meshes/a.msh");
        EXPECT_EQ(loaded.GetCell(1, 0, 0).rotation, 1) << "the feature's turn";
    }
}

TEST_F(GridTest, SavedGridsLoadBackWithTheirPortalIdsAppliedAfterTheLevel)
{
    MakeGrid(3, 2, 2);
    grid->SetLatticeValue(0, 1, 0, 1);
    // Two doors, so the block gets two portal records; just one of the portals is given ids of its
    // own.
    grid->SetCellFeature(2, 1, 1, 1, 2);
    grid->SetCellFeature(0, 0, 0, 1, 0);
    grid->SetCellVariation(1, 0, 1, 1);
    Portal* door = grid->GetCell(2, 1, 1).portal;
    ASSERT_NE(door, nullptr);
    door->SetId(UniqueId(1, 2, 3, 4));
    door->SetConnectedPortalId(UniqueId(5, 6, 7, 8));
    door->SetConnectedRegionId(RegionId(9, 10, 11, 12));
    const std::string bytes = Saved();

    // Loading into a second region keeps the copies' portals apart from the first grid's, which
    // are still alive with their ids.
    Region other(ABBox(Vec3(), Vec3(100, 100, 100)));
    GridRegion loaded(&other);
    ASSERT_TRUE(LoadInto(loaded, bytes));
    ASSERT_EQ(loaded.GetPortalRecords().size(), 2u);
    Portal* copy = loaded.GetCell(2, 1, 1).portal;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetId(), door->GetId()) << "fresh ids until the level is read";
    // Loading makes the portals with new ids and keeps the block's ids as records; this step hands
    // them over.
    loaded.PostLoad();
    EXPECT_EQ(copy->GetId(), UniqueId(1, 2, 3, 4));
    EXPECT_EQ(copy->GetConnectedPortalId(), UniqueId(5, 6, 7, 8));
    EXPECT_EQ(copy->GetConnectedRegionId(), RegionId(9, 10, 11, 12));
    EXPECT_EQ(loaded.GetCellVariation(1, 0, 1), 1);
    EXPECT_EQ(other.GetNumPortals(), 2);

    BinaryWriter again;
    loaded.Save(again);
    // Load, hand-over and save together lose nothing: the bytes match the first block.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.GetBuffer()), again.GetLength()), bytes);

    // Records naming a cell outside the grid or one without a portal change nothing.
    BinaryWriter records;
    records.WriteInt32(2);
    records.WriteInt32(2 * 4);
    records.WriteUInt32(2);
    // The grid is 2 cells wide, so x = 5 is outside; cell (1, 0) exists but shows a pillar, which
    // has no portal.
    for (const auto& [x, z] : {std::pair{5, 0}, {1, 0}})
    {
        records.WriteUniqueId(UniqueId(7, 7, 7, 7));
        records.WriteUniqueId(UniqueId(7, 7, 7, 7));
        RegionId().Write(records);
        records.WriteInt32(x);
        records.WriteInt32(0);
        records.WriteInt32(z);
    }
    std::string stray = RegionBlock(2);
    const std::string chunk(reinterpret_cast<const char*>(records.GetBuffer()), records.GetLength());
    // The chunk's length word is the payload's: 4 + 2 * 60.
    std::string patched = chunk;
    const int32_t length = 124;
    // The length written above does not cover the records, so it is replaced here. It sits after
    // the 4-byte identifier, and a record is 60 bytes: three ids of 16 and three 32-bit
    // coordinates.
    std::memcpy(patched.data() + 4, &length, 4);
    GridRegion strays(&other);
    ASSERT_TRUE(LoadInto(strays, stray + patched));
    // The records are kept although they lead to no portal.
    EXPECT_EQ(strays.GetPortalRecords().size(), 2u);
    strays.PostLoad();
    EXPECT_EQ(other.GetPortal(UniqueId(7, 7, 7, 7)), nullptr);
}

TEST_F(GridTest, PortalRecordsGoBackAsReadBeforeAndAfterTheLevelGivesThemToThePortals)
{
    MakeGrid(3, 2, 2);
    grid->SetCellFeature(2, 1, 1, 1, 2);
    Portal* door = grid->GetCell(2, 1, 1).portal;
    ASSERT_NE(door, nullptr);
    door->SetId(UniqueId(1, 2, 3, 4));
    door->SetConnectedPortalId(UniqueId(5, 6, 7, 8));
    door->SetConnectedRegionId(RegionId(9, 10, 11, 12));
    const std::string saved = Saved();
    // The block ends with its portal chunk: identifier, length, count and the door's record.
    const size_t recordSize = 60;
    // Cuts off the portal chunk, whose head is 12 bytes: identifier, length and count. What
    // remains is the block up to its lattice chunk, to which each case adds its own records.
    const std::string lattice = saved.substr(0, saved.size() - 12 - recordSize);
    const std::string doorRecord = saved.substr(saved.size() - recordSize);
    // A second record for the door's cell (2, 1, 1) with other ids, put in front of the door's
    // own.
    BinaryWriter earlier;
    earlier.WriteUniqueId(UniqueId(7, 7, 7, 7));
    earlier.WriteUniqueId(UniqueId(8, 8, 8, 8));
    RegionId(9, 9, 9, 9).Write(earlier);
    for (int32_t v : {2, 1, 1})
    {
        earlier.WriteInt32(v);
    }
    // Builds a portal chunk whose length counts the 4 bytes of the record count as well: 64 for
    // one record, 124 for two.
    const auto portals = [](uint32_t count, const std::string& records)
    {
        BinaryWriter chunk;
        chunk.WriteInt32(2);
        chunk.WriteInt32(int32_t(4 + records.size()));
        chunk.WriteUInt32(count);
        return std::string(reinterpret_cast<const char*>(chunk.GetBuffer()), chunk.GetLength()) + records;
    };
    struct Case
    {
        const char* what;
        std::string block;
    };
    const Case cases[] = {
        {"the door's record", lattice + portals(1, doorRecord)},
        {"an earlier record of the door's cell, then the door's",
         lattice +
             portals(2, std::string(reinterpret_cast<const char*>(earlier.GetBuffer()), earlier.GetLength()) +
                            doorRecord)},
    };
    for (const Case& c : cases)
    {
        // Saving draws on different states: before PostLoad the ids are still just in the records,
        // afterwards the portal has them too. The bytes must be the same.
        for (const bool postLoaded : {false, true})
        {
            SCOPED_TRACE(std::string(c.what) + (postLoaded ? ", post-loaded" : ", not post-loaded"));
            Region other(ABBox(Vec3(), Vec3(100, 100, 100)));
            GridRegion loaded(&other);
            ASSERT_TRUE(LoadInto(loaded, c.block));
            Portal* copy = loaded.GetCell(2, 1, 1).portal;
            ASSERT_NE(copy, nullptr);
            if (postLoaded)
            {
                loaded.PostLoad();
                EXPECT_EQ(copy->GetId(), UniqueId(1, 2, 3, 4)) << "the last record decides";
            }
            EXPECT_TRUE(loaded.GetLeftOut().empty());
            BinaryWriter again;
            loaded.Save(again);
            // This includes the earlier record, whose ids no portal ever took.
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(again.GetBuffer()), again.GetLength()) ==
                        c.block)
                << "every record as the block held it";
        }
    }
}

TEST_F(GridTest, BlocksThatDoNotHoldWhatTheyAnnounceAreRefused)
{
    // Lays 32-bit values out as they are in memory, to form blocks that the writer's own calls
    // would not produce.
    auto words = [](std::initializer_list<int32_t> list)
    {
        std::string out;
        for (int32_t w : list)
        {
            out.append(reinterpret_cast<const char*>(&w), 4);
        }
        return out;
    };
    auto lattice = [&](int32_t w, int32_t h, int32_t d, const std::string& cells) {
        // A version 1 block: the version, a name of length 0, and the three sizes.
        return words({1, 0, w, h, d}) + cells;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        // Part of the message that tells which check refused the block.
        const char* logged;
    };
    // A 1 x 1 x 1 grid needs 3 x 3 lattice bytes and 2 for the feature, so 10 bytes are one short
    // of 11. The last case announces 27 bytes: 4 for the name's length, 12 for the sizes, 9 and 2
    // for the cells. That would do before version 3, which also wants 4 bytes of variation.
    const Case cases[] = {
        {"no version", "", "version"},
        {"version 0", words({0}), "version"},
        {"a negative version", words({-3}), "version"},
        {"a size cut short", words({1, 0, 2, 1}), "ends before its size"},
        {"a negative size", lattice(-1, 1, 1, ""), "refused"},
        {"too wide", lattice(GridRegion::kMaxCellsPerAxis + 1, 1, 1, std::string(100, '\0')), "refused"},
        {"too many cells in all", lattice(1024, 1024, 1, ""), "refused"},
        {"fewer lattice bytes than the size needs", lattice(1, 1, 1, std::string(10, '\0')), "present"},
        {"a chunk past the block's end", words({3, 1, 500}) + "abc", "runs past"},
        {"a chunk of negative length", words({3, 7, -4}), "runs past"},
        {"more portal records than bytes", words({3, 2, 8, 1000, 0}), "portal records"},
        {"version 3 without its variations",
         words({3, 1, 4 + 12 + 9 + 2}) + words({0, 1, 1, 1}) + std::string(11, '\0'), "present"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GridRegion target(&region);
        // Drops what earlier cases logged, because the number of records is checked as well as the
        // text.
        engine.Clear();
        EXPECT_FALSE(LoadInto(target, c.bytes));
        const auto records = engine.Records();
        // One error per refused block: loading stops at the first thing that does not fit.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records[0].mText.find(c.logged), std::string::npos) << records[0].mText;
        EXPECT_EQ(records[0].mPriority, kLogError);
    }
}

TEST_F(GridTest, WithoutATileSetCellsStayEmpty)
{
    struct Case
    {
        const char* record;
        const char* logged;
    };
    // A missing record is expected to go unlogged in this test, so null skips that check; a record
    // of another class must be reported.
    const Case cases[] = {
        {"records/grid/missing.dbr", nullptr},
        {"records/grid/notasystem.dbr", "Attempt to CreateObjectFromFile 'records/grid/notasystem.dbr', "
                                        "requested class GridSystem, object was "
                                        "class Object"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record);
        engine.Clear();
        // Begins with the stone set, so switching has pieces to take away and not merely none to
        // place.
        MakeGrid(2, 1, 2);
        grid->SetSystem(c.record);
        EXPECT_EQ(grid->GetSystem(), nullptr);
        // The name is remembered even though no tile set came of it.
        EXPECT_EQ(grid->GetSystemFileName(), c.record);
        // Without a tile set a cell counts as 1 x 1 x 1.
        EXPECT_EQ(grid->GetCellSize(), Vec3(1, 1, 1));
        EXPECT_EQ(grid->GetMinWallOpacity(), 0.0f);
        grid->SetLatticeValue(2, 0, 2, 1);
        EXPECT_EQ(grid->GetLatticeValue(2, 0, 2), 1) << "the lattice is still kept";
        EXPECT_EQ(Instances(), std::vector<const GraphicsMeshInstance*>(4, nullptr));
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(engine.Logged(c.logged));
        }
        // The tile set back: every cell rebuilt.
        grid->SetSystem(kSystem);
        // The post was set while there was no tile set and shows up now: (2, 2) is the low corner
        // of cell (1, 1), hence piece F unturned.
        EXPECT_EQ(Shown(1, 0, 1), (std::pair<std::string, int>{"meshes/f.msh", 0}));
        EXPECT_FLOAT_EQ(grid->GetMinWallOpacity(), 0.25f);
    }
}

} // namespace
