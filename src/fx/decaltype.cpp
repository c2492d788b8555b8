#include "fx/decaltype.h"

namespace GAME
{

GAME_RTTI_DEFINE(DecalType, Object)

DecalType::DecalType() = default;

DecalType::~DecalType() = default;

} // namespace GAME
