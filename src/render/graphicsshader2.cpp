#include "render/graphicsshader2.h"

namespace GAME
{

GraphicsShader2::GraphicsShader2(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeShader)
{
}

GraphicsShader2::~GraphicsShader2()
{
    Destroy();
}

Resource::InitResult GraphicsShader2::Initialize(const std::string&, const void* data, int length)
{
    if (data == nullptr || length <= 0)
    {
        return kInitNotInitialized;
    }
    mDataSize = unsigned(length);
    return kInitOk;
}

void GraphicsShader2::Destroy()
{
    mDataSize = 0;
}

} // namespace GAME
