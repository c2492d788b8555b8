#pragma once
// A kind of decal read from its record. First version: created by name; its record keys come with the decals.
#include "objects/object.h"

namespace GAME
{

class DecalType : public Object
{
    GAME_RTTI_DECLARE(DecalType)

public:
    DecalType();
    ~DecalType() override;
};

} // namespace GAME
