#pragma once
// The exploration map of one region: one byte per 8 x 8-unit cell of its ground plane, 255
// where nothing has been seen and lower where the player's sight uncovered it. Column c and
// row r cover x in [8(c - 1), 8c) and z in [8(r - 1), 8r); the byte of (c, r) is at
// (depth - 1 - r) * width + c, the row of largest r first. The texture shows row r as its row r.
#include "engine/math/vec3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class FOWManager;
class RenderTexture;

class FogOfWar
{
public:
    static constexpr float kScale = 0.125f;
    static constexpr float kInvScale = 8.0f;
    static constexpr float kVisibleRange = 30.0f;
    // Above this a cell counts as fog.
    static constexpr uint8_t kFogThreshold = 150;

    FogOfWar() = default;
    virtual ~FogOfWar();
    FogOfWar(const FogOfWar&) = delete;
    FogOfWar& operator=(const FogOfWar&) = delete;

    // A grid for an area of that width and depth in units, with a margin cell each side, all
    // unexplored; true once its texture exists. A negative side, or an area past the cells a
    // stored grid may hold, is refused with a log line and leaves no grid.
    bool Initialize(int width, int depth);
    // Whether the cell under the point is still fog; false outside the grid (column and row are
    // checked apart, so a point past the grid's width never reads the next row).
    bool IsInFog(const Vec3& position) const;
    // Clears the cells within the visible range of the position, fading to its edge.
    void AddVisibility(const Vec3& position, int amount);
    // Reveals around the position in this grid and in another of the same size in one pass
    // (each on its own when their sizes differ).
    void AddVisibilityPair(FogOfWar* other, const Vec3& position, int amount);
    // Mirrors changed cells into the texture: bytes into a one-byte format, white texels with the
    // cell as alpha into a 32-bit one.
    void UpdateTexture();
    // Stores the grid record under the name in the engine world's store, or in the given one;
    // a record that could not be built whole is logged and not stored.
    void Write(const std::string& name) const;
    void Write(const std::string& name, FOWManager& store) const;
    // Fills an empty grid from a stored record; false, logged and the grid left empty, when the
    // record is shorter than its header or its cell count is not its grid's.
    bool Read(const uint8_t* data, unsigned size);
    void Destroy();
    // Rebuilds the device texture from the cells and marks it for upload.
    void CreateTexture();
    void DestroyTexture();
    void PreDeviceReset() { DestroyTexture(); }
    void PostDeviceReset();

    void SetDirty() { mDirty = true; }
    // Grids of the same size are equal; their cells are not compared.
    bool operator==(const FogOfWar& other) const { return mWidth == other.mWidth && mDepth == other.mDepth; }

    RenderTexture* GetTexture() const { return mTexture; }
    int GetXSize() const { return mWidth; }
    int GetYSize() const { return mDepth; }
    const uint8_t* GetData() const { return mCells.empty() ? nullptr : mCells.data(); }
    bool IsDirty() const { return mDirty; }

private:
    // Copies the cells into the texture's row order.
    void MirrorRows();

    RenderTexture* mTexture = nullptr;
    std::vector<uint8_t> mCells;
    // The same cells with row r at r * width, as the texture lays them out: each reveal writes
    // both, so that an update or a rebuild of the texture is one bulk copy instead of a row-by-row
    // flip of the whole grid.
    std::vector<uint8_t> mTexels;
    int mWidth = 0;
    int mDepth = 0;
    bool mDirty = false;
};

} // namespace GAME
