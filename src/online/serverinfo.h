#pragma once
// One joinable game as a server browser lists it: the server's game address, its session and
// what the browser learnt of it on the way (ping, version, where it was seen).
#include "net/gameinfo.h"
#include "net/networkaddress.h"

#include <cstdint>
#include <string>

namespace GAME
{

class ServerInfo : public IPVNetworkAddress
{
public:
    // listType values.
    static constexpr uint32_t kListLAN = 1;
    static constexpr uint32_t kListInternet = 2;

    ServerInfo();
    // An entry for the game at `address`, every other field at its initial value.
    explicit ServerInfo(const IPVNetworkAddress& address);
    ServerInfo(const ServerInfo&) = default;
    ServerInfo& operator=(const ServerInfo&) = default;

    uint32_t listType = 0;
    // -1 while not measured.
    int32_t ping = -1;
    // The flag index of the first announced player (LAN).
    uint32_t hostFlagIndex = 0;
    std::string versionText;
    // 0 to 2.
    uint32_t loadedExpansionId = 0;
    // Machine time of the last LAN answer.
    uint32_t lastHeardTime = 0;
    // 0 when the host has none.
    uint64_t steamId = 0;
    GameInfo gameInfo;
    bool isPasswordProtected = false;
    // OR of the NetworkInfrastructureType values the server was seen on: 1 IP, 2 Steam, 3 both.
    uint32_t infrastructureMask = 0;
};

} // namespace GAME
