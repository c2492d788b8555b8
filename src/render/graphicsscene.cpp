#include "render/graphicsscene.h"

namespace GAME
{

void GraphicsScene::AddRenderable(GraphicsRenderable* renderable, Region* region)
{
    if (renderable != nullptr)
    {
        mEntries.push_back(Entry{renderable, region});
    }
}

} // namespace GAME
