#pragma once
// Terrain blocks. A separate registry root, so never created by name through the object
// manager. First versions; their contents come with the terrain work.
#include "objects/rtti.h"

namespace GAME
{

class TerrainObject
{
    GAME_RTTI_DECLARE_ROOT(TerrainObject)

public:
    TerrainObject();
    virtual ~TerrainObject();
};

class TerrainBlock : public TerrainObject
{
    GAME_RTTI_DECLARE(TerrainBlock)

public:
    TerrainBlock();
    ~TerrainBlock() override;
};

} // namespace GAME
