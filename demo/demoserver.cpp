/*
 * Hosts a LAN game on a loopback address and checks that it answers. StartDemoServer makes sure
 * the control port is free, swaps the adapter list, initialises the engine's server manager and
 * then queries it, running engine updates until the announcement arrives. FinishDemoServer stops
 * hosting again, guarded by the gStarted flag the two share. Separately, a socket bound to an
 * abstract name lets another demo process find out, by connecting to it, that a server is on its
 * way.
 */
#include "demoserver.h"

#include "demowaits.h"

#include "engine/engine.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/networkconnection.h"
#include "net/serverannouncepacket.h"
#include "net/udpsocket.h"
#include "platform/networkadapters.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>

namespace
{

// Set before the server queries itself, so FinishDemoServer also shuts down a server whose query
// went unanswered. It is cleared there, and a second call does nothing.
bool gStarted = false;

// The marker's name, after the server's address: a leading NUL puts it in the abstract
// namespace, where no file is made.
socklen_t DemoServerMarkerName(sockaddr_un& name)
{
    name = sockaddr_un();
    name.sun_family = AF_UNIX;
    const int length = std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "engine demo server %s",
                                     kDemoServerAddress);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(length));
}

GAME::ServerConnectionManager* Server(GAME::Engine& engine)
{
    return dynamic_cast<GAME::ServerConnectionManager*>(engine.GetServerConnectionManager());
}

// Sends a LAN query to the server's control port and runs the server until it answers; false
// when no answer came.
bool QueryServer(GAME::Engine& engine, GAME::ServerConnectionManager& server)
{
    GAME::UdpSocket socket(GAME::kAddressIPv4, 1400);
    // Port 0 lets the system pick a free port for the asking side. GetListeningPort is already in
    // network order, so it goes in without htons.
    if (!socket.Bind(GAME::IPVNetworkAddress(GAME::kAddressIPv4, "127.0.0.1", 0)) ||
        !socket.Connect(
            GAME::IPVNetworkAddress(GAME::kAddressIPv4, kDemoServerAddress, server.GetListeningPort())))
    {
        std::fprintf(stderr, "demo: server: no socket to query it from\n");
        return false;
    }
    GAME::ClientServerQueryPacket query;
    query.clientAddress = GAME::IPVNetworkAddress::FromNetworkAddress(socket.GetLocalAddress());
    query.timestamp = 4711;
    const uint32_t size = query.PrepareOutBuffer();
    socket.Send(query.GetOutBuffer(), int32_t(size), 0, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDemoHangSeconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Server and query share this thread: without the update inside the loop nothing would
        // read the query. Receive is polled, and a null or a packet of another type fails the cast
        // and is freed before the next turn.
        engine.Update(nullptr, nullptr, true, nullptr);
        std::unique_ptr<GAME::NetPacket> answer(socket.Receive());
        if (auto* announce = dynamic_cast<GAME::ServerAnnouncePacket*>(answer.get()))
        {
            std::printf("demo: server: announced \"%s\" at %s, version %s, timestamp %d echoed\n",
                        announce->gameInfo.GetGameNameAsStr().c_str(),
                        announce->serverAddress.ToString().c_str(), announce->version.c_str(),
                        announce->timestamp);
            return true;
        }
    }
    std::fprintf(stderr, "demo: server: no answer to the LAN query\n");
    return false;
}

} // namespace

DemoServerMarker::DemoServerMarker(bool server)
{
    if (!server)
    {
        return;
    }
    mSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un name;
    const socklen_t length = DemoServerMarkerName(name);
    // When the bind fails the socket is closed and reset to -1, so the destructor has nothing to
    // close and the other demo's marker stays untouched.
    if (mSocket >= 0 && bind(mSocket, reinterpret_cast<const sockaddr*>(&name), length) != 0)
    {
        close(mSocket);
        mSocket = -1;
    }
}

DemoServerMarker::~DemoServerMarker()
{
    if (mSocket >= 0)
    {
        close(mSocket);
    }
}

bool IsDemoServerComing()
{
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Without a socket the question cannot be asked, and the answer is that no server is coming.
    if (probe < 0)
    {
        return false;
    }
    sockaddr_un name;
    const socklen_t length = DemoServerMarkerName(name);
    // A datagram socket connects to a bound name without sending anything.
    const bool held = connect(probe, reinterpret_cast<const sockaddr*>(&name), length) == 0;
    close(probe);
    return held;
}

bool ClaimDemoPort(GAME::UdpSocket& socket, const char* address, uint16_t port)
{
    // The address takes its port in network order: on a little-endian machine 8000 (0x1F40) is
    // passed as 0x401F.
    return socket.Bind(GAME::IPVNetworkAddress(GAME::kAddressIPv4, address, htons(port)));
}

bool StartDemoServer(GAME::Engine& engine)
{
    GAME::ServerConnectionManager* server = Server(engine);
    if (server == nullptr)
    {
        std::fprintf(stderr, "demo: server: the engine has no server connection manager\n");
        return false;
    }
    // The manager binds its port with address reuse, so a second server on it would start without
    // an error and take the first one's queries: one that is there already is found first.
    {
        // The braces close the probe before Initialize binds the same port. Left open, it would
        // keep the manager out as well.
        GAME::UdpSocket probe(GAME::kAddressIPv4, 1400);
        if (!ClaimDemoPort(probe, kDemoServerAddress, GAME::ServerConnectionManager::kControlPort))
        {
            std::fprintf(stderr, "demo: server: %s port %u is served already (another --server demo?)\n",
                         kDemoServerAddress, unsigned(GAME::ServerConnectionManager::kControlPort));
            return false;
        }
    }
    // Must be in place before FindLocalIP, which is to find the loopback address and not a real
    // adapter's.
    GAME::SetSystemAdapterSource(
        [](std::vector<GAME::SystemAdapter>& adapters)
        {
            GAME::SystemAdapter adapter{"demo0", {{AF_INET, {}}}};
            inet_pton(AF_INET, kDemoServerAddress, adapter.unicast[0].bytes);
            adapters = {adapter};
            return true;
        });
    server->FindLocalIP();
    engine.GetGameInfo()->SetGameNameFromStr("Demo dedicated server");
    engine.GetGameInfo()->SetMaxPlayers(4);
    engine.SetAsNetworkServer(true);
    server->Initialize(GAME::kNetworkModeLAN);
    server->GlobalEnableNetwork();
    gStarted = true;
    std::printf("demo: server: dedicated LAN server on %s, control port %u\n",
                server->GetLocalIP().ToString().c_str(), unsigned(ntohs(server->GetListeningPort())));
    return QueryServer(engine, *server);
}

void FinishDemoServer(GAME::Engine& engine)
{
    GAME::ServerConnectionManager* server = Server(engine);
    if (!gStarted || server == nullptr)
    {
        return;
    }
    std::printf("demo: server: host table\n");
    // A record can be without a connection, so address and ping are read only where there is one.
    // The table is printed before Shutdown.
    for (const auto& record : server->GetHostTable().GetRecords())
    {
        std::printf("demo: server:   host %d, %s, link state %u, ping %d\n", int(record->hostId),
                    record->connection != nullptr ? record->connection->GetRemoteAddress().ToString().c_str()
                                                  : "(no connection)",
                    unsigned(record->linkState),
                    record->connection != nullptr ? record->connection->GetPing() : 0);
    }
    server->DumpHostTable();
    server->Shutdown();
    engine.SetAsNetworkStub();
    GAME::SetSystemAdapterSource(nullptr);
    gStarted = false;
}
