#pragma once
// The platform stand-in running as one user, with the one peer its configuration names sitting on
// a UDP socket of the target's own on the loopback: what the target puts on the bus comes from
// that peer, and what the platform sends the peer comes back to the target. Started once a run.
#include "platform/datagramsocket.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamnetworking.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace GAME::fuzz
{

struct PlatformPeer
{
    PlatformPeer(uint64_t local, uint64_t remote) : local(local), remote(remote)
    {
        peer = OpenDatagramSocket(false);
        uint32_t address = 0;
        uint16_t port = 0;
        if (peer == kInvalidSocket || !BindSocket(peer, LoopbackAddress(), 0) ||
            !GetSocketName(peer, address, port) || !SetSocketNonBlocking(peer, true))
        {
            std::abort();
        }
        SteamConfiguration configuration;
        configuration.appId = 480;
        configuration.steamId = local;
        configuration.busPort = FreePort();
        configuration.peers = {{remote, ntohs(port)}};
        busPort = configuration.busPort;
        SteamConfigure(&configuration);
        if (!SteamAPI_Init())
        {
            std::abort();
        }
    }
    static uint16_t FreePort()
    {
        SocketHandle handle = OpenDatagramSocket(false);
        uint32_t address = 0;
        uint16_t port = 0;
        BindSocket(handle, LoopbackAddress(), 0);
        GetSocketName(handle, address, port);
        CloseSocket(handle);
        return ntohs(port);
    }

    // Puts the bus datagram on the bus as the peer's; false when the system refused it.
    bool Send(const std::vector<uint8_t>& wire) const
    {
        return SendSocketTo(peer, wire.data(), int(wire.size()), LoopbackAddress(), htons(busPort)) ==
               int(wire.size());
    }
    // A message from the peer to the local user on the channel, once the bus holds it.
    bool SendMessage(const std::vector<uint8_t>& message, int32_t channel) const
    {
        SteamNetworking::BusDatagram datagram;
        datagram.sendType = k_EP2PSendUnreliable;
        datagram.sender = remote;
        datagram.receiver = local;
        datagram.channel = channel;
        datagram.message = message;
        return Send(SteamNetworking::WriteBusDatagram(datagram)) && SteamNetworking::Get()->WaitForBus(1000);
    }
    // The bus datagrams the platform sent the peer since the last call, read or not.
    std::vector<SteamNetworking::BusDatagram> Received() const
    {
        std::vector<SteamNetworking::BusDatagram> received;
        std::vector<uint8_t> buffer(65536);
        uint32_t address = 0;
        uint16_t port = 0;
        for (;;)
        {
            const int got = ReceiveSocketFrom(peer, buffer.data(), int(buffer.size()), address, port);
            if (got < 0)
            {
                break;
            }
            SteamNetworking::BusDatagram datagram;
            if (size_t(got) <= buffer.size() &&
                SteamNetworking::ReadBusDatagram(buffer.data(), size_t(got), datagram))
            {
                received.push_back(std::move(datagram));
            }
        }
        return received;
    }

    uint64_t local;
    uint64_t remote;
    SocketHandle peer = kInvalidSocket;
    uint16_t busPort = 0;
};

} // namespace GAME::fuzz
