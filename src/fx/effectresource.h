#pragma once
// A particle-effect file. First version: the file's bytes are kept as they are; parsing them into emitters
// comes with the particle system.
#include "io/fileresource.h"

namespace GAME
{

class EffectResource : public FileBytesResource
{
public:
    EffectResource(BaseResourceManager* manager, const std::string& fileName);
};

} // namespace GAME
