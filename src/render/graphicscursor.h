#pragma once
// A mouse cursor: a texture kind. First version: what the texture's first version keeps;
// its hot spot and frames come with the canvas's cursors.
#include "render/graphicstexture.h"

namespace GAME
{

class GraphicsCursor : public GraphicsTexture
{
public:
    GraphicsCursor(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsCursor() override;
};

} // namespace GAME
