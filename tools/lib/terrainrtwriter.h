#pragma once
// The run-time ground form a level's ground chunk carries: a grid of heights, a per-sample mask
// of visibility and layer coverage, the layers' terrain-type record names and their opacity
// bytes. Tests, fuzz seeds and the demo build their grounds with it.
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class TerrainRTWriter
{
public:
    // A flat grid of width by height samples at height 0, every sample visible, no layers.
    // Width and height should be 1 or 2^n + 1; others are written as given.
    TerrainRTWriter(uint32_t width, uint32_t height);

    uint32_t GetWidth() const { return mWidth; }
    uint32_t GetHeight() const { return mHeight; }

    void SetHeight(uint32_t x, uint32_t z, float height);
    void SetVisible(uint32_t x, uint32_t z, bool visible);
    // A layer painted with the terrain type of that record file; layers after the first start
    // with every opacity byte at `opacity`. Returns the layer's index.
    uint32_t AddLayer(const std::string& typeName, uint8_t opacity = 0);
    // The layer's coverage bit of sample (x, z): the layer is drawn on the cell whose lowest
    // corner is that sample.
    void SetCoverage(uint32_t layer, uint32_t x, uint32_t z, bool covered);
    // The opacity of the layer on cell (x, z); layer 0 carries none and ignores it.
    void SetOpacity(uint32_t layer, uint32_t x, uint32_t z, uint8_t opacity);

    // The form's bytes, little-endian.
    std::string Bytes() const;

private:
    struct Layer
    {
        std::string typeName;
        std::vector<uint8_t> coverage;  // one flag a sample
        std::vector<uint8_t> opacities; // one byte a cell
    };

    size_t Sample(uint32_t x, uint32_t z) const { return size_t(z) * mWidth + x; }
    size_t Cell(uint32_t x, uint32_t z) const { return size_t(z) * (mWidth - 1) + x; }

    uint32_t mWidth;
    uint32_t mHeight;
    std::vector<float> mHeights;
    std::vector<uint8_t> mVisible;
    std::vector<Layer> mLayers;
};

// The level file's ground chunk carrying the form: chunk 6, its length, ground kind 2 (the
// run-time terrain), then the form's bytes. Appended to a level image of version 11 or later.
std::string TerrainRTGroundChunk(const std::string& form);

} // namespace GAME
