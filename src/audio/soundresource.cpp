#include "audio/soundresource.h"

namespace GAME
{

SoundResource::SoundResource(BaseResourceManager* manager, const std::string& fileName)
    : FileBytesResource(manager, fileName, kResourceTypeSound)
{
}

} // namespace GAME
