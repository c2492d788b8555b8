#include "render/graphicstexture.h"

namespace GAME
{

GraphicsTexture::GraphicsTexture(BaseResourceManager* manager, const std::string& fileName)
    : FileSizeResource(manager, fileName, kResourceTypeTexture)
{
}

GraphicsTexture::GraphicsTexture(BaseResourceManager* manager, const std::string& fileName, ResourceType type)
    : FileSizeResource(manager, fileName, type)
{
}

} // namespace GAME
