#pragma once
// A shader resource. First version: it records its file's size; compiling and parameters come with the
// renderer's shaders.
#include "io/fileresource.h"

namespace GAME
{

class GraphicsShader2 : public FileSizeResource
{
public:
    GraphicsShader2(BaseResourceManager* manager, const std::string& fileName);
};

} // namespace GAME
