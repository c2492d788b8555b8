#pragma once
// A set of sounds played as one. First version: created by name; its sounds come with the sound manager's
// work.
#include "objects/object.h"

namespace GAME
{

class SoundPak : public Object
{
    GAME_RTTI_DECLARE(SoundPak)

public:
    SoundPak();
    ~SoundPak() override;
};

} // namespace GAME
