#include "ui/regionmapimage.h"

#include "engine/worldvec3.h"
#include "io/binarywriter.h"
#include "render/image.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

namespace
{

// The largest side a TGA header can state.
constexpr float kMaxSide = 65535.0f;

constexpr uint8_t kGround[4] = {112, 100, 80, 255};

bool HasGroundAt(const Region* region, const Vec3& p)
{
    const ABBox& box = region->GetBoundingBox();
    return std::fabs(p.x - box.center.x) <= box.halfExtents.x &&
           std::fabs(p.z - box.center.z) <= box.halfExtents.z;
}

} // namespace

void RegionMapImage::Build(Region* region, const mem::vector<Region*>& regions, const Vec3& minimum,
                           const Vec3& maximum, float pixelsPerUnit)
{
    mWidth = 0;
    mHeight = 0;
    mEncoded.clear();
    const float width = std::trunc(maximum.x - minimum.x) * pixelsPerUnit;
    const float height = std::trunc(maximum.z - minimum.z) * pixelsPerUnit;
    if (region == nullptr || !(width >= 1.0f && width <= kMaxSide && height >= 1.0f && height <= kMaxSide))
    {
        return;
    }
    mWidth = unsigned(width);
    mHeight = unsigned(height);
    mem::vector<const Region*> drawn{region};
    drawn.insert(drawn.end(), regions.begin(), regions.end());

    // The ground footprint of each region stands in for the rendered top-down view, which comes
    // with the orthographic map pass of the renderer.
    Image image;
    image.Create(mWidth, mHeight, Image::kFormatRGBA, nullptr);
    uint8_t* pixels = image.GetPixels();
    for (unsigned row = 0; row < mHeight; ++row)
    {
        const float z = maximum.z - (float(row) + 0.5f) / pixelsPerUnit;
        for (unsigned column = 0; column < mWidth; ++column)
        {
            const Vec3 here(minimum.x + (float(column) + 0.5f) / pixelsPerUnit, minimum.y, z);
            const bool ground = std::any_of(
                drawn.begin(), drawn.end(),
                [&](const Region* other) {
                    return other != nullptr &&
                           HasGroundAt(other, other->GetRelativePosition(WorldVec3(region, here)));
                });
            if (ground)
            {
                std::copy(kGround, kGround + 4, pixels + (size_t(row) * mWidth + column) * 4);
            }
        }
    }
    BinaryWriter writer(uint32_t(image.GetDataSize() + 64));
    if (image.WriteTGA(writer))
    {
        mEncoded.assign(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    }
}

mem::vector<uint8_t> RegionMapImage::TakeEncodedImage()
{
    mem::vector<uint8_t> bytes;
    bytes.swap(mEncoded);
    mWidth = 0;
    mHeight = 0;
    return bytes;
}

} // namespace GAME
