// Seeds for the platform handshake on a hosting server: a mode byte, then a run of packets written
// by the engine's own writers, compressed as the sockets compress them (bit 4 of the mode byte) or
// as they stand: a player's request with its key offer, its verify numbered first on the link and
// its login ticket (a whole join), a join that never logs in, and requests the server must refuse.
#include "controlseeds.h"
#include "net/connectpackets.h"
#include "net/linkpackets.h"
#include "net/steamauthpackets.h"
#include "seedfile.h"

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
    constexpr uint64_t kPeer = 0x0110000100000458ull;
    ServerConnectRequestPacket request = fuzz::SeedRequest();
    request.steamId = kPeer;
    request.steamChannel = 5;
    request.clientTag = 23;
    request.uniqueIds = {11, 12};
    request.modName = L"main";
    request.mapName = L"caves";
    request.playerLevel = 3;
    ServerConnectRequestPacket someoneElse = request;
    someoneElse.steamId = kPeer + 1;
    ServerConnectRequestPacket controlChannel = request;
    controlChannel.steamChannel = 0;
    ConnectionVerifyPacket verify;
    verify.clientTag = 23;
    verify.steamId = kPeer;
    verify.GetHeader().sequence = 1;
    SteamAuthRequestPacket ticket;
    ticket.ticket = {1, 2, 3, 4, 5};
    ticket.steamId = kPeer;
    ticket.GetHeader().sequence = 2;
    ClientReadyPacket ready;
    ready.GetHeader().sequence = 3;

    using fuzz::Image;
    const std::vector<fuzz::DatagramSeed> seeds = {
        {"join", 0x07, {Image(request), Image(verify), Image(ticket), Image(ready)}},
        {"join_on_both_channels", 0x0F, {Image(request), Image(verify), Image(ticket)}},
        {"join_without_a_login", 0x07, {Image(request), Image(verify), Image(ready)}},
        {"join_under_the_built_in_key", 0x03, {Image(request), Image(verify), Image(ticket)}},
        {"as_written", 0x00, {Image(request), Image(verify), Image(ticket)}},
        {"naming_someone_else", 0x04, {Image(someoneElse), Image(verify)}},
        {"on_the_control_channel", 0x06, {Image(controlChannel), Image(verify)}},
    };
    fuzz::SaveDatagramSeeds(dir, seeds);
    return 0;
}
