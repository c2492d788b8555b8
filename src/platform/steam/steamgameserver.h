#pragma once
// The platform's game-server interface, standing in in-process: a hosting program registers its
// server (ports, name, map, tags, rules) with the platform, logs it on and checks the tickets
// its players send. The registration stays in this process, where the stand-in's own side reads
// it back; nothing is announced anywhere.
//
// A ticket is checked with the user who issued it: the server asks that user's process over the
// peer-to-peer bus (see steamnetworking.h) whether the ticket is one it issued and still holds,
// and posts the verdict as callback 143. A ticket of this process's own user is checked here.
#include "platform/steam/steamid.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME
{

enum EServerMode : int32_t
{
    eServerModeInvalid = 0,
    eServerModeNoAuthentication = 1,
    eServerModeAuthentication = 2,
    eServerModeAuthenticationAndSecure = 3,
};

// Why a ticket's check could not begin.
enum EBeginAuthSessionResult : int32_t
{
    k_EBeginAuthSessionResultOK = 0,
    k_EBeginAuthSessionResultInvalidTicket = 1,
    k_EBeginAuthSessionResultDuplicateRequest = 2,
    k_EBeginAuthSessionResultInvalidVersion = 3,
    k_EBeginAuthSessionResultGameMismatch = 4,
    k_EBeginAuthSessionResultExpiredTicket = 5,
};

// The verdict on a ticket whose check began.
enum EAuthSessionResponse : int32_t
{
    k_EAuthSessionResponseOK = 0,
    k_EAuthSessionResponseUserNotConnectedToSteam = 1,
    k_EAuthSessionResponseNoLicenseOrExpired = 2,
    k_EAuthSessionResponseVACBanned = 3,
    k_EAuthSessionResponseLoggedInElseWhere = 4,
    k_EAuthSessionResponseVACCheckTimedOut = 5,
    k_EAuthSessionResponseAuthTicketCanceled = 6,
    k_EAuthSessionResponseAuthTicketInvalidAlreadyUsed = 7,
    k_EAuthSessionResponseAuthTicketInvalid = 8,
    k_EAuthSessionResponsePublisherIssuedBan = 9,
};

// Game-server callbacks (delivered by SteamGameServer_RunCallbacks).
struct SteamServersConnected
{
    static constexpr int kCallbackId = 101;
};
struct SteamServerConnectFailure
{
    static constexpr int kCallbackId = 102;
    int32_t result = 0;
    bool stillRetrying = false;
};
struct SteamServersDisconnected
{
    static constexpr int kCallbackId = 103;
    int32_t result = 0;
};
struct GSPolicyResponse
{
    static constexpr int kCallbackId = 115;
    uint8_t secure = 0;
};
struct ValidateAuthTicketResponse
{
    static constexpr int kCallbackId = 143;
    CSteamID steamId;
    int32_t authSessionResponse = k_EAuthSessionResponseOK; // an EAuthSessionResponse
    CSteamID ownerSteamId;
};

// What the platform knows of the registered server.
struct SteamGameServerRegistration
{
    uint32_t ip = 0;
    uint16_t steamPort = 0;
    uint16_t gamePort = 0;
    uint16_t queryPort = 0;
    int32_t serverMode = eServerModeInvalid;
    std::string version;
    std::string product;
    std::string gameDescription;
    std::string modDir;
    std::string serverName;
    std::string mapName;
    std::string gameTags;
    std::string gameData;
    int32_t maxPlayers = 0;
    bool passwordProtected = false;
    bool loggedOn = false;
    bool heartbeats = false;
    // In the order they were set; setting a key again replaces its value in place.
    std::vector<std::pair<std::string, std::string>> keyValues;
};

// Registers the server with the platform. False while the platform is not running (the game
// server needs its application and its bus), for a server already registered, or for an
// invalid mode. `ip` 0 binds any address; ports are in host order.
bool SteamGameServer_Init(uint32_t ip, uint16_t steamPort, uint16_t gamePort, uint16_t queryPort,
                          EServerMode serverMode, const char* version);
// Withdraws the registration; the checks in flight are forgotten.
void SteamGameServer_Shutdown();
// Reads the bus (so verdicts arrive) and delivers the game-server callbacks posted since the last
// run, in the order they were posted.
void SteamGameServer_RunCallbacks();

class SteamGameServer
{
public:
    // Null while no server is registered or the platform is not running.
    static SteamGameServer* Get();

    void SetProduct(const char* product);
    void SetGameDescription(const char* description);
    void SetModDir(const char* modDir);
    void SetServerName(const char* name);
    void SetMaxPlayerCount(int players);
    void SetPasswordProtected(bool passwordProtected);
    void SetMapName(const char* mapName);
    void ClearAllKeyValues();
    void SetKeyValue(const char* key, const char* value);
    void SetGameTags(const char* tags);
    void SetGameData(const char* data);
    void EnableHeartbeats(bool active);

    // Posts 101 at the next run of the game-server callbacks.
    void LogOnAnonymous();
    // Posts 103 when the server was logged on.
    void LogOff();
    bool BLoggedOn();
    // The server's own anonymous id once logged on; invalid before.
    CSteamID GetSteamID();
    // The address the platform sees the server at, host order; 0 while not logged on. Everything
    // the stand-in carries is on this machine, so that is 127.0.0.1.
    uint32_t GetPublicIP();

    // Begins checking that the ticket was issued to `steamId`; its verdict arrives as 143. A
    // ticket that is malformed or names another user is refused at once (invalid ticket), and so
    // is a second check of a user whose check has not ended (duplicate request).
    EBeginAuthSessionResult BeginAuthSession(const void* ticket, int size, CSteamID steamId);
    // Ends the user's check; a verdict still on its way is dropped.
    void EndAuthSession(CSteamID steamId);

    // The stand-in's own side, for tests and the server browser: the registration while a
    // server is registered.
    static bool GetRegistration(SteamGameServerRegistration& registration);
    // The stand-in's own side, for tests: the verdict every later check of the user gets,
    // whatever its ticket; -1 goes back to checking the ticket. Cleared when the server's
    // registration is withdrawn.
    static void SetAuthSessionResponse(CSteamID steamId, int32_t response);

private:
    SteamGameServer() = default;
};

} // namespace GAME
