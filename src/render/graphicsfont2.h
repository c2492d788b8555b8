#pragma once
// A font resource. First version: it records its file's size; glyphs come with the canvas's fonts.
#include "io/fileresource.h"

namespace GAME
{

class GraphicsFont2 : public FileSizeResource
{
public:
    GraphicsFont2(BaseResourceManager* manager, const std::string& fileName);
};

} // namespace GAME
