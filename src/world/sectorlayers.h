#pragma once
// Fourteen layers of one byte per ground cell, each painting one kind of sector data over a
// level (0 fog, 1 name, 2 ambient, 3 boss, 4 day-night cycle, 5 bloom, 6 climate, 7 damage,
// 8 adjustment, 9 level limit, 10 rift gate, 11 view distance, 12 player-versus-player,
// 13 challenge). A cell value of 0 is no sector; values 1-255 map, per layer, to the id of a
// sector-data record. Cell (x, z) of a layer is byte x + z * width; one cell is one unit of
// the region's frame. Layer arguments outside 0-13 are ignored (queries answer the null id).
#include "objects/uniqueid.h"

// The level file's block: u32 version 1, i32 layer count N, per layer a u32 entry count and its
// entries (a value byte, then the id's words 3 to 0), u32 width, u32 height, then per cell (x
// outer, z inner) N bytes, one per layer.

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class GraphicsPrimitiveDrawer;
class GridBase;
class TerrainBase;

class SectorLayers
{
public:
    static constexpr int kNumLayers = 14;

    struct ValueEntry
    {
        uint8_t value = 0;
        UniqueId id;
    };

    SectorLayers();
    virtual ~SectorLayers();
    SectorLayers(const SectorLayers&) = delete;
    SectorLayers& operator=(const SectorLayers&) = delete;

    // Allocates all layers at width x height cells, every cell 0; the value tables stay. A
    // size that is negative, or a grid or a side longer than a level's ground can have, leaves
    // the layers destroyed.
    void Initialize(int width, int height);
    // Frees the layers; width and height become 0. The value tables stay.
    void Destroy();
    bool IsInitialized() const;
    unsigned GetWidth() const { return mWidth; }
    unsigned GetHeight() const { return mHeight; }
    // The ground whose heights the overlay follows; borrowed.
    void SetHeightCallbacks(TerrainBase* terrain, GridBase* grid);
    TerrainBase* GetTerrainHeightSource() const { return mTerrain; }
    GridBase* GetGridHeightSource() const { return mGrid; }
    // The cells of one layer, null while not allocated or for a layer outside 0-13.
    const uint8_t* GetLayerCells(int layer) const;
    // An empty table for a layer outside 0-13.
    const std::vector<ValueEntry>& GetValueTable(int layer) const;

    // Makes the layer the one Edit and Fill paint, with the value mapped to the id: the one
    // already in the layer's table, else the lowest free value 1-255 appended with the id (0
    // when all are taken).
    void PrimeForEdit(int layer, const UniqueId& id);
    int GetEditLayer() const { return mEditLayer; }
    uint8_t GetEditValue() const { return uint8_t(mEditValue); }
    // Paints the cell with the edit value, or clears it to 0; nothing outside the grid.
    void Edit(int x, int z, bool set);
    // Paints every cell of the edit layer with the edit value.
    void Fill();
    // The id of the record painted at the cell, the coordinates clamped to the grid; the null id
    // for an unmapped value or a grid without cells.
    UniqueId GetTargetId(int layer, int x, int z) const;
    // The id mapped to the value, else a shared null id.
    const UniqueId& GetUniqueIdForValue(unsigned layer, unsigned char value) const;
    // Drops every value whose id names no record of the layer's kind in the engine's sector data
    // and clears the cells that held it.
    void ValidateMapping();
    // The sector data's current layer as a 5 x 5 checkerboard of each record's two render colours
    // over the ground, with white lines where neighbouring cells differ.
    void Render(GraphicsPrimitiveDrawer& drawer) const;

    // Reads the block; false, with nothing changed, for another version, a block cut short or a
    // size Initialize refuses. Layers past the fourteenth are read over and dropped; stored sizes
    // unlike the grids' re-initialize them to the stored size.
    bool Load(BinaryReader& reader);
    void Save(BinaryWriter& writer) const;
    // The layers past the fourteenth the last Load read over: a save writes none of them.
    int GetNumLayersReadOver() const { return mLayersReadOver; }

private:
    static bool IsLayer(int layer) { return layer >= 0 && layer < kNumLayers; }
    // The height of a grid corner the overlay draws at, 0 without a terrain.
    float GetCornerHeight(unsigned x, unsigned z) const;

    int mEditLayer = 0;
    int mEditValue = 0;
    TerrainBase* mTerrain = nullptr;
    GridBase* mGrid = nullptr;
    std::vector<std::vector<ValueEntry>> mValueTables;
    unsigned mWidth = 0;
    unsigned mHeight = 0;
    std::unique_ptr<uint8_t[]> mGrids[kNumLayers];
    int mLayersReadOver = 0;
};

} // namespace GAME
