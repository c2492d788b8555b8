#pragma once
// A mesh resource. First version: it records its file's size; parsing comes with the meshes.
#include "io/fileresource.h"

namespace GAME
{

class GraphicsMesh : public FileSizeResource
{
public:
    GraphicsMesh(BaseResourceManager* manager, const std::string& fileName);
};

} // namespace GAME
