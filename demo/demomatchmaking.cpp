/*
 * Runs a server browser against a local fake service and measures how many frames it takes to list
 * every server. The browser sends a request, its id is read from the raw bytes, and replies
 * carrying that id are fed in step with the browser's progress until a closing reply ends the
 * update.
 */
#include "demomatchmaking.h"

#include "fixtures/fakematchmaking.h"
#include "lib/matchmakingreplies.h"
#include "online/matchmakingservice.h"
#include "online/networkserverbrowser.h"

#include <cstdio>
#include <string>

namespace
{

constexpr int kServers = 120;
constexpr int kMatchmakingFrameMs = 16;
// The service keeps this many replies ahead of the browser, as a real one streams them, so
// that the socket's buffer never drops one.
constexpr int kRepliesAhead = 16;
// Ends the run if replies stop arriving; at 16 ms a frame it allows 32 seconds of simulated time.
constexpr int kMatchmakingMaxFrames = 2000;

// The port grows with the index, so no two servers share an address even if the host number wraps
// after 250.
GAME::MatchmakingPairs Server(int index)
{
    return {
        {"xn", "Demo game " + std::to_string(index)},
        {"xq", std::to_string(index % 4)},
        {"xr", "4"},
        {"gameaddr", "10.0.0." + std::to_string(1 + index % 250) + ":" + std::to_string(27000 + index)},
        {"md", std::to_string(index % 3)},
    };
}

} // namespace

bool RunDemoMatchmaking()
{
    GAME::test::FakeMatchmakingService service;
    std::string error;
    if (!service.Start(error))
    {
        std::fprintf(stderr, "demo: no fake matchmaking service: %s\n", error.c_str());
        return false;
    }
    GAME::SetMatchmakingService(service.Settings(0x0DE30001));
    int frames = 0;
    int listed = 0;
    {
        // Lives in its own block, so it is destroyed before the service settings are cleared
        // below.
        GAME::NetworkServerBrowser browser;
        browser.SetBrowsingMode(GAME::kBrowsingInternet);
        std::vector<uint8_t> request;
        // The id takes bytes 11 to 14, so a request shorter than 15 bytes cannot be read.
        if (browser.InitializeInternetBrowser() && browser.UpdateServerList(GAME::kServerListInternet) &&
            service.Receive(request, 1000) && request.size() >= 15)
        {
            const uint32_t id = GAME::ReadMatchmakingU32(request.data() + 11);
            int sent = 0;
            while (browser.IsServerListUpdating() && frames < kMatchmakingMaxFrames)
            {
                // The first frame sends 16 replies; later ones send only as many as the browser
                // has listed since.
                for (; sent < kServers && sent - browser.GetTotalServerCount() < kRepliesAhead; ++sent)
                {
                    service.Reply(GAME::EncodeServerListReply(id, 1, Server(sent)));
                }
                if (sent == kServers && browser.GetTotalServerCount() == kServers)
                {
                    service.Reply(GAME::EncodeServerListReply(id, 0, {}));
                    // One past the total, so neither this branch nor the loop above sends again.
                    sent = kServers + 1;
                }
                browser.Update(kMatchmakingFrameMs);
                ++frames;
            }
            listed = browser.GetTotalServerCount();
        }
    }
    GAME::SetMatchmakingService({});
    // Simulated time, not measured: 120 servers in 125 frames is 2 seconds, or 60 per second.
    const double seconds = frames * kMatchmakingFrameMs / 1000.0;
    std::printf(
        "demo: the internet browser listed %d of %d servers from the matchmaking service on 127.0.0.1 "
        "in %d frames of %d ms: %.0f servers per second at one reply per frame\n",
        listed, kServers, frames, kMatchmakingFrameMs, seconds > 0 ? listed / seconds : 0.0);
    return listed == kServers;
}
