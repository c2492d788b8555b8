#include "audio/soundpak.h"

namespace GAME
{

GAME_RTTI_DEFINE(SoundPak, Object)

SoundPak::SoundPak() = default;

SoundPak::~SoundPak() = default;

} // namespace GAME
