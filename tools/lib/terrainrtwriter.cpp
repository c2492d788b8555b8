/*
 * Collects a ground grid in memory and serialises it in one pass. The setters write into flat
 * arrays, row by row, with one entry a sample for heights, visibility and coverage and one entry a
 * cell for opacity. Bytes() turns these into the form, and TerrainRTGroundChunk() wraps such a
 * form as a level chunk. A layer has to be added before its coverage or opacity can be set.
 */
#include "lib/terrainrtwriter.h"

#include "io/binarywriter.h"
#include "terrain/terrainrt.h"

#include <algorithm>

namespace GAME
{

namespace
{

// Cells lie between samples, so a 5 by 5 grid has 4 * 4 = 16. The test for zero keeps the unsigned
// subtraction from wrapping.
size_t CellCount(uint32_t width, uint32_t height)
{
    return width > 0 && height > 0 ? size_t(width - 1) * size_t(height - 1) : 0;
}

} // namespace

TerrainRTWriter::TerrainRTWriter(uint32_t width, uint32_t height)
    : mWidth(width), mHeight(height), mHeights(size_t(width) * height, 0.0f),
      mVisible(size_t(width) * height, 1)
{
}

void TerrainRTWriter::SetHeight(uint32_t x, uint32_t z, float height)
{
    // x must stay below the width, as at() checks the combined index: on a 5-wide grid (5, 0) is
    // sample (0, 1).
    mHeights.at(Sample(x, z)) = height;
}

void TerrainRTWriter::SetVisible(uint32_t x, uint32_t z, bool visible)
{
    mVisible.at(Sample(x, z)) = visible ? 1 : 0;
}

uint32_t TerrainRTWriter::AddLayer(const std::string& typeName, uint8_t opacity)
{
    Layer layer;
    layer.typeName = typeName;
    layer.coverage.assign(mHeights.size(), 0);
    // The first layer keeps its opacities empty, which is how Bytes() knows to write its name
    // alone.
    if (!mLayers.empty())
    {
        layer.opacities.assign(CellCount(mWidth, mHeight), opacity);
    }
    mLayers.push_back(std::move(layer));
    return uint32_t(mLayers.size() - 1);
}

void TerrainRTWriter::SetCoverage(uint32_t layer, uint32_t x, uint32_t z, bool covered)
{
    mLayers.at(layer).coverage.at(Sample(x, z)) = covered ? 1 : 0;
}

void TerrainRTWriter::SetOpacity(uint32_t layer, uint32_t x, uint32_t z, uint8_t opacity)
{
    if (layer > 0)
    {
        mLayers.at(layer).opacities.at(Cell(x, z)) = opacity;
    }
}

std::string TerrainRTWriter::Bytes() const
{
    const uint32_t layers = uint32_t(mLayers.size());
    // Visibility takes one bit more than the layers: 7 layers fit in 1 byte, 8 need 2.
    const size_t maskBytes = layers / 8 + 1;
    BinaryWriter writer(uint32_t(32 + mHeights.size() * (4 + maskBytes)));
    TerrainRT::WriteHeaderAndHeights(writer, layers, mWidth, mHeight, mHeights);
    std::vector<uint8_t> mask(maskBytes);
    for (size_t sample = 0; sample < mHeights.size(); ++sample)
    {
        std::fill(mask.begin(), mask.end(), 0);
        mask[0] = mVisible[sample];
        // Bit 0 is visibility; layer k takes the bit after it.
        for (uint32_t k = 0; k < layers; ++k)
        {
            if (mLayers[k].coverage[sample] != 0)
            {
                mask[(k + 1) / 8] |= uint8_t(1u << ((k + 1) % 8));
            }
        }
        writer.WriteBytes(mask.data(), int(mask.size()));
    }
    for (const Layer& layer : mLayers)
    {
        writer.WriteString(layer.typeName);
        if (!layer.opacities.empty())
        {
            writer.WriteBytes(layer.opacities.data(), int(layer.opacities.size()));
        }
    }
    // No terrain objects are stored in the form.
    writer.WriteUInt32(0);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

std::string TerrainRTGroundChunk(const std::string& form)
{
    constexpr uint32_t kChunkGround = 6;
    constexpr uint32_t kGroundRunTimeTerrain = 2;
    BinaryWriter writer(uint32_t(form.size() + 12));
    writer.WriteUInt32(kChunkGround);
    // The length counts the kind word but not the two words before it: a 100-byte form gives 104.
    writer.WriteUInt32(uint32_t(form.size() + 4));
    writer.WriteUInt32(kGroundRunTimeTerrain);
    writer.WriteBytes(form.data(), int(form.size()));
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

} // namespace GAME
