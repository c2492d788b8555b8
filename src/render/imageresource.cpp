/*
 * Accepts or refuses a resource by its first bytes, drops any pixel storage it held, and reports
 * sizes from its fields.
 */
#include "render/imageresource.h"

#include "engine/core/log.h"

#include <cstring>

namespace GAME
{

ImageResource::ImageResource(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeImage)
{
}

ImageResource::~ImageResource()
{
    Destroy();
}

Resource::InitResult ImageResource::Initialize(const std::string& name, const void* data, int length)
{
    Destroy();
    // The length test comes before memcmp, so a buffer shorter than the tag is never read past its
    // end.
    if (data == nullptr || length < 8 || std::memcmp(data, "TEX", 3) != 0)
    {
        LogRelease(kLogError, "Image '%s': not a TEX container (%d bytes)", name.c_str(),
                   length < 0 ? 0 : length);
        return kInitNotInitialized;
    }
    return kInitOk;
}

void ImageResource::Destroy()
{
    // clear alone keeps the capacity that GetSystemMemoryUsage counts.
    mPixels.clear();
    mPixels.shrink_to_fit();
    mChannels = 0;
}

unsigned ImageResource::GetDataSize() const
{
    return mChannels * mWidth * mHeight;
}

unsigned ImageResource::GetSystemMemoryUsage() const
{
    return unsigned(sizeof(*this) + GetFileName().size() + mPixels.capacity());
}

} // namespace GAME
