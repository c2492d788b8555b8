#include "render/graphicsshader2.h"

namespace GAME
{

GraphicsShader2::GraphicsShader2(BaseResourceManager* manager, const std::string& fileName)
    : FileSizeResource(manager, fileName, kResourceTypeShader)
{
}

} // namespace GAME
