#include "engine/core/threadmonitor.h"

namespace GAME
{

bool ThreadMonitor::Update()
{
    // Reading the threads' times and priorities joins here with the diagnostics work.
    return true;
}

void ThreadMonitor::Display() const {}

} // namespace GAME
