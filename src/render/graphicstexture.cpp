#include "render/graphicstexture.h"

namespace GAME
{

GraphicsTexture::GraphicsTexture(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeTexture)
{
}

GraphicsTexture::GraphicsTexture(BaseResourceManager* manager, const std::string& fileName, ResourceType type)
    : Resource(manager, fileName, type)
{
}

GraphicsTexture::~GraphicsTexture()
{
    Destroy();
}

Resource::InitResult GraphicsTexture::Initialize(const std::string&, const void* data, int length)
{
    if (data == nullptr || length <= 0)
    {
        return kInitNotInitialized;
    }
    mDataSize = unsigned(length);
    return kInitOk;
}

void GraphicsTexture::Destroy()
{
    mDataSize = 0;
}

} // namespace GAME
