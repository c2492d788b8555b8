#include "democlient.h"

#include "demoserver.h"
#include "demowaits.h"

#include "engine/engine.h"
#include "net/connectionmanager.h"
#include "net/linkpackets.h"
#include "net/networkconnection.h"
#include "net/udpsocket.h"
#include "platform/networkadapters.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace
{

constexpr int kMTUTests = 3;
// How long the search goes on when no server demo is starting on this machine.
constexpr double kSearchSeconds = 3.0;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs engine frames until `done` holds; false after `seconds` of wall time.
bool RunFramesUntil(GAME::Engine& engine, int seconds, const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done())
    {
        if (Clock::now() > deadline)
        {
            return false;
        }
        engine.Update(nullptr, nullptr, true, nullptr);
    }
    return true;
}

} // namespace

bool RunDemoClient(GAME::Engine& engine)
{
    auto* client = dynamic_cast<GAME::ClientConnectionManager*>(engine.GetClientConnectionManager());
    if (client == nullptr)
    {
        std::fprintf(stderr, "demo: client: the engine has no client connection manager\n");
        return false;
    }
    // The manager binds its port with address reuse: a second player there would take the first
    // one's answers, so one that is there already is found first.
    {
        GAME::UdpSocket probe(GAME::kAddressIPv4, 1400);
        if (!ClaimDemoPort(probe, kDemoPlayerAddress, GAME::ClientConnectionManager::kControlPort))
        {
            std::fprintf(stderr, "demo: client: %s port %u is in use already (another --client demo?)\n",
                         kDemoPlayerAddress, unsigned(GAME::ClientConnectionManager::kControlPort));
            return false;
        }
    }
    GAME::SetSystemAdapterSource(
        [](std::vector<GAME::SystemAdapter>& adapters)
        {
            GAME::SystemAdapter adapter{"demo1", {{AF_INET, {}}}};
            inet_pton(AF_INET, kDemoPlayerAddress, adapter.unicast[0].bytes);
            adapters = {adapter};
            return true;
        });
    client->FindLocalIP();
    engine.SetAsNetworkClient();
    client->Initialize(GAME::kNetworkModeLAN);
    const auto start = Clock::now();
    std::printf("demo: client: player on %s, control port %u\n", client->GetLocalIP().ToString().c_str(),
                unsigned(ntohs(client->GetListeningPort())));

    // 1. The search: a LAN query each second, sent to the server's address instead of the broadcast
    // address. Without a server demo on this machine it ends after a few; one that is still
    // starting (it ran its scenes beside ours, on a machine as busy as ours) is waited for.
    GAME::NetworkServerBrowser& browser = client->GetServerBrowser();
    browser.SetBrowsingMode(GAME::kBrowsingLAN);
    client->SetLANQueryAddress(GAME::IPVNetworkAddress(
        GAME::kAddressIPv4, kDemoServerAddress, htons(GAME::ClientConnectionManager::kServerControlPort)));
    bool found = false;
    bool told = false;
    while (!found)
    {
        client->FindLANServer();
        found = RunFramesUntil(engine, 1, [&] { return browser.GetTotalServerCount() > 0; });
        const double searched = MillisecondsSince(start) / 1000.0;
        const bool coming = IsDemoServerComing();
        if (found || searched >= kDemoHangSeconds || (searched >= kSearchSeconds && !coming))
        {
            break;
        }
        if (coming && !told)
        {
            std::printf(
                "demo: client: a --server demo is starting on this machine; searching until it answers\n");
            told = true;
        }
    }
    bool joined = false;
    if (!found)
    {
        std::fprintf(stderr, "demo: client: no game answered on %s (start the demo with --server first)\n",
                     kDemoServerAddress);
    }
    else
    {
        const GAME::ServerInfo& game = *browser.GetServer(0u);
        std::printf("demo: client: found \"%s\" at %s: ping %d ms, version %s, expansion %u, %s (%.1f ms)\n",
                    game.gameInfo.GetGameNameAsStr().c_str(), game.ToString().c_str(), game.ping,
                    game.versionText.c_str(), game.loadedExpansionId,
                    game.isPasswordProtected ? "password" : "no password", MillisecondsSince(start));

        // 2. The connect handshake: request, acknowledgement with the host id and the key, verify.
        const GAME::IPVNetworkAddress server = game;
        const auto joinStart = Clock::now();
        joined = client->ConnectToLANServer(server, L"") &&
                 RunFramesUntil(engine, kDemoHangSeconds,
                                [&] { return client->GetConnectAttempt() == nullptr; }) &&
                 client->IsConnectedToServer();
        if (!joined)
        {
            std::fprintf(stderr, "demo: client: the join failed\n");
        }
        else
        {
            const GAME::NetworkConnection& link = *client->GetServerConnection();
            std::printf("demo: client: joined as host %d over %s, %zu signing key, in %.1f ms (the first "
                        "request waits 4 s)\n",
                        int(client->GetLocalHostID()), link.GetRemoteAddress().ToString().c_str(),
                        link.GetKeyList().size(), MillisecondsSince(joinStart));

            // 3. Ready, then game-sized packets the server logs, and the goodbye.
            GAME::ClientReadyPacket ready;
            client->SendPacketToServer(ready);
            for (int i = 0; i < kMTUTests; ++i)
            {
                GAME::LinkMTUTestPacket probe;
                probe.payload.assign(size_t(256) << i, uint8_t(i));
                client->SendPacketToServer(probe);
            }
            RunFramesUntil(engine, 1, [&] { return link.GetLinkStats().GetTransmitPacketCount() > 0; });
            for (int frame = 0; frame < 10; ++frame)
            {
                engine.Update(nullptr, nullptr, true, nullptr);
            }
            client->DumpHostTable();
            std::printf("demo: client: sent the ready packet and %d MTU tests; leaving\n", kMTUTests);
            client->DisconnectFromServer();
        }
    }
    client->Shutdown();
    engine.SetAsNetworkStub();
    GAME::SetSystemAdapterSource(nullptr);
    std::printf("demo: client: done in %.1f ms\n", MillisecondsSince(start));
    return joined;
}
