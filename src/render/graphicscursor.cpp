#include "render/graphicscursor.h"

namespace GAME
{

GraphicsCursor::GraphicsCursor(BaseResourceManager* manager, const std::string& fileName)
    : GraphicsTexture(manager, fileName, kResourceTypeTexture)
{
}

GraphicsCursor::~GraphicsCursor() = default;

} // namespace GAME
