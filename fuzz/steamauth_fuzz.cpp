// The player login packets from any bytes: each read without leaving the buffer; what reads is
// described, written back and reads back into the same bytes; what does not read holds nothing
// half-read. Then each is acted on as a game acts on it, with the platform running as a user
// with a game server: a request by the hosting game's login provider, from the user it names
// and from another one; an answer by a joining client with a direct attempt and with a
// platform attempt. The direct attempt binds a port of the game's range (its fuzz run holds
// the ports' lock).
#include "net/connectionmanager.h"
#include "net/enginepacketcreator.h"
#include "net/steamauthpackets.h"
#include "net/steamauthprovider.h"
#include "net/steamnetworkconnection.h"
#include "online/serverinfo.h"
#include "packetengine.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamgameserver.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace GAME;

namespace
{

constexpr uint64_t kLocal = 0x0110000100000457ull;
constexpr uint64_t kServer = 0x0110000100000458ull;
constexpr int32_t kChannel = 5;

class FuzzCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override { return CreateEnginePacket(type); }
};

// The platform as the local user, with a game server to check tickets; started once.
bool StartPlatform()
{
    static const bool started = []
    {
        SteamConfiguration configuration;
        configuration.appId = 480;
        configuration.steamId = kLocal;
        SteamConfigure(&configuration);
        return SteamAPI_Init() &&
               SteamGameServer_Init(0, 8766, 42801, 27016, eServerModeAuthentication, "1.0.0.0");
    }();
    return started;
}

// A hosting game's manager: its login provider, and one joining host for the request's user.
class FuzzServer : public ConnectionManager
{
public:
    explicit FuzzServer(uint64_t player)
    {
        mSteamAuthProvider = std::make_unique<SteamAuthProvider>(*this);
        auto* link = new SteamNetworkConnection();
        link->Bind(SteamNetworkAddress(kLocal, kChannel));
        link->Connect(SteamNetworkAddress(player, kChannel));
        mHostTable.Insert(nullptr, false, 0);
        mHostTable.Insert(link, true, 77);
    }
    void CompleteSteamAuth(CSteamID) override {}
    void DisconnectHost(int hostId, const char*) override { mHostTable.Remove(hostId); }
    bool SendPacketToHost(NetPacket&, int) override { return true; }
};

// A joining client in internet mode, as a game program has it before the first update.
class FuzzClient : public ClientConnectionManager
{
public:
    FuzzClient() { mNetworkMode = kNetworkModeInternet; }
};

uint32_t State(const SteamAuthProvider& provider, uint64_t user)
{
    uint32_t state = 99;
    provider.GetState(CSteamID(user), state);
    return state;
}

void Provide(SteamAuthRequestPacket& request)
{
    const uint64_t stated = request.steamId;
    {
        // From another user than the one it names: nothing begins.
        FuzzServer server(stated);
        SteamAuthProvider& provider = *server.GetSteamAuthProvider();
        provider.ExpectUser(CSteamID(stated));
        request.GetHeader().senderSteamId = stated ^ 0x10;
        if (provider.HandleAuthRequest(request) || State(provider, stated) != SteamAuthProvider::kExpected)
        {
            abort();
        }
    }
    FuzzServer server(stated);
    SteamAuthProvider& provider = *server.GetSteamAuthProvider();
    provider.ExpectUser(CSteamID(stated));
    request.GetHeader().senderSteamId = stated;
    const bool begun = provider.HandleAuthRequest(request);
    const uint32_t state = State(provider, stated);
    if (CSteamID(stated).IsValid() && begun != (state == SteamAuthProvider::kValidating))
    {
        abort();
    }
    provider.EndAll();
}

void Answer(SteamAuthResponsePacket& response)
{
    for (const bool platform : {false, true})
    {
        FuzzClient client;
        ServerInfo server(IPVNetworkAddress(kAddressIPv4, "127.0.0.1", htons(42805)));
        server.steamId = platform ? kServer : 0;
        const bool started =
            platform ? client.ConnectToInternetHost(&server, L"") : client.ConnectToLANServer(server, L"");
        if (!started)
        {
            continue;
        }
        response.GetHeader().senderHostId = 0;
        client.HandlePacket(&response);
        // An accepted login changes nothing.
        if (response.result && client.GetConnectAttempt() == nullptr)
        {
            abort();
        }
        client.Update(0);
    }
}

template <class T> void RoundTrip(T& packet)
{
    packet.GetPacketDescription(true);
    const uint32_t written = packet.PrepareOutBuffer();
    if (written == 0)
    {
        return;
    }
    T again;
    if (!again.CopyInbound(packet.GetOutBuffer(), int32_t(written)) || again.PrepareOutBuffer() != written ||
        memcmp(again.GetOutBuffer(), packet.GetOutBuffer(), written) != 0)
    {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x10000)
    {
        return 0;
    }
    static FuzzCreator creator;
    PacketEngine(creator);
    const bool platform = StartPlatform();
    {
        SteamAuthRequestPacket request;
        if (request.CopyInbound(data, int32_t(size)))
        {
            if (request.ticket.size() > size)
            {
                abort();
            }
            RoundTrip(request);
            if (platform)
            {
                Provide(request);
            }
        }
        else if (!request.ticket.empty())
        {
            abort();
        }
    }
    {
        SteamAuthResponsePacket response;
        if (response.CopyInbound(data, int32_t(size)))
        {
            if (response.reason.size() > size)
            {
                abort();
            }
            RoundTrip(response);
            if (platform)
            {
                Answer(response);
            }
        }
        else if (!response.reason.empty())
        {
            abort();
        }
    }
    return 0;
}
