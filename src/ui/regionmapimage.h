#pragma once
// A top-down picture of an area of the world for the game's map of a region: the area's terrain
// and map-worthy objects drawn from straight above under a mid-morning daylight, transparent
// wherever the region has no walkable ground, kept encoded as a 32-bit TGA file.
#include "engine/core/containers.h"
#include "engine/math/vec3.h"

#include <cstdint>
#include <string>

namespace GAME
{

class Camera;
class Entity;
class Region;
class RenderSurface;
struct Viewport;

// The engine's entity render filter while a map image's colour pass draws: only entities that
// declare themselves map-worthy pass (lights, for instance, do not).
class DetailMapFilterFunction
{
public:
    static bool Test(const Entity* entity);
};

class RegionMapImage
{
public:
    RegionMapImage() = default;
    ~RegionMapImage();
    RegionMapImage(const RegionMapImage&) = delete;
    RegionMapImage& operator=(const RegionMapImage&) = delete;

    // Draws the area from minimum to maximum (x and z, in the region's frame) over the region and
    // the others into trunc(trunc(width in units) x pixelsPerUnit) by the same of the depth
    // pixels, the smallest z in the top row, then encodes it. Without a surface from the device
    // there are no pixels, and the encoded bytes of an earlier build stay.
    void Build(Region* region, const mem::vector<Region*>& regions, const Vec3& minimum, const Vec3& maximum,
               float pixelsPerUnit);
    // Encodes width x height pixels (four bytes each, red first) as a 32-bit TGA into the encoded
    // image and, with a file name, also replaces that file atomically. False when the image
    // cannot be encoded (the encoded image unchanged) or the file not written (the new bytes kept).
    bool EncodeTGA(const uint8_t* pixels, const std::string& fileName, int width, int height);

    unsigned GetWidth() const { return unsigned(mWidth); }
    unsigned GetHeight() const { return unsigned(mHeight); }
    // Four bytes per pixel, red first, alpha last; empty without a built image.
    const mem::vector<uint8_t>& GetPixels() const { return mPixels; }
    // The TGA file's bytes; empty without an image.
    const mem::vector<uint8_t>& GetEncodedImage() const { return mEncoded; }
    // Hands the bytes over, leaving the image empty.
    mem::vector<uint8_t> TakeEncodedImage();

private:
    // One pass into the surface: the scene in colour, or the navigation mesh in white on black.
    void RenderPass(const mem::vector<Region*>& regions, bool mask);
    void RenderColor(const mem::vector<Region*>& regions, const Camera& camera, const Viewport& viewport);
    void RenderMask(const Camera& camera, const Viewport& viewport);
    Camera MakeCamera() const;

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mWorldWidth = 0;
    int32_t mWorldDepth = 0;
    Region* mRegion = nullptr;
    Vec3 mMinimum;
    Vec3 mMaximum;
    RenderSurface* mSurface = nullptr;
    mem::vector<uint8_t> mPixels;
    mem::vector<uint8_t> mEncoded;
};

} // namespace GAME
