#pragma once
// A kind of terrain surface read from its record. First version: created by name; its keys come with the
// terrain.
#include "objects/object.h"

namespace GAME
{

class TerrainType : public Object
{
    GAME_RTTI_DECLARE(TerrainType)

public:
    TerrainType();
    ~TerrainType() override;
};

} // namespace GAME
