// Datagrams on the platform stand-in's peer-to-peer bus: any bytes through its reader, and what
// it accepts must write back to exactly the bytes it read. An accepted datagram then arrives on
// the bus from the one peer the configuration names, addressed to this user on the control
// channel (an even channel) or on a link's channel (an odd one), and platform sockets bound there
// read what it carries: every packet they hand out carries the peer's id, and each drain keeps
// its bound.
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/socket.h"
#include "net/steamsocket.h"
#include "netmanagers.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamnetworking.h"
#include "platformpeer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace GAME;

namespace
{

constexpr uint64_t kLocal = 0x0110000100000457ull;
constexpr uint64_t kPeer = 0x0110000100000458ull;
constexpr int32_t kLinkChannel = 5;

// The platform running as kLocal with kPeer on a socket of ours, and a socket on the control
// channel and one on a link to kPeer.
struct Bus
{
    Bus()
    {
        control = std::make_unique<SteamSocket>();
        control->Bind(SteamNetworkAddress(kLocal, 0));
        link = std::make_unique<SteamSocket>();
        link->Bind(SteamNetworkAddress(kLocal, kLinkChannel));
        link->Connect(SteamNetworkAddress(kPeer, kLinkChannel));
    }

    fuzz::PlatformPeer platform{kLocal, kPeer};
    std::unique_ptr<SteamSocket> control;
    std::unique_ptr<SteamSocket> link;
};

// Every packet the socket hands out, drain after drain: each from the peer, no drain past its bound.
void Drain(SteamSocket& socket)
{
    for (;;)
    {
        uint32_t drained = 0;
        while (NetPacket* packet = socket.Receive())
        {
            const std::unique_ptr<NetPacket> owned(packet);
            if (packet->GetHeader().senderSteamId != kPeer || ++drained > Socket::kMaxDrainPackets)
            {
                std::abort();
            }
        }
        if (drained == 0)
        {
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SteamNetworking::BusDatagram datagram;
    if (!SteamNetworking::ReadBusDatagram(data, size, datagram))
    {
        return 0;
    }
    if (SteamNetworking::WriteBusDatagram(datagram) != std::vector<uint8_t>(data, data + size))
    {
        std::abort();
    }
    static EnginePacketCreator creator;
    fuzz::CountingEngine& engine = fuzz::NetEngine(creator);
    engine.ClearLines();
    static Bus bus;
    datagram.sender = kPeer;
    datagram.receiver = kLocal;
    datagram.channel = datagram.channel % 2 == 0 ? 0 : kLinkChannel;
    const std::vector<uint8_t> wire = SteamNetworking::WriteBusDatagram(datagram);
    if (!bus.platform.Send(wire))
    {
        return 0;
    }
    SteamNetworking::Get()->WaitForBus(1000);
    // The first run reads the bus and asks the sockets about a new session; the second delivers
    // what an accepted session let through.
    SteamAPI_RunCallbacks();
    SteamAPI_RunCallbacks();
    Drain(*bus.control);
    Drain(*bus.link);
    // What the bus sent the peer (ticket verdicts, closes) is read and dropped.
    bus.platform.Received();
    engine.CheckLineLimits();
    return 0;
}
