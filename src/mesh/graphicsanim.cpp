#include "mesh/graphicsanim.h"

namespace GAME
{

GraphicsAnim::GraphicsAnim(BaseResourceManager* manager, const std::string& fileName)
    : FileSizeResource(manager, fileName, kResourceTypeAnim)
{
}

} // namespace GAME
