#pragma once
#include "engine/core/singleton.h"

namespace GAME
{

// Draws the animated noise textures that water types use; reached through
// Singleton<GraphicsNoiseGen>.
class GraphicsNoiseGen
{
public:
    GraphicsNoiseGen() = default;
    virtual ~GraphicsNoiseGen() = default;
    GraphicsNoiseGen(const GraphicsNoiseGen&) = delete;
    GraphicsNoiseGen& operator=(const GraphicsNoiseGen&) = delete;
};

} // namespace GAME
