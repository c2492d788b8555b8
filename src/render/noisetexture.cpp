#include "render/noisetexture.h"

namespace GAME
{

GAME_RTTI_DEFINE(NoiseTexture, Object)

NoiseTexture::NoiseTexture() = default;

NoiseTexture::~NoiseTexture() = default;

} // namespace GAME
