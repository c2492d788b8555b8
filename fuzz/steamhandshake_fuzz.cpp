// The platform transport's handshake on a hosting server, from any bytes, through the server's
// public operations and the platform's peer-to-peer bus alone: an internet server started as
// the local platform user takes the datagram's packets up to its first verify as a message from
// one peer on its control channel, frames going by, then the rest (all of them when there is no
// verify) on the link channel its requests name; whatever it answers the peer is read back from
// the bus, as a joining player reads it. The first byte says how:
//   bit 0  the requests, verifies and login tickets name the peer, its link channel and the
//          target's tag, as a player's do (the server takes a request only from the user it
//          names, on a channel of its own);
//   bit 1  the requests offer the target's own key pair, so that the link's packets can be signed
//          with the key the server's acknowledgement agrees;
//   bit 2  the link's packets are signed with that key, as the host the server named (else with
//          the built-in key every engine holds);
//   bit 3  the link's message goes on the control channel too;
//   bit 4  the rest is the message's own bytes, so the decompression itself is fuzzed; clear, the
//          rest is the packets, compressed here, so that mutations reach the packet readers.
// Bits 0 and 1 write the control channel's packets again from what their readers took; the link's
// packets are always written again, as the host the acknowledgement named when bit 2 is set.
// Every frame keeps the server's bounds: the lines of each kind, and the live handshakes within
// their limit. Nothing leaves the machine: the bus and the peer are sockets on the loopback.
#include "fixtures/hostedgame.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/serveraddressresolver.h"
#include "net/socket.h"
#include "net/steamauthpackets.h"
#include "net/udpsocket.h"
#include "netmanagers.h"
#include "platform/networkadapters.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamgameserver.h"
#include "platform/steam/steamnetworking.h"
#include "platformpeer.h"

#include <algorithm>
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
constexpr int32_t kTag = 23;

// The platform as kLocal with a game server to check tickets, and kPeer on a socket of ours;
// the machine's one adapter on the loopback, so the server's UDP control socket binds there.
struct Platform
{
    Platform()
    {
        if (!SteamGameServer_Init(0, 8766, 42801, 27016, eServerModeAuthentication, "1.0.0.0"))
        {
            std::abort();
        }
        SteamGameServer::Get()->LogOnAnonymous();
        SetSystemAdapterSource(
            [](std::vector<SystemAdapter>& adapters)
            {
                SystemAdapter adapter{"fuzz0", {{AF_INET, {127, 1, 0, 1}}}};
                adapters = {adapter};
                return true;
            });
    }

    // The packets the server sent the peer since the last call.
    std::vector<std::unique_ptr<NetPacket>> Answers() const
    {
        std::vector<std::unique_ptr<NetPacket>> answers;
        for (const SteamNetworking::BusDatagram& datagram : peer.Received())
        {
            if (datagram.kind != SteamNetworking::kBusMessage || datagram.message.empty())
            {
                continue;
            }
            for (std::unique_ptr<NetPacket>& packet : fuzz::Split(
                     datagram.message.data(), uint32_t(datagram.message.size()), IPVNetworkAddress(), -1))
            {
                answers.push_back(std::move(packet));
            }
        }
        return answers;
    }

    fuzz::PlatformPeer peer{kLocal, kPeer};
};

// A few frames of the platform and the server, each within the server's bounds.
void Frames(fuzz::CountingEngine& engine, ServerConnectionManager& server, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        SteamAPI_RunCallbacks();
        SteamGameServer_RunCallbacks();
        server.Update(0);
        const auto& resolvers = server.GetAddressResolvers();
        const auto live =
            std::count_if(resolvers.begin(), resolvers.end(),
                          [](const auto& resolver)
                          {
                              const auto* handshake =
                                  dynamic_cast<const ServerAddressResolver*>(resolver.get());
                              return handshake != nullptr && !handshake->IsDone() && !handshake->IsVerified();
                          });
        if (uint32_t(live) > server.GetResolverLimit())
        {
            std::abort();
        }
        engine.CheckLineLimits();
    }
}

// The packets' images, one run, compressed as the platform socket sends them; empty on failure.
std::vector<uint8_t> Pack(const std::vector<std::vector<uint8_t>>& images)
{
    std::vector<uint8_t> run;
    for (const std::vector<uint8_t>& image : images)
    {
        run.insert(run.end(), image.begin(), image.end());
    }
    UdpSocket packer(kAddressIPv4, ServerConnectionManager::kControlSocketMTU);
    uint32_t length = uint32_t(run.size());
    const uint8_t* packed = packer.Compress(run.data(), length);
    return packed != nullptr ? std::vector<uint8_t>(packed, packed + length) : std::vector<uint8_t>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> message;
    if (!fuzz::ModeDatagram(data, size, message))
    {
        return 0;
    }
    static EnginePacketCreator creator;
    fuzz::CountingEngine& engine = fuzz::NetEngine(creator);
    static Platform platform;
    // The game the seeds' requests ask to join.
    static const bool hosted = (test::HostTheTestGame(*engine.GetGameInfo()), true);
    (void)hosted;
    static const std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
    if (keys == nullptr)
    {
        std::abort();
    }
    const uint8_t how = data[0];
    // What the datagram's packets become as a player would send them, on the link as the host
    // the server's acknowledgement named (-1: as they came).
    std::vector<std::unique_ptr<NetPacket>> packets =
        fuzz::Split(message.data(), uint32_t(message.size()), IPVNetworkAddress(), -1);
    // The datagram up to its first verify is what a player sends before it has a link; the rest
    // goes on the link (all of it when there is no verify).
    const auto firstVerify =
        std::find_if(packets.begin(), packets.end(),
                     [](const std::unique_ptr<NetPacket>& packet)
                     { return dynamic_cast<const ConnectionVerifyPacket*>(packet.get()) != nullptr; });
    const size_t linkStart = firstVerify == packets.end() ? 0 : size_t(firstVerify - packets.begin());
    const size_t controlEnd = firstVerify == packets.end() ? packets.size() : linkStart;
    const auto images = [&](size_t first, size_t end, int32_t hostId)
    {
        std::vector<std::vector<uint8_t>> written;
        for (size_t i = first; i < end; ++i)
        {
            NetPacket* packet = packets[i].get();
            if ((how & 1) != 0)
            {
                if (auto* request = dynamic_cast<ServerConnectRequestPacket*>(packet))
                {
                    request->steamId = kPeer;
                    request->steamChannel = kLinkChannel;
                    request->clientTag = kTag;
                }
                else if (auto* verify = dynamic_cast<ConnectionVerifyPacket*>(packet))
                {
                    verify->steamId = kPeer;
                    verify->clientTag = kTag;
                }
                else if (auto* ticket = dynamic_cast<SteamAuthRequestPacket*>(packet))
                {
                    ticket->steamId = kPeer;
                }
            }
            auto* request = dynamic_cast<ServerConnectRequestPacket*>(packet);
            if (request != nullptr && (how & 2) != 0)
            {
                request->keyParams.clear();
                request->key.clear();
                keys->AppendKeyParams(request->keyParams);
                keys->AppendPublicKey(request->key);
            }
            if (hostId >= 0)
            {
                packet->SetHostID(hostId);
            }
            const uint32_t length = packet->PrepareOutBuffer();
            written.emplace_back(packet->GetOutBuffer(), packet->GetOutBuffer() + length);
        }
        return written;
    };
    engine.ClearLines();
    {
        ServerConnectionManager server;
        server.Initialize(kNetworkModeInternet);
        platform.peer.SendMessage((how & 3) != 0 ? Pack(images(0, controlEnd, -1)) : message, 0);
        Frames(engine, server, 2 + packets.size() / Socket::kMaxDrainPackets);

        // The link's packets, signed as the player signs them once it holds the agreed key.
        fuzz::FeedConnection signer(IPVNetworkAddress(), -1);
        int32_t hostId = -1;
        for (const std::unique_ptr<NetPacket>& answer : platform.Answers())
        {
            const auto* ack = dynamic_cast<const ServerConnectAckPacket*>(answer.get());
            mem::vector<uint8_t> secret;
            if (ack != nullptr && (how & 4) != 0 &&
                DiffieHellman::ComputeSharedSecretFromBlob(*keys, ack->key.data(), ack->key.size(), secret))
            {
                signer.AddKey(secret);
                signer.CleanKeyList();
                hostId = ack->clientHostId;
            }
        }
        std::vector<std::vector<uint8_t>> link = images(linkStart, packets.size(), hostId);
        for (std::vector<uint8_t>& image : link)
        {
            signer.SignPacket(image.data(), uint32_t(image.size()));
        }
        const std::vector<uint8_t> linkMessage = Pack(link);
        platform.peer.SendMessage(linkMessage, kLinkChannel);
        if ((how & 8) != 0)
        {
            platform.peer.SendMessage(linkMessage, 0);
        }
        Frames(engine, server, 2 + packets.size() / Socket::kMaxDrainPackets);
        platform.Answers();
        server.Shutdown();
    }
    // Each input meets the platform as the first did: no session with the peer open.
    SteamNetworking::Get()->CloseP2PSessionWithUser(CSteamID(kPeer));
    platform.Answers();
    return 0;
}
