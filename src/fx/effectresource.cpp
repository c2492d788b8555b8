#include "fx/effectresource.h"

namespace GAME
{

EffectResource::EffectResource(BaseResourceManager* manager, const std::string& fileName)
    : FileBytesResource(manager, fileName, kResourceTypeEffect)
{
}

} // namespace GAME
