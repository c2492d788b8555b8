/*
 * Keeps a region's box of cells, shows each by a mesh piece of the current GridSystem, and reads
 * and writes the grid as a versioned block. The pieces follow from two arrays: mLattice, with
 * posts, walls and floors at twice the cell resolution, and mFeatures, whose entries take over a
 * whole cell. Changes to them end in UpdateCell, which rebuilds the cell's instance, portal and
 * tree entry. Load fills the arrays, PostLoad then gives the portals the ids that were read, and
 * Save writes it all back with the chunks Load did not recognise.
 */
#include "world/gridregion.h"

#include "engine/core/log.h"
#include "engine/math/ray.h"
#include "engine/math/triangle.h"
#include "engine/math/vec2.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/objectmanager.h"
#include "physics/physicsmeshbase.h"
#include "world/gridsystem.h"
#include "world/portal.h"
#include "world/region.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace GAME
{

namespace
{

// The version Save writes. Load also takes version 1, a bare lattice without chunk headers, and
// version 2, which has chunks but no cell variations.
constexpr int32_t kGridBlockVersion = 3;
constexpr int32_t kGridChunkLattice = 1;
constexpr int32_t kGridChunkPortals = 2;
// Three ids of four words and three coordinates.
constexpr uint32_t kPortalRecordSize = 60;
constexpr float kQuarterTurn = 1.5707964f;

} // namespace

GAME_RTTI_DEFINE_ROOT(GridBase)
GAME_RTTI_DEFINE(GridRegion, GridBase)

GridBase::~GridBase() = default;

bool GridBase::Load(BinaryReader&)
{
    return true;
}

void GridBase::Save(BinaryWriter&) const {}

void GridBase::AddToScene(GraphicsScene&, const Frustum&, const Frustum*) {}

void GridBase::PreLoadFrustums(const Frustum*, unsigned) {}

void GridBase::PreLoad(bool) {}

void GridBase::PostLoad() {}

void GridBase::Update(const Frustum*, unsigned, int) {}

void GridBase::Resize(int, int, int) {}

// The box is worked out on first request and kept until InvalidateBoundingBox, so a change of size
// must invalidate it before anyone asks again.
ABBox GridBase::GetBoundingBox() const
{
    if (!mBoxValid)
    {
        // The cache is not part of the grid's visible state.
        const_cast<GridBase*>(this)->UpdateBoundingBox();
    }
    return mBoundingBox;
}

void GridBase::UpdateBoundingBox()
{
    // The grid starts at the origin, so its centre equals its half size: a width of 10 gives
    // centre 5 and half extent 5, which spans 0 to 10.
    const Vec3 half(GetWidth() * 0.5f, GetHeight() * 0.5f, GetDepth() * 0.5f);
    mBoundingBox = ABBox(half, half);
    mBoxValid = true;
}

void GridBase::GetIntersection(const Ray&, Intersection&, PhysicsSurface, float) const {}

GridRegion::GridRegion() = default;

GridRegion::GridRegion(Region* region) : GridBase(region)
{
    SetSystem(kDefaultSystem);
}

GridRegion::~GridRegion()
{
    // The cells go first, because DestroyCell takes each out of the tree and hands its portal back
    // to the region; both must still exist.
    DestroyCells();
    delete mCellTree;
    if (mSystem != nullptr)
    {
        ObjectManager::Get()->DestroyObject(mSystem);
    }
}

void GridRegion::SetSystem(const std::string& file)
{
    mSystemFileName = file;
    ObjectManager* objects = ObjectManager::Get();
    if (mSystem != nullptr)
    {
        objects->DestroyObject(mSystem);
        mSystem = nullptr;
    }
    // If no system comes of the file, mSystem is null and UpdateCells empties the cells. The file
    // name is kept all the same, so Save still writes it.
    mSystem = objects->CreateObjectFromFile<GridSystem>(file);
    UpdateCells();
    mMinWallOpacity = mSystem != nullptr ? mSystem->GetMinWallOpacity() : 0.0f;
    InvalidateBoundingBox();
    RefreshRegionBox();
}

void GridRegion::RefreshRegionBox()
{
    Region* region = GetRegion();
    if (region != nullptr && region->GetLevelPtr() != nullptr)
    {
        region->UpdateBoundingBox();
    }
}

Vec3 GridRegion::GetCellSize() const
{
    // Without a system a cell counts as 1 x 1 x 1, so cells still have distinct positions.
    return mSystem != nullptr ? mSystem->GetCellSpacing() : Vec3(1.0f, 1.0f, 1.0f);
}

Vec3 GridRegion::GetCellCenter(int x, int y, int z) const
{
    const Vec3 size = GetCellSize();
    // The middle of the cell's floor, not of its volume: y gets no half. With cells of 4 x 3 x 4,
    // cell (1, 2, 0) gives (6, 6, 2).
    return Vec3((float(x) + 0.5f) * size.x, float(y) * size.y, (float(z) + 0.5f) * size.z);
}

// The rotation counts quarter turns about the vertical axis, so 3 is 270 degrees.
Coords GridRegion::GetCellCoords(int x, int y, int z, int rotation) const
{
    Coords place = Coords::Identity();
    place.origin = GetCellCenter(x, y, z);
    return place * Coords::RotationAxisAngle(Vec3(0.0f, 1.0f, 0.0f), float(rotation) * kQuarterTurn);
}

// Posts lie at even i and k, walls where one of the two is odd, the floor where both are. Cell (1,
// y, 2) has corners (2, 4), (4, 4), (4, 6), (2, 6) in that order, and edge n joins corner n to the
// next: (3, 4), (4, 5), (3, 6), (2, 5). The values come out as characters from '0' up, without a
// terminator.
void GridRegion::GetNeighbourhood(int x, int y, int z, char corners[4], char edges[4]) const
{
    const int i = 2 * x;
    const int k = 2 * z;
    corners[0] = char('0' + mLattice(i, y, k));
    corners[1] = char('0' + mLattice(i + 2, y, k));
    corners[2] = char('0' + mLattice(i + 2, y, k + 2));
    corners[3] = char('0' + mLattice(i, y, k + 2));
    edges[0] = char('0' + mLattice(i + 1, y, k));
    edges[1] = char('0' + mLattice(i + 2, y, k + 1));
    edges[2] = char('0' + mLattice(i + 1, y, k + 2));
    edges[3] = char('0' + mLattice(i, y, k + 1));
    // A wall stands only between two equal, present posts.
    for (int n = 0; n < 4; ++n)
    {
        const char from = corners[n];
        const char to = corners[(n + 1) % 4];
        // The last edge wraps round to corner 0. Corners 1, 1, 2, 0 keep edge 0 and turn the other
        // three into 'x'.
        if (from != to || from == '0')
        {
            edges[n] = 'x';
        }
    }
}

// Rebuilds one cell from scratch: a feature comes before the walls, and a wall piece needs a floor
// value above 0. The Cell object must exist already. Whenever no piece or mesh is found, the cell
// is left empty.
void GridRegion::UpdateCell(int x, int y, int z)
{
    if (mSystem == nullptr)
    {
        // Pieces of a tile set that is gone must not stay on show.
        DestroyCell(x, y, z);
        return;
    }
    Cell& cell = *mCells(x, y, z);
    const FeatureCell& feature = mFeatures(x, y, z);
    const GraphicsMesh* piece = nullptr;
    int rotation = 0;
    bool overrideTextures = true;
    if (feature.feature > 0)
    {
        // Feature numbers count from 1, so feature 1 is mesh 0; 0 and below mean no feature.
        const unsigned n = unsigned(feature.feature - 1);
        piece = mSystem->GetFeatureMesh(n);
        rotation = feature.rotation;
        overrideTextures = mSystem->GetFeatureTexturesOverriden(n);
    }
    else if (mLattice(2 * x + 1, y, 2 * z + 1) > 0)
    {
        char corners[4];
        char edges[4];
        GetNeighbourhood(x, y, z, corners, edges);
        piece = mSystem->GetMeshForCell(corners, edges, unsigned(cell.variation), rotation);
    }

    // The old contents go even when no new piece follows, so clearing a floor empties its cell.
    // Removing the tree entry here also keeps the cell from being inserted twice below.
    DestroyCell(x, y, z);
    InvalidateBoundingBox();
    if (piece == nullptr)
    {
        return;
    }
    // The instance takes the cell's own reference through the mesh manager.
    auto* instance = new GraphicsMeshInstance;
    instance->SetMesh(piece->GetFileName().c_str());
    GraphicsMesh* mesh = instance->GetMesh();
    if (mesh == nullptr)
    {
        delete instance;
        return;
    }
    const Coords coords = GetCellCoords(x, y, z, rotation);
    // The portals, the attach point and the box below come from the mesh's data, which must be
    // there first.
    mesh->EnsureAvailable();
    Region* region = GetRegion();
    // Just a mesh with exactly one portal gives the cell one; with none or several, or without a
    // region, the cell has no portal. The region makes the portal, and DestroyCell gives it back
    // there.
    if (mesh->GetNumPortals() == 1 && region != nullptr)
    {
        Portal* portal = region->CreatePortal();
        portal->SetCoords(coords);
        mem::vector<Triangle> triangles;
        for (const GraphicsMesh::Portal::Triangle& t : mesh->GetPortal(0)->triangles)
        {
            triangles.emplace_back(t.corners[0], t.corners[1], t.corners[2]);
        }
        portal->SetTriangles(triangles);
        if (const AttachPoint* choke = mesh->GetAttachPoint(Name::Create("ChokePoint")))
        {
            portal->SetLocalChokePoint(choke->coords);
        }
        cell.portal = portal;
    }
    // The region box is made from the object box, so the object box comes first.
    instance->UpdateBoundingBox(true);
    instance->SetObjectToRegionCoords(coords);
    // The system's own textures replace those of the piece, except for a feature that opts out. An
    // empty name leaves the piece's texture in place.
    if (overrideTextures)
    {
        if (!mSystem->GetDiffuseTexture().empty())
        {
            instance->SetBaseTexture(mSystem->GetDiffuseTexture().c_str());
        }
        if (!mSystem->GetBumpTexture().empty())
        {
            instance->SetBumpTexture(mSystem->GetBumpTexture().c_str());
        }
    }
    cell.meshInstance = instance;
    cell.rotation = rotation;
    cell.box = instance->GetRegionSpaceABBox();
    if (mCellTree != nullptr)
    {
        // The item count is kept by hand, so each Insert here and each Remove in DestroyCell goes
        // with a change of one.
        mCellTree->Insert(mCellTree->GetRoot(), &cell);
        mCellTree->SetItemCount(mCellTree->GetItemCount() + 1);
    }
}

// Empties the cell but keeps the Cell object and its variation, so that UpdateCell can fill it
// again. DestroyCells deletes the object as well.
void GridRegion::DestroyCell(int x, int y, int z)
{
    Cell& cell = *mCells(x, y, z);
    if (cell.portal != nullptr)
    {
        // The region needs no test, since UpdateCell makes a portal only when there is one.
        GetRegion()->DestroyPortal(cell.portal);
        cell.portal = nullptr;
    }
    delete cell.meshInstance;
    cell.meshInstance = nullptr;
    if (cell.treeNode != nullptr && mCellTree != nullptr)
    {
        mCellTree->Remove(cell.treeNode, &cell);
        mCellTree->SetItemCount(mCellTree->GetItemCount() - 1);
    }
}

// Leaves null pointers in the array. UpdateCell and Save dereference them without a test, so new
// cells must be made before either runs, as Resize does.
void GridRegion::DestroyCells()
{
    for (int z = 0; z < mCells.GetDimZ(); ++z)
    {
        for (int y = 0; y < mCells.GetDimY(); ++y)
        {
            for (int x = 0; x < mCells.GetDimX(); ++x)
            {
                if (mCells(x, y, z) != nullptr)
                {
                    DestroyCell(x, y, z);
                    delete mCells(x, y, z);
                    mCells(x, y, z) = nullptr;
                }
            }
        }
    }
}

void GridRegion::BuildCellSpace()
{
    if (mCellTree == nullptr)
    {
        const ABBox box = GetBoundingBox();
        // The tree divides the grid along x and z alone; height plays no part in its bounds. An
        // existing tree is kept, which is why Resize deletes the old one first.
        mCellTree =
            new CellTree(Vec2(box.center.x, box.center.z), Vec2(box.halfExtents.x, box.halfExtents.z));
    }
}

void GridRegion::UpdateCells()
{
    ForEachCell([this](int x, int y, int z) { UpdateCell(x, y, z); });
}

// An unchanged or refused size leaves the grid as it is. Otherwise lattice and features keep what
// fits, while the cells are made anew and so lose their variations.
void GridRegion::Resize(int width, int height, int depth)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    depth = std::max(depth, 0);
    if ((width == mWidth && height == mHeight && depth == mDepth) || !CheckSize(width, height, depth, "Grid"))
    {
        return;
    }
    // The array's own resize would drop the Cell pointers without deleting them, so the cells are
    // destroyed while the old sizes still hold.
    DestroyCells();
    delete mCellTree;
    mCellTree = nullptr;
    mWidth = width;
    mHeight = height;
    mDepth = depth;
    // Must come after the new sizes and before BuildCellSpace, or the tree would get the bounds of
    // the old box.
    InvalidateBoundingBox();
    mCells.Resize(width, height, depth);
    // A row of 3 cells has 7 points: 4 posts with 3 points between them. The layers are not
    // doubled.
    mLattice.Resize(2 * width + 1, height, 2 * depth + 1);
    mFeatures.Resize(width, height, depth);
    for (size_t n = 0; n < mCells.GetSize(); ++n)
    {
        mCells.GetData()[n] = new Cell;
    }
    // The tree has to stand before UpdateCells, because UpdateCell enters a cell only into a tree
    // that exists.
    BuildCellSpace();
    UpdateCells();
    mWallOpacity.Resize(2 * width + 1, height, 2 * depth + 1);
    mWallOpacity.Fill(1.0f);
    mSpreadMarks.Resize(2 * width + 1, height, 2 * depth + 1);
}

// All five arrays turn together, so that a cell still matches its lattice points and feature. The
// width and depth swap with them.
void GridRegion::Rotate()
{
    mLattice.Rotate();
    mFeatures.Rotate();
    mCells.Rotate();
    mWallOpacity.Rotate();
    mSpreadMarks.Rotate();
    std::swap(mWidth, mDepth);
    InvalidateBoundingBox();
    ForEachCell(
        [this](int x, int y, int z)
        {
            // Each cell is visited once, so its feature gets one more quarter turn, with 3 going
            // back to 0. The copy is needed because SetCellFeature overwrites the element.
            const FeatureCell feature = mFeatures(x, y, z);
            SetCellFeature(x, y, z, feature.feature, int8_t((feature.rotation + 1) % 4));
            UpdateCell(x, y, z);
        });
}

// Sets one point and rebuilds the cells that touch it. Post (4, 2) touches cells (2, 1), (2, 0),
// (1, 1) and (1, 0); wall (5, 2) touches (2, 1) and (2, 0); floor (5, 3) touches (2, 1) alone. On
// the far edge, where i is twice the width, just the cells on the lower side exist. A point
// outside the lattice is ignored.
void GridRegion::SetLatticeValue(int i, int y, int k, int8_t value)
{
    if (!mLattice.Contains(i, y, k))
    {
        return;
    }
    mLattice(i, y, k) = value;
    const int a = i / 2;
    const int b = k / 2;
    if (a < mWidth && b < mDepth)
    {
        UpdateCell(a, y, b);
    }
    if (k % 2 == 0 && a < mWidth && b > 0)
    {
        UpdateCell(a, y, b - 1);
    }
    if (i % 2 == 0 && a > 0 && b < mDepth)
    {
        UpdateCell(a - 1, y, b);
    }
    if (i % 2 == 0 && k % 2 == 0 && a > 0 && b > 0)
    {
        UpdateCell(a - 1, y, b - 1);
    }
}

void GridRegion::SetCellFloor(int x, int y, int z, int8_t value)
{
    // Unchecked: the cell must lie inside the grid. A floor point belongs to one cell, so no
    // neighbour needs rebuilding.
    mLattice(2 * x + 1, y, 2 * z + 1) = value;
    UpdateCell(x, y, z);
}

void GridRegion::ChangeCellVariation(int x, int y, int z)
{
    if (mSystem == nullptr)
    {
        return;
    }
    char corners[4];
    char edges[4];
    GetNeighbourhood(x, y, z, corners, edges);
    int rotation = 0;
    // Only the number of meshes is wanted here; the rotation is dropped. With 3 meshes the
    // variation runs 0, 1, 2, 0, and with none it becomes 0.
    const int count = int(mSystem->GetWallPiece(corners, edges, rotation).meshes.size());
    Cell& cell = *mCells(x, y, z);
    // A variation at or past the end (stored, or of a piece that lost meshes) starts over.
    cell.variation = cell.variation + 1 >= count ? 0 : cell.variation + 1;
    UpdateCell(x, y, z);
}

void GridRegion::SetCellFeature(int x, int y, int z, int8_t feature, int8_t rotation)
{
    // An index past the end means the last cell, while a negative one is refused. In a grid
    // without cells the clamp itself gives -1, so the same test covers it.
    x = std::min(x, mWidth - 1);
    y = std::min(y, mHeight - 1);
    z = std::min(z, mDepth - 1);
    if (x < 0 || y < 0 || z < 0)
    {
        return;
    }
    mFeatures(x, y, z) = FeatureCell{feature, rotation};
    // Rebuilds the cell and its neighbours on the same layer, up to nine in all; Contains leaves
    // out those beyond the edge.
    for (int dx = -1; dx <= 1; ++dx)
    {
        for (int dz = -1; dz <= 1; ++dz)
        {
            if (mCells.Contains(x + dx, y, z + dz))
            {
                UpdateCell(x + dx, y, z + dz);
            }
        }
    }
}

void GridRegion::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface, float limit) const
{
    // Infinity stands for no hit, and it lets the first real hit win the comparison below. On
    // equal distances the earlier cell stays.
    hit.distance = std::numeric_limits<float>::infinity();
    bool found = false;
    for (int y = 0; y < mHeight; ++y)
    {
        for (int x = 0; x < mWidth; ++x)
        {
            for (int z = 0; z < mDepth; ++z)
            {
                const GraphicsMeshInstance* instance = mCells(x, y, z)->meshInstance;
                if (instance == nullptr)
                {
                    continue;
                }
                const GraphicsMesh* mesh = instance->GetMesh();
                mesh->EnsureAvailable();
                const PhysicsMeshBase* collision = mesh->GetPhysicsMesh();
                if (collision == nullptr)
                {
                    continue;
                }
                // The ray is taken into the piece's own space. The piece is only turned and
                // shifted, not scaled, so distances there compare directly between cells.
                const Coords toLocal = instance->GetObjectToRegionCoords().GetInverse();
                const Ray local(toLocal.TransformPoint(ray.origin), toLocal.TransformVector(ray.direction));
                Intersection candidate;
                collision->GetIntersection(local, candidate, surface, Vec3(1.0f, 1.0f, 1.0f), limit);
                if (candidate.distance < hit.distance)
                {
                    hit = candidate;
                    found = true;
                }
            }
        }
    }
    if (found)
    {
        // The hit was found in the piece's space, so its point is worked out again along the
        // region's ray.
        hit.point = ray.origin + ray.direction * hit.distance;
    }
}

// Answers with an empty list when there is no tree. The instances still belong to their cells, so
// the pointers last only until a cell is next rebuilt or destroyed.
void GridRegion::GetCellMeshesInBox(const ABBox& box, mem::vector<const GraphicsMeshInstance*>& out) const
{
    out.clear();
    if (mCellTree == nullptr)
    {
        return;
    }
    mem::vector<Cell*> cells;
    mCellTree->GetInBox(mCellTree->GetRoot(), cells, box, kGridTreeStraddles, CellTree::kAllPlanes, false);
    for (const Cell* cell : cells)
    {
        // Never null: a cell enters the tree once it has its instance, and leaves it when
        // DestroyCell deletes that.
        out.push_back(cell->meshInstance);
    }
}

void GridRegion::PreLoadFrustums(const Frustum*, unsigned)
{
    if (mSystem != nullptr)
    {
        mSystem->PreLoad();
    }
}

bool GridRegion::CheckSize(int64_t width, int64_t height, int64_t depth, const char* who)
{
    // The sides are tested before the product, so the multiplication is reached only with three
    // small numbers. A size of 0 is allowed.
    if (width < 0 || height < 0 || depth < 0 || width > kMaxCellsPerAxis || height > kMaxCellsPerAxis ||
        depth > kMaxCellsPerAxis || width * height * depth > kMaxCells)
    {
        LogRelease(kLogError,
                   "%s: a grid of %lld x %lld x %lld cells is refused (at most %d a side, %lld in all)", who,
                   (long long)width, (long long)height, (long long)depth, kMaxCellsPerAxis,
                   (long long)kMaxCells);
        return false;
    }
    return true;
}

// From version 2 on the block is a run of chunks, each with an id, a length and that many bytes.
// False reports a fault, but what was read before it stays in the grid.
bool GridRegion::Load(BinaryReader& reader)
{
    ClearPortalRecords();
    const int32_t version = reader.ReadInt32();
    if (reader.HasFailed() || version <= 0)
    {
        LogRelease(kLogError, "Grid block: version %d is refused", int(version));
        return false;
    }
    // A later version's fields are not known to be where version 3 has them, nor to be all
    // there is: written back as version 3, the block would hold less than it did.
    if (version > kGridBlockVersion)
    {
        LeaveOut("its grid block's fields of a later version than the grid writes");
    }
    bool ok = true;
    if (version == 1)
    {
        ok = ReadLatticeChunk(reader, version);
        if (ok && reader.GetRemaining() > 0)
        {
            LeaveOut("its grid block's bytes past what the grid reads");
        }
    }
    bool readLattice = false;
    bool readPortals = false;
    while (version >= 2 && ok && reader.GetRemaining() > 0)
    {
        const int32_t id = reader.ReadInt32();
        const int32_t length = reader.ReadInt32();
        // The negative test must precede the cast, which would turn -1 into a huge length.
        if (reader.HasFailed() || length < 0 || uint32_t(length) > reader.GetRemaining())
        {
            LogRelease(kLogError, "Grid block: chunk %d runs past the block's end", int(id));
            ok = false;
            break;
        }
        // A chunk is read within its own bytes and the next starts at its end.
        BinaryReader chunk(reader.GetCursor(), uint32_t(length));
        if (id == kGridChunkLattice || id == kGridChunkPortals)
        {
            bool& read = id == kGridChunkLattice ? readLattice : readPortals;
            if (read)
            {
                LeaveOut("its grid block's lattice or portal records that a later chunk of theirs replaces");
            }
            read = true;
            ok = id == kGridChunkLattice ? ReadLatticeChunk(chunk, version) : ReadPortalChunk(chunk);
            // The writer puts nothing after the fields: what a chunk holds past them has no
            // identifier or length of its own to be written back with.
            if (ok && chunk.GetRemaining() > 0)
            {
                LeaveOut("its grid block's bytes past what the grid reads");
            }
        }
        else
        {
            // An unknown chunk is kept whole under its id, so that Save can write it back.
            mOtherChunks.emplace_back(id,
                                      std::string(reinterpret_cast<const char*>(chunk.GetBuffer()), length));
        }
        // The chunk's reader has a cursor of its own, so the block's reader still stands at the
        // chunk's first byte.
        reader.Skip(uint32_t(length));
    }
    // Whatever was read before a fault is shown as read.
    UpdateCells();
    return ok;
}

bool GridRegion::ReadLatticeChunk(BinaryReader& reader, int version)
{
    std::string name;
    if (!reader.ReadString(name) && !reader.HasFailed())
    {
        // Its length word is read and the grid's name is empty: a save writes a length of 0.
        LeaveOut("its grid block's system name, which did not read");
    }
    // Held in 64 bits so that the products below cannot overflow before the sizes are checked.
    const int64_t width = reader.ReadInt32();
    const int64_t height = reader.ReadInt32();
    const int64_t depth = reader.ReadInt32();
    if (reader.HasFailed())
    {
        LogRelease(kLogError, "Grid block: the lattice ends before its size");
        return false;
    }
    if (!CheckSize(width, height, depth, "Grid block"))
    {
        return false;
    }
    const int64_t cells = width * height * depth;
    // Lattice points take one byte, features two and variations four. A version 3 grid of 2 x 1 x
    // 2 needs 5 * 1 * 5 + 2 * 4 + 4 * 4 = 49 bytes. The test comes before SetSystem and Resize, so
    // a short chunk leaves the grid unchanged.
    const int64_t needed =
        (2 * width + 1) * height * (2 * depth + 1) + 2 * cells + (version >= 3 ? 4 * cells : 0);
    if (needed > int64_t(reader.GetRemaining()))
    {
        LogRelease(kLogError, "Grid block: %lld bytes of cells announced, %u present", (long long)needed,
                   reader.GetRemaining());
        return false;
    }
    SetSystem(name);
    Resize(int(width), int(height), int(depth));
    // The arrays are filled directly, without rebuilding a cell at each value; the UpdateCells at
    // the end of Load makes the pieces. Resize has to come first, as it creates the elements
    // written here.
    ForEachLatticePoint([&](int i, int y, int k) { mLattice(i, y, k) = reader.ReadInt8(); });
    ForEachCell(
        [&](int x, int y, int z)
        {
            mFeatures(x, y, z).feature = reader.ReadInt8();
            mFeatures(x, y, z).rotation = reader.ReadInt8();
        });
    if (version >= 3)
    {
        ForEachCell([&](int x, int y, int z) { mCells(x, y, z)->variation = reader.ReadInt32(); });
    }
    return true;
}

bool GridRegion::ReadPortalChunk(BinaryReader& reader)
{
    const uint32_t count = reader.ReadUInt32();
    // The count is checked against the bytes present before the list is sized by it: 100 records
    // need 6000 bytes. The product is taken in 64 bits, so a large count cannot wrap round.
    if (reader.HasFailed() || uint64_t(count) * kPortalRecordSize > reader.GetRemaining())
    {
        LogRelease(kLogError, "Grid block: %u portal records announced, %u bytes present", count,
                   reader.GetRemaining());
        return false;
    }
    mPortalRecords.resize(count);
    for (PortalRecord& record : mPortalRecords)
    {
        reader.ReadUniqueId(record.id);
        reader.ReadUniqueId(record.connectedId);
        record.connectedRegion.Read(reader);
        record.x = reader.ReadInt32();
        record.y = reader.ReadInt32();
        record.z = reader.ReadInt32();
    }
    return true;
}

void GridRegion::LeaveOut(const char* what)
{
    // What is already listed is not added again, so several repeated chunks give one entry.
    if (std::find(mLeftOut.begin(), mLeftOut.end(), what) == mLeftOut.end())
    {
        mLeftOut.push_back(what);
    }
}

// Runs after Load, whose UpdateCells has made the portals. When several records name one cell, the
// last one wins. Records without a portal stay in the list for Save, and mRecordsApplied tells
// Save that the portals now carry the ids read.
void GridRegion::PostLoad()
{
    mRecordsApplied = true;
    for (const PortalRecord& record : mPortalRecords)
    {
        if (!mCells.Contains(record.x, record.y, record.z))
        {
            continue;
        }
        Portal* portal = mCells(record.x, record.y, record.z)->portal;
        if (portal != nullptr)
        {
            portal->SetId(record.id);
            portal->SetConnectedPortalId(record.connectedId);
            portal->SetConnectedRegionId(record.connectedRegion);
        }
    }
}

void GridRegion::Save(BinaryWriter& writer) const
{
    // The current version is written whatever version was read, and the fields follow in the order
    // ReadLatticeChunk takes them.
    writer.WriteInt32(kGridBlockVersion);
    writer.BeginChunk(kGridChunkLattice);
    writer.WriteString(mSystemFileName);
    writer.WriteInt32(mWidth);
    writer.WriteInt32(mHeight);
    writer.WriteInt32(mDepth);
    ForEachLatticePoint([&](int i, int y, int k) { writer.WriteInt8(mLattice(i, y, k)); });
    ForEachCell(
        [&](int x, int y, int z)
        {
            writer.WriteInt8(mFeatures(x, y, z).feature);
            writer.WriteInt8(mFeatures(x, y, z).rotation);
        });
    ForEachCell([&](int x, int y, int z) { writer.WriteInt32(mCells(x, y, z)->variation); });
    writer.EndChunk();

    // Per cell, the records read for it, whose portal could not be made: the ids that connect it
    // to its neighbour stay with the level until it can be. A portal cell writes its portal's
    // ids in place of the last record, which PostLoad gave it (before that, the portal's ids are
    // fresh and the records go back as read); the earlier ones go before it, so that a load
    // applies them in the same order. Cells x outermost, then y, then z; the records of cells
    // outside the grid go last, in the order read.
    mem::vector<const PortalRecord*> inside;
    mem::vector<const PortalRecord*> outside;
    for (const PortalRecord& record : mPortalRecords)
    {
        (mCells.Contains(record.x, record.y, record.z) ? inside : outside).push_back(&record);
    }
    // The order must be the one in which ForEachCell visits the cells, because the walk below
    // passes through this list once, front to back. A stable sort keeps the records of one cell in
    // the order read, so the last stays last.
    std::stable_sort(inside.begin(), inside.end(),
                     [](const PortalRecord* a, const PortalRecord* b)
                     { return std::tie(a->x, a->y, a->z) < std::tie(b->x, b->y, b->z); });
    const auto write =
        [&writer](const UniqueId& id, const UniqueId& connected, const RegionId& region, int x, int y, int z)
    {
        writer.WriteUniqueId(id);
        writer.WriteUniqueId(connected);
        region.Write(writer);
        writer.WriteInt32(x);
        writer.WriteInt32(y);
        writer.WriteInt32(z);
    };
    // Counts the records it would write, and writes them when asked.
    const auto walk = [&](bool writing)
    {
        uint32_t count = uint32_t(outside.size());
        size_t next = 0;
        ForEachCell(
            [&](int x, int y, int z)
            {
                // From next to end are the records of this cell; none if the two are equal.
                size_t end = next;
                while (end < inside.size() && inside[end]->x == x && inside[end]->y == y &&
                       inside[end]->z == z)
                {
                    ++end;
                }
                const Portal* portal = mCells(x, y, z)->portal;
                // With three records and a portal that PostLoad has set, two records and then the
                // portal's ids are written. Before PostLoad, or without a portal, all three go
                // back as read. A portal without records writes its own ids.
                const bool own = portal != nullptr && (end == next || mRecordsApplied);
                const size_t records = end - next - (own && end > next ? 1 : 0);
                count += uint32_t(records) + (own ? 1u : 0u);
                for (size_t n = next; writing && n < next + records; ++n)
                {
                    write(inside[n]->id, inside[n]->connectedId, inside[n]->connectedRegion, x, y, z);
                }
                if (writing && own)
                {
                    write(portal->GetId(), portal->GetConnectedPortalId(), portal->GetConnectedRegionId(), x,
                          y, z);
                }
                next = end;
            });
        for (const PortalRecord* record : outside)
        {
            if (writing)
            {
                write(record->id, record->connectedId, record->connectedRegion, record->x, record->y,
                      record->z);
            }
        }
        return count;
    };
    // The count stands in front of the records, so the same walk runs first to count and then to
    // write, which keeps the two in agreement. With nothing to write the chunk is left out.
    const uint32_t portals = walk(false);
    if (portals > 0)
    {
        writer.BeginChunk(kGridChunkPortals);
        writer.WriteUInt32(portals);
        walk(true);
        writer.EndChunk();
    }
    // These follow the grid's own chunks, wherever they stood in the block that was read.
    for (const auto& [id, payload] : mOtherChunks)
    {
        writer.BeginChunk(id);
        writer.WriteBytes(payload.data(), int(payload.size()));
        writer.EndChunk();
    }
}

} // namespace GAME
