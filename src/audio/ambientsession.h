#pragma once
// An ambient sound session. First version: created by name; playback comes with the ambiance work.
#include "objects/object.h"

namespace GAME
{

class AmbientSession : public Object
{
    GAME_RTTI_DECLARE(AmbientSession)

public:
    AmbientSession();
    ~AmbientSession() override;
};

} // namespace GAME
