/*
 * Polls a loader marker once a millisecond until it passes or a steady-clock deadline runs out.
 */
#include "demowaits.h"

#include "io/resourceloader.h"

#include <chrono>
#include <cstdio>
#include <thread>

bool WaitForDemoLoads(GAME::ResourceLoader& loader, const char* what)
{
    const unsigned marker = loader.CreateMarker();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDemoHangSeconds);
    // The marker is tested before the clock, so one that passes during the last sleep still gives
    // true.
    while (!loader.GetHasMarkerPast(marker))
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            std::fprintf(stderr, "demo: the loader's worker did not take %s within %d s\n", what,
                         kDemoHangSeconds);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
