#include "render/graphicsfont2.h"

namespace GAME
{

GraphicsFont2::GraphicsFont2(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeFont)
{
}

GraphicsFont2::~GraphicsFont2()
{
    Destroy();
}

Resource::InitResult GraphicsFont2::Initialize(const std::string&, const void* data, int length)
{
    if (data == nullptr || length <= 0)
    {
        return kInitNotInitialized;
    }
    mDataSize = unsigned(length);
    return kInitOk;
}

void GraphicsFont2::Destroy()
{
    mDataSize = 0;
}

} // namespace GAME
