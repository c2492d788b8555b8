/*
 * Turns a tile set's record into lists of meshes and picks the mesh and quarter-turn rotation that
 * fit a cell's neighbourhood. Load fills fifteen wall pieces in table order and the feature list;
 * a cell lookup then packs the corner and edge characters into a code for each start corner in
 * turn and compares it with the pieces' codes. The mesh references taken while loading are held
 * until the destructor hands them back to the mesh manager. Lookups made before Load find no mesh.
 */
#include "world/gridsystem.h"

#include "engine/engine.h"
#include "io/baseresourcemanager.h"
#include "io/loadtable.h"
#include "io/resourceloader.h"
#include "mesh/graphicsmesh.h"
#include "render/graphicsengine.h"

namespace GAME
{

GAME_RTTI_DEFINE(GridSystem, Object)

namespace
{

// Ties a record key to a code whose high four bits are corners and low four are edges: 145 is 1001
// 0001, so corners 0 and 3 and edge 3 are set.
struct PieceKey
{
    const char* key;
    uint8_t code;
};

// Pieces A to O: the record key and the neighbourhood code each fits at start corner 0.
constexpr PieceKey kPieces[GridSystem::kNumWallPieces] = {
    {"wallPieceBaseA", 145}, {"wallPieceBaseB", 179}, {"wallPieceBaseC", 245}, {"wallPieceBaseD", 247},
    {"wallPieceBaseE", 160}, {"wallPieceBaseF", 128}, {"wallPieceBaseG", 192}, {"wallPieceBaseH", 224},
    {"wallPieceBaseI", 0},   {"wallPieceBaseJ", 177}, {"wallPieceBaseK", 241}, {"wallPieceBaseL", 209},
    {"wallPieceBaseM", 243}, {"wallPieceBaseN", 255}, {"wallPieceBaseO", 240},
};

// Null without an engine or a graphics engine; loading wall pieces and releasing meshes then skip
// their manager calls.
BaseResourceManager* GridMeshManager()
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetMeshManager() : nullptr;
}

} // namespace

const Vec3 GridSystem::defaultCellSpacing(8.0f, 8.0f, 8.0f);

GridSystem::GridSystem() : mCellSpacing(defaultCellSpacing) {}

GridSystem::~GridSystem()
{
    ReleaseMeshes();
}

void GridSystem::ReleaseMeshes()
{
    BaseResourceManager* manager = GridMeshManager();
    if (manager != nullptr)
    {
        for (const WallPiece& piece : mWallPieces)
        {
            for (const GraphicsMesh* mesh : piece.meshes)
            {
                // Each list entry stands for one reference, so a mesh listed twice is unloaded
                // twice.
                manager->UnloadResource(mesh);
            }
        }
        for (const GraphicsMesh* mesh : mFeatures)
        {
            manager->UnloadResource(mesh);
        }
    }
    mWallPieces.clear();
    mFeatures.clear();
}

void GridSystem::Load(const LoadTable& record)
{
    Object::Load(record);
    // A second load appends its meshes and features to the first's; the destructor gives back
    // every reference either took.
    mDiffuseTexture = record.GetValue("diffuseTextureOverride", "");
    mBumpTexture = record.GetValue("bumpTextureOverride", "");
    mFeatureTextureOverrides.clear();
    mem::vector<int> overrides;
    record.GetArrayInt("featureTextureOverride", overrides);
    mFeatureTextureOverrides.assign(overrides.begin(), overrides.end());
    // The pieces must exist before the loop below fills them by index, which also puts piece A at
    // the front, where GetWallPiece looks for its fallback.
    mWallPieces.resize(kNumWallPieces);
    mCellSpacing = Vec3(record.GetFloat("cellSpacingX", defaultCellSpacing.x),
                        record.GetFloat("cellSpacingY", defaultCellSpacing.y),
                        record.GetFloat("cellSpacingZ", defaultCellSpacing.z));
    for (int n = 0; n < kNumWallPieces; ++n)
    {
        LoadWallPiece(record, mWallPieces[size_t(n)], kPieces[n].key, kPieces[n].code);
    }
    const unsigned features = record.GetNumElementsForField("feature");
    for (unsigned n = 0; n < features; ++n)
    {
        if (const GraphicsMesh* mesh = record.LoadMesh("feature", n))
        {
            mFeatures.push_back(mesh);
        }
    }
    mMinWallOpacity = record.GetFloat("minWallOpacity", 0.0f);
}

void GridSystem::LoadWallPiece(const LoadTable& record, WallPiece& piece, const std::string& key,
                               uint8_t code)
{
    // Set before the manager check, so a piece without meshes still matches its cells and
    // GetMeshForCell answers null for them.
    piece.code = code;
    mem::vector<std::string> names;
    record.GetArrayValue(key, names);
    BaseResourceManager* manager = GridMeshManager();
    if (manager == nullptr)
    {
        return;
    }
    for (const std::string& name : names)
    {
        // Empty and failed names leave no gap: a variation number counts loaded meshes, not
        // positions in the record's array.
        if (name.empty())
        {
            continue;
        }
        if (const auto* mesh = static_cast<const GraphicsMesh*>(manager->LoadResource(name)))
        {
            piece.meshes.push_back(mesh);
        }
    }
}

// Any character other than '1', such as 'x', counts as a clear bit. Corners "1100" with edges
// "1000" give 200 from start 0, but 145 from start 1, where they read 1001 and 0001.
uint8_t GridSystem::GetCode(const char* corners, const char* edges, int start)
{
    uint8_t code = 0;
    for (int n = 0; n < 4; ++n)
    {
        const int at = (start + n) % 4;
        code |= uint8_t((corners[at] == '1' ? 1u : 0u) << (7 - n));
        code |= uint8_t((edges[at] == '1' ? 1u : 0u) << (3 - n));
    }
    return code;
}

const GridSystem::WallPiece& GridSystem::GetWallPiece(const char* corners, const char* edges,
                                                      int& rotation) const
{
    // Static, so the reference returned for an empty system outlives the call.
    static const WallPiece kNone;
    // The lowest matching start wins, so a symmetric code such as 255, which matches from every
    // start, gives rotation 0.
    for (int start = 0; start < 4; ++start)
    {
        const uint8_t code = GetCode(corners, edges, start);
        for (const WallPiece& piece : mWallPieces)
        {
            if (piece.code == code)
            {
                // Turns the start corner into the opposite turn: start 1 gives 3, start 3 gives 1,
                // and the modulo keeps start 0 at 0.
                rotation = (4 - start) % 4;
                return piece;
            }
        }
    }
    // A system that read no record has no pieces to fall back on.
    return mWallPieces.empty() ? kNone : mWallPieces.front();
}

unsigned GridSystem::GetNumVariationsForCell(const char* corners, const char* edges) const
{
    int rotation = 0;
    return unsigned(GetWallPiece(corners, edges, rotation).meshes.size());
}

const GraphicsMesh* GridSystem::GetMeshForCell(const char* corners, const char* edges, unsigned variation,
                                               int& rotation) const
{
    // GetWallPiece leaves the rotation alone when nothing fits, so the fallback piece needs this
    // zero.
    rotation = 0;
    const WallPiece& piece = GetWallPiece(corners, edges, rotation);
    if (piece.meshes.empty())
    {
        return nullptr;
    }
    return variation < piece.meshes.size() ? piece.meshes[variation] : piece.meshes.front();
}

const GraphicsMesh* GridSystem::GetFeatureMesh(unsigned n) const
{
    return n < mFeatures.size() ? mFeatures[n] : nullptr;
}

const std::string& GridSystem::GetFeatureName(unsigned n) const
{
    return mFeatures[n]->GetFileName();
}

bool GridSystem::GetFeatureTexturesOverriden(unsigned n) const
{
    // The override list may be shorter than the feature list; a feature without an entry counts as
    // not overridden.
    return n < mFeatureTextureOverrides.size() && mFeatureTextureOverrides[n] != 0;
}

void GridSystem::PreLoad() const
{
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    if (loader == nullptr)
    {
        return;
    }
    for (const WallPiece& piece : mWallPieces)
    {
        for (const GraphicsMesh* mesh : piece.meshes)
        {
            loader->EnqueueResource(mesh, kResourcePriorityHigh, true, true);
        }
    }
    for (const GraphicsMesh* mesh : mFeatures)
    {
        loader->EnqueueResource(mesh, kResourcePriorityHigh, true, true);
    }
}

} // namespace GAME
