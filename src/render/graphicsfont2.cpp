#include "render/graphicsfont2.h"

namespace GAME
{

GraphicsFont2::GraphicsFont2(BaseResourceManager* manager, const std::string& fileName)
    : FileSizeResource(manager, fileName, kResourceTypeFont)
{
}

} // namespace GAME
