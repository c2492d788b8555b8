/*
 * Supplies the answers of a renderable that overrides nothing: opaque, shadowless, without a light
 * group.
 */
#include "render/graphicsrenderable.h"

namespace GAME
{

float GraphicsRenderable::GetOpacity(int, const Name&) const
{
    return 1.0f;
}

bool GraphicsRenderable::GetCastsShadows(unsigned) const
{
    return false;
}

unsigned GraphicsRenderable::GetLightGroup() const
{
    return 0;
}

} // namespace GAME
