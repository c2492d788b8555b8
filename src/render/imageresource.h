#pragma once
// An image file shown by the interface. First version: the file's bytes are kept as they are; decoding comes
// with the renderer's images.
#include "io/fileresource.h"

namespace GAME
{

class ImageResource : public FileBytesResource
{
public:
    ImageResource(BaseResourceManager* manager, const std::string& fileName);
};

} // namespace GAME
