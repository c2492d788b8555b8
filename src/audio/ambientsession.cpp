#include "audio/ambientsession.h"

namespace GAME
{

GAME_RTTI_DEFINE(AmbientSession, Object)

AmbientSession::AmbientSession() = default;

AmbientSession::~AmbientSession() = default;

} // namespace GAME
