#include "platform/displaymode.h"

namespace GAME
{

bool GetCurrentDisplayRefreshRate(int& hertz)
{
    hertz = 0;
    return false;
}

} // namespace GAME
