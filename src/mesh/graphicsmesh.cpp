#include "mesh/graphicsmesh.h"

namespace GAME
{

GraphicsMesh::GraphicsMesh(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeMesh)
{
}

GraphicsMesh::~GraphicsMesh()
{
    Destroy();
}

Resource::InitResult GraphicsMesh::Initialize(const std::string&, const void* data, int length)
{
    if (data == nullptr || length <= 0)
    {
        return kInitNotInitialized;
    }
    mDataSize = unsigned(length);
    return kInitOk;
}

void GraphicsMesh::Destroy()
{
    mDataSize = 0;
}

} // namespace GAME
