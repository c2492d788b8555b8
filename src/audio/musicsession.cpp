#include "audio/musicsession.h"

namespace GAME
{

GAME_RTTI_DEFINE(MusicSession, Object)
GAME_RTTI_DEFINE(BossMusicSession, Object)
GAME_RTTI_DEFINE(EventMusicSession, Object)

MusicSession::MusicSession() = default;
MusicSession::~MusicSession() = default;
BossMusicSession::BossMusicSession() = default;
BossMusicSession::~BossMusicSession() = default;
EventMusicSession::EventMusicSession() = default;
EventMusicSession::~EventMusicSession() = default;

} // namespace GAME
