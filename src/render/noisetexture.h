#pragma once
// A generated noise texture. First version: created by name; generation comes with the renderer's textures.
#include "objects/object.h"

namespace GAME
{

class NoiseTexture : public Object
{
    GAME_RTTI_DECLARE(NoiseTexture)

public:
    NoiseTexture();
    ~NoiseTexture() override;
};

} // namespace GAME
