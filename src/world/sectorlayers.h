#pragma once
// Fourteen layers of one byte per ground cell, each painting one kind of sector data over a
// level (0 fog, 1 name, 2 ambient, 3 boss, 4 day-night cycle, 5 bloom, 6 climate, 7 damage,
// 8 adjustment, 9 level limit, 10 rift gate, 11 view distance, 12 player-versus-player,
// 13 challenge). A cell value of 0 is no sector; values 1-255 map, per layer, to the id of a
// sector-data record. Cell (x, z) of a layer is byte x + z * width. Editing, lookups, the
// level-file block and the overlay come with the sector data work.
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
    // size that is negative or too large for memory leaves the layers destroyed.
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
    const std::vector<ValueEntry>& GetValueTable(int layer) const { return mValueTables[layer]; }

    // Reads the block; false, with nothing changed, for another version or a block cut short.
    // Layers past the fourteenth are read over and dropped; stored sizes unlike the grids'
    // re-initialize them to the stored size.
    bool Load(BinaryReader& reader);
    void Save(BinaryWriter& writer) const;

private:
    TerrainBase* mTerrain = nullptr;
    GridBase* mGrid = nullptr;
    std::vector<std::vector<ValueEntry>> mValueTables;
    unsigned mWidth = 0;
    unsigned mHeight = 0;
    std::unique_ptr<uint8_t[]> mGrids[kNumLayers];
};

} // namespace GAME
