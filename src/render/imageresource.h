#pragma once
// An image file of the engine's "TEX" container kind as the interface asks for it. The container is
// checked when it loads; its pixels stay with the texture that draws it, so the resource holds
// none of its own until it is given them.
#include "io/resource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class ImageResource : public Resource
{
public:
    ImageResource(BaseResourceManager* manager, const std::string& fileName);
    ~ImageResource() override;

    // kInitOk for at least 8 bytes starting "TEX"; anything else is refused with one log line.
    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void Destroy() override;

    // Bytes of pixel data: channels x width x height.
    unsigned GetDataSize() const;
    unsigned GetChannels() const { return mChannels; }
    unsigned GetWidth() const { return mWidth; }
    unsigned GetHeight() const { return mHeight; }

    unsigned GetSystemMemoryUsage() const override;

private:
    unsigned mChannels = 0;
    unsigned mWidth = 0;
    unsigned mHeight = 0;
    std::vector<uint8_t> mPixels;
};

} // namespace GAME
