#pragma once
// A top-down picture of an area of the world for the game's map of a region, kept encoded as a
// 32-bit TGA file: opaque where the drawn regions have ground, transparent elsewhere.
#include "engine/core/containers.h"
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

class Region;

class RegionMapImage
{
public:
    RegionMapImage() = default;
    RegionMapImage(const RegionMapImage&) = delete;
    RegionMapImage& operator=(const RegionMapImage&) = delete;

    // Draws the area from minimum to maximum (x and z, in the region's frame) over the region
    // and the others, into (width in units, truncated) x pixelsPerUnit by (depth in units,
    // truncated) x pixelsPerUnit pixels, the largest z in the top row. An area too large for a
    // TGA, or no region, leaves no image.
    void Build(Region* region, const mem::vector<Region*>& regions, const Vec3& minimum, const Vec3& maximum,
               float pixelsPerUnit);

    unsigned GetWidth() const { return mWidth; }
    unsigned GetHeight() const { return mHeight; }
    // The TGA file's bytes; empty without an image.
    const mem::vector<uint8_t>& GetEncodedImage() const { return mEncoded; }
    // Hands the bytes over, leaving the image empty.
    mem::vector<uint8_t> TakeEncodedImage();

private:
    unsigned mWidth = 0;
    unsigned mHeight = 0;
    mem::vector<uint8_t> mEncoded;
};

} // namespace GAME
