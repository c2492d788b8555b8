// Seeds for the link-control target: shots (see linkcontrolshots.h) of link-control packets
// written by the engine's own packet classes, unsigned; the target signs and numbers them as
// each shot asks. They hold the floods that cost a server more than they cost their sender:
// packed heartbeats and resend requests, replayed and renumbered, from the client's other
// ports and a stranger before the verify and from the client's own link after it; a forged
// packet numbered 1 and forged disconnects before the verify; answers that acknowledge nothing;
// a stranger's own handshake flooded on its link.
#include "linkcontrolshots.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/serveraddressresolver.h"
#include "seedfile.h"

#include <filesystem>
#include <vector>

using namespace GAME;
namespace shot = GAME::fuzz::shot;

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kBeforeBuiltIn = shot::kSigned;
constexpr uint8_t kAfterAgreed = shot::kAfterVerify | shot::kSigned | shot::kAgreedKey;

uint8_t How(shot::Sender sender, shot::Target target, uint8_t flags)
{
    return uint8_t(sender | target << 2 | flags);
}

// The packet's image as the client's host 1 writes it.
Bytes Image(NetPacket& packet, int32_t sequence, bool outOfBand)
{
    packet.SetHostID(1);
    packet.GetHeader().sequence = sequence;
    packet.GetHeader().outOfBand = outOfBand;
    const uint32_t size = packet.PrepareOutBuffer();
    return Bytes(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes Heartbeat(int32_t sequence, bool outOfBand)
{
    HeartbeatPacket heartbeat;
    heartbeat.timestamp = 1000 + sequence;
    return Image(heartbeat, sequence, outOfBand);
}

Bytes Answer(int32_t sequence, int32_t acknowledged)
{
    HeartbeatResponsePacket response;
    response.remoteTimestamp = 0;
    response.localTimestamp = 5000;
    response.ackSequenceNumber = acknowledged;
    return Image(response, sequence, true);
}

Bytes Resend(int32_t sequence, int32_t first, int32_t last)
{
    RequestResendPacket request;
    request.firstSequenceNumber = first;
    request.lastSequenceNumber = last;
    return Image(request, sequence, true);
}

Bytes ControlAck(int32_t sequence, int32_t acknowledged)
{
    LinkControlAckPacket ack;
    ack.ackSequenceNumber = acknowledged;
    return Image(ack, sequence, true);
}

Bytes Disconnect(int32_t sequence, bool outOfBand)
{
    ClientDisconnectPacket disconnect;
    return Image(disconnect, sequence, outOfBand);
}

// A request the hosted game accepts, with a key offer of the built-in group.
Bytes Request(int32_t tag)
{
    ServerConnectRequestPacket request;
    request.clientAddress = IPVNetworkAddress(kAddressIPv4, "127.0.85.1", 0x3412);
    request.clientControlPort = 0x3412;
    request.clientTag = tag;
    request.networkVersion = ServerAddressResolver::kNetworkVersion;
    if (const auto keys = DiffieHellman::CreateBuiltIn())
    {
        keys->AppendKeyParams(request.keyParams);
        keys->AppendPublicKey(request.key);
    }
    request.modName = L"main";
    request.mapName = L"caves";
    request.playerLevel = 3;
    return Image(request, 0, false);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    const Bytes whole = Resend(0, 0, 0x7FFFFFFF);
    const Bytes beats = Join({Heartbeat(0, true), Heartbeat(1, false)});

    // Before the verify, from another port of the client's address, under the built-in key.
    {
        Bytes input;
        shot::Append(input, How(shot::kClientOther, shot::kHostLink, kBeforeBuiltIn), 128, beats);
        fuzz::SaveSeed(dir / "heartbeats_packed_before", input);
    }
    {
        Bytes input;
        shot::Append(input, How(shot::kClientOther, shot::kHostLink, kBeforeBuiltIn | shot::kNumberedOn), 128,
                     beats);
        shot::Append(input, How(shot::kClientOther, shot::kHostLink, kBeforeBuiltIn | shot::kNumberedOn), 128,
                     whole);
        fuzz::SaveSeed(dir / "heartbeats_resends_numbered_before", input);
    }
    {
        // One forged packet numbered 1, then a disconnect each way, from every port but the link's.
        Bytes input;
        shot::Append(input, How(shot::kClientOther, shot::kHostLink, kBeforeBuiltIn), 1, Heartbeat(1, false));
        shot::Append(input, How(shot::kClientControl, shot::kHostLink, kBeforeBuiltIn), 1,
                     Join({Disconnect(0, true), Disconnect(2, false)}));
        shot::Append(input, How(shot::kStranger, shot::kHostLink, 0), 1, Disconnect(0, true));
        fuzz::SaveSeed(dir / "numbered_one_and_disconnects_before", input);
    }
    {
        // The client's own link speaking before its verify.
        Bytes input;
        shot::Append(input, How(shot::kClientLink, shot::kHostLink, kBeforeBuiltIn | shot::kNumberedOn), 64,
                     Join({beats, whole}));
        shot::Append(input, How(shot::kClientLink, shot::kHostLink, 0), 4, Join({beats, whole}));
        fuzz::SaveSeed(dir / "link_before_verify", input);
    }
    {
        // A stranger's own handshake, then its link flooded from its address.
        Bytes input;
        shot::Append(input, How(shot::kStranger, shot::kControlPort, 0), 1, Request(900));
        shot::Append(input, How(shot::kStranger, shot::kOtherHostLink, kBeforeBuiltIn | shot::kNumberedOn),
                     128, Join({beats, whole}));
        shot::Append(input, How(shot::kStranger, shot::kOtherHostLink, kBeforeBuiltIn), 128, beats);
        fuzz::SaveSeed(dir / "stranger_handshake_flood", input);
    }

    // After the verify, from the client's link under the agreed key: the player turned hostile.
    {
        Bytes input;
        shot::Append(input, How(shot::kClientLink, shot::kHostLink, kAfterAgreed | shot::kNumberedOn), 128,
                     Heartbeat(0, true));
        shot::Append(input, How(shot::kClientLink, shot::kHostLink, kAfterAgreed | shot::kNumberedOn), 128,
                     Heartbeat(2, false));
        shot::Append(input, How(shot::kClientLink, shot::kHostLink, kAfterAgreed), 128, Heartbeat(0, true));
        fuzz::SaveSeed(dir / "heartbeats_after", input);
    }
    {
        // Three datagrams of a hundred requests for everything, in one update, then again.
        Bytes input;
        for (int round = 0; round < 2; ++round)
        {
            for (int datagram = 0; datagram < 3; ++datagram)
            {
                shot::Append(input, How(shot::kClientLink, shot::kHostLink, kAfterAgreed | shot::kNumberedOn),
                             100, Resend(round * 300 + datagram * 100, 0, 0x7FFFFFFF), datagram < 2);
            }
        }
        fuzz::SaveSeed(dir / "resends_after", input);
    }
    {
        // Answers that acknowledge nothing, control acks and narrow requests, mixed.
        Bytes input;
        shot::Append(input, How(shot::kClientLink, shot::kHostLink, kAfterAgreed | shot::kNumberedOn), 64,
                     Join({Answer(0, 0), ControlAck(1, 0), Resend(2, 1, 3), Resend(3, 5, 40)}));
        shot::Append(input, How(shot::kClientLink, shot::kHostLink, kAfterAgreed), 32,
                     Join({Answer(300, 0), Resend(301, 0, 0x7FFFFFFF)}));
        fuzz::SaveSeed(dir / "answers_after", input);
    }
    {
        // After the verify, everyone but the link: the link's key is the agreed one alone now.
        Bytes input;
        for (const shot::Sender sender : {shot::kClientOther, shot::kClientControl, shot::kStranger})
        {
            for (const uint8_t key : {uint8_t(shot::kSigned), uint8_t(shot::kSigned | shot::kAgreedKey)})
            {
                shot::Append(
                    input,
                    How(sender, shot::kHostLink, uint8_t(shot::kAfterVerify | key | shot::kNumberedOn)), 64,
                    Join({beats, whole, Disconnect(0, true)}));
            }
        }
        fuzz::SaveSeed(dir / "strangers_after", input);
    }
    {
        // Both sides of the verify in one input.
        Bytes input;
        shot::Append(input, How(shot::kClientOther, shot::kHostLink, kBeforeBuiltIn | shot::kNumberedOn), 32,
                     Join({beats, whole}));
        shot::Append(input, How(shot::kClientLink, shot::kHostLink, kAfterAgreed | shot::kNumberedOn), 32,
                     Join({Heartbeat(0, true), Resend(0, 0, 0x7FFFFFFF)}));
        shot::Append(input, How(shot::kClientOther, shot::kHostLink, shot::kAfterVerify | kBeforeBuiltIn), 32,
                     Join({beats, whole}));
        fuzz::SaveSeed(dir / "both_sides", input);
    }
    return 0;
}
