#pragma once
// Music sessions played by the jukebox. First versions: created by name; playback comes with
// the jukebox's work.
#include "objects/object.h"

namespace GAME
{

class MusicSession : public Object
{
    GAME_RTTI_DECLARE(MusicSession)

public:
    MusicSession();
    ~MusicSession() override;
};

class BossMusicSession : public Object
{
    GAME_RTTI_DECLARE(BossMusicSession)

public:
    BossMusicSession();
    ~BossMusicSession() override;
};

class EventMusicSession : public Object
{
    GAME_RTTI_DECLARE(EventMusicSession)

public:
    EventMusicSession();
    ~EventMusicSession() override;
};

} // namespace GAME
