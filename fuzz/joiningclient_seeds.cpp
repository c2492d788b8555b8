// Seeds for a joining client: a mode byte, then a datagram of packets written by the engine's own
// writers, compressed as the sockets compress them (bit 4 of the mode byte) or as they stand: the
// server's acknowledgement with a key of the built-in group and the link's first heartbeat (a
// whole join), rejections, an announcement, and acknowledgements the client must pass over.
#include "controlseeds.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/linkpackets.h"
#include "net/serverannouncepacket.h"
#include "seedfile.h"

#include <arpa/inet.h>

#include <filesystem>
#include <vector>

using namespace GAME;

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }

    // The target puts the attempt's tag in, and the server's address, when the mode byte asks.
    ServerConnectAckPacket ack;
    ack.clientHostId = 2;
    ack.serverAddress = IPVNetworkAddress(kAddressIPv4, "127.0.0.1", htons(42860));
    if (const auto keys = DiffieHellman::CreateBuiltIn())
    {
        keys->AppendPublicKey(ack.key);
    }
    ServerConnectAckPacket elsewhere = ack;
    elsewhere.serverAddress = IPVNetworkAddress(kAddressIPv4, "10.1.2.3", htons(42860));
    ServerConnectAckPacket noHost = ack;
    noHost.clientHostId = 0;
    ServerConnectAckPacket otherHost = ack;
    otherHost.clientHostId = 3;
    ServerConnectRejectPacket full;
    full.reason = "GameFull";
    ServerConnectRejectPacket password;
    password.reason = "Password";
    ServerAnnouncePacket announce;
    announce.serverAddress = IPVNetworkAddress(kAddressIPv4, "127.0.0.1", htons(42805));
    announce.version = "v1";
    announce.expansionId = "2";
    announce.gameInfo.SetGameNameFromStr("Caves");
    HeartbeatPacket first;
    first.GetHeader().sequence = 1;
    HeartbeatPacket second;
    second.GetHeader().sequence = 2;
    PingPacket stray;

    using fuzz::Image;
    const std::vector<fuzz::DatagramSeed> seeds = {
        {"join", 0x03, {Image(ack), Image(first)}},
        {"join_slow_frames", 0x07, {Image(ack), Image(first), Image(second)}},
        {"join_unheard", 0x2B, {Image(ack)}},
        {"join_built_in_key", 0x6F, {Image(ack), Image(first)}},
        {"redirected", 0x0B, {Image(ack), Image(otherHost), Image(first)}},
        {"rejected", 0x01, {Image(full)}},
        {"rejected_before_a_tag", 0x00, {Image(password)}},
        {"announced_then_acknowledged", 0x03, {Image(announce), Image(ack), Image(first)}},
        {"passed_over", 0x01, {Image(elsewhere), Image(noHost), Image(stray)}},
        {"no_tag", 0x22, {Image(ack), Image(full), Image(first)}},
    };
    fuzz::SaveDatagramSeeds(dir, seeds);
    return 0;
}
