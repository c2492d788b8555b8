#include "render/imageresource.h"

namespace GAME
{

ImageResource::ImageResource(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeImage)
{
}

ImageResource::~ImageResource() = default;

const std::vector<uint8_t>& ImageResource::GetBytes() const
{
    EnsureAvailable();
    return mBytes;
}

Resource::InitResult ImageResource::Initialize(const std::string&, const void* data, int length)
{
    if (data == nullptr || length <= 0)
    {
        return kInitNotInitialized;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    mBytes.assign(bytes, bytes + length);
    return kInitOk;
}

void ImageResource::Destroy()
{
    mBytes.clear();
    mBytes.shrink_to_fit();
}

} // namespace GAME
