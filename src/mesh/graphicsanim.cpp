#include "mesh/graphicsanim.h"

namespace GAME
{

GraphicsAnim::GraphicsAnim(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeAnim)
{
}

GraphicsAnim::~GraphicsAnim()
{
    Destroy();
}

Resource::InitResult GraphicsAnim::Initialize(const std::string&, const void* data, int length)
{
    if (data == nullptr || length <= 0)
    {
        return kInitNotInitialized;
    }
    mDataSize = unsigned(length);
    return kInitOk;
}

void GraphicsAnim::Destroy()
{
    mDataSize = 0;
}

} // namespace GAME
