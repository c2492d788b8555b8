#include "render/imageresource.h"

namespace GAME
{

ImageResource::ImageResource(BaseResourceManager* manager, const std::string& fileName)
    : FileBytesResource(manager, fileName, kResourceTypeImage)
{
}

} // namespace GAME
