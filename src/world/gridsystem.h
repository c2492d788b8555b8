#pragma once
// The tile set of a grid region: the cell size, fifteen wall pieces (each a list of
// interchangeable meshes), the special feature meshes, texture overrides and the floor of the
// wall fading. Made from a record through the object manager; it holds one reference on every
// mesh it lists.
#include "engine/core/containers.h"
#include "engine/math/vec3.h"
#include "objects/object.h"

#include <cstdint>
#include <string>

namespace GAME
{

class GraphicsMesh;

class GridSystem : public Object
{
    GAME_RTTI_DECLARE(GridSystem)

public:
    // A piece fits a cell whose neighbourhood code, for some start corner, equals its code.
    struct WallPiece
    {
        uint8_t code = 0;
        mem::vector<const GraphicsMesh*> meshes;
    };

    static constexpr int kNumWallPieces = 15;
    static const Vec3 defaultCellSpacing;

    GridSystem();
    ~GridSystem() override;
    GridSystem(const GridSystem&) = delete;
    GridSystem& operator=(const GridSystem&) = delete;

    void Load(const LoadTable& record) override;

    const Vec3& GetCellSpacing() const { return mCellSpacing; }
    float GetMinWallOpacity() const { return mMinWallOpacity; }
    const std::string& GetDiffuseTexture() const { return mDiffuseTexture; }
    const std::string& GetBumpTexture() const { return mBumpTexture; }
    unsigned GetNumWallPieces() const { return unsigned(mWallPieces.size()); }
    const WallPiece& GetWallPieceByIndex(unsigned i) const { return mWallPieces[i]; }

    // The neighbourhood is four corner and four edge characters ('0' plus the lattice value, or
    // 'x' for an edge without matching corners); only positions 0 to 3 are read. A neighbourhood
    // no piece fits gives piece A and leaves the rotation as it was.
    const WallPiece& GetWallPiece(const char* corners, const char* edges, int& rotation) const;
    unsigned GetNumVariationsForCell(const char* corners, const char* edges) const;
    // The piece's mesh of that variation, its first mesh past the end, null without meshes.
    const GraphicsMesh* GetMeshForCell(const char* corners, const char* edges, unsigned variation,
                                       int& rotation) const;

    unsigned GetNumFeatures() const { return unsigned(mFeatures.size()); }
    // Null past the end.
    const GraphicsMesh* GetFeatureMesh(unsigned n) const;
    // n must be below GetNumFeatures.
    const std::string& GetFeatureName(unsigned n) const;
    bool GetFeatureTexturesOverriden(unsigned n) const;

    // Queues every mesh with the engine's resource loader.
    void PreLoad() const;

    // The neighbourhood code for a start corner: corners s..s+3 in bits 7..4, edges in 3..0,
    // each set when its character is '1'.
    static uint8_t GetCode(const char* corners, const char* edges, int start);

private:
    void LoadWallPiece(const LoadTable& record, WallPiece& piece, const std::string& key, uint8_t code);
    void ReleaseMeshes();

    Vec3 mCellSpacing;
    mem::vector<WallPiece> mWallPieces;
    mem::vector<const GraphicsMesh*> mFeatures;
    float mMinWallOpacity = 0.0f;
    std::string mDiffuseTexture;
    std::string mBumpTexture;
    mem::vector<int32_t> mFeatureTextureOverrides;
};

} // namespace GAME
