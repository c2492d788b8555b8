#pragma once
// A texture resource. First version: it records its file's size; decoding into a device texture comes with
// the renderer's textures.
#include "io/fileresource.h"

namespace GAME
{

class GraphicsTexture : public FileSizeResource
{
public:
    GraphicsTexture(BaseResourceManager* manager, const std::string& fileName);

protected:
    GraphicsTexture(BaseResourceManager* manager, const std::string& fileName, ResourceType type);
};

} // namespace GAME
