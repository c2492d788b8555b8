/*
 * Passes on the desktop mode's refresh rate, leaving 0 in hertz on failure.
 */
#include "platform/displaymode.h"

#include "platform/systemwindow.h"

namespace GAME
{

bool GetCurrentDisplayRefreshRate(int& hertz)
{
    hertz = SystemWindow::GetDesktopMode().refreshRate;
    return hertz != 0;
}

} // namespace GAME
