#pragma once
// An animation resource. First version: it records its file's size; parsing comes with the animations.
#include "io/fileresource.h"

namespace GAME
{

class GraphicsAnim : public FileSizeResource
{
public:
    GraphicsAnim(BaseResourceManager* manager, const std::string& fileName);
};

} // namespace GAME
