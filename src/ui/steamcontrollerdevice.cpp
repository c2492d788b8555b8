#include "ui/steamcontrollerdevice.h"

namespace GAME
{

void SteamControllerDevice::Update(int)
{
    // The connected controller's action sets and bindings are read here once the platform's
    // controller interface exists; until then no controller connects.
}

} // namespace GAME
