// Seeds for the server-record reader: records as a listed game server writes them, without
// rules, with rules and players, and with empty texts.
#include "platform/steam/serverregistry.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

// Fills server records field by field, encodes each with ServerRegistry::Encode and writes the
// bytes in binary to the folder that SeedFolder takes from the arguments; without a folder it
// returns 2. One record serves for two seeds, so the order of edits and writes decides what each
// file holds.
int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    auto write = [&dir](const std::string& name, const ServerRecord& record)
    {
        const std::string bytes = ServerRegistry::Encode(record);
        std::ofstream(dir / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    };

    ServerRecord empty;
    write("empty", empty);

    ServerRecord listed;
    listed.serverId = 0x0140000000000001ull;
    listed.appId = 480;
    listed.ip = 0x7F000001;
    listed.players = 1;
    // Refers into listed, so a field set through r is in the record the next write encodes.
    SteamGameServerRegistration& r = listed.registration;
    r.gamePort = 27100;
    r.queryPort = 27016;
    r.maxPlayers = 4;
    r.modDir = "korvanth";
    r.gameDescription = "Korvanth";
    r.serverName = "Crypt run";
    r.mapName = "levels/crypt.map";
    r.gameTags = "cp=1,sl=0,df=0,cm=0,pv=0,hc=0,ap=0,in=0,pw=0";
    r.gameData = r.gameTags;
    write("norules", listed);
    // The norules file is already written, so the flag and the rules reach only the second one.
    r.passwordProtected = true;
    r.keyValues = {{"mn", ""},  {"md", "0"},       {"df", "1"},   {"si", "76561197960266839"},
                   {"ex", "0"}, {"pn0", "Aldric"}, {"pl0", "30"}, {"pq0", "3,4"}};
    write("rules", listed);
    return 0;
}
