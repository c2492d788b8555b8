#include "platform/steam/steamgameserver.h"

#include "platform/steam/serverregistry.h"

#include "platform/datagramsocket.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamstate.h"
#include "platform/steam/steamuser.h"

#include <arpa/inet.h>
#include <cstring>
#include <map>
#include <mutex>

namespace GAME
{

namespace
{

// The account number of the anonymous server id; any non-zero number serves.
constexpr uint32_t kAnonymousServerAccount = 1;
constexpr uint32_t kUniversePublic = 1;

// A check begun and not yet ended: the ticket it checks, and whether its verdict was posted.
struct Session
{
    std::vector<uint8_t> ticket;
    bool decided = false;
};

struct GameServerState
{
    std::mutex lock;
    bool registered = false;
    SteamGameServerRegistration registration;
    std::map<uint64_t, Session> sessions;
    std::map<uint64_t, int32_t> forcedResponses;
};

GameServerState& GetGameServerState()
{
    static GameServerState state;
    return state;
}

std::string TextOrEmpty(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

uint64_t TicketUser(const uint8_t* ticket)
{
    uint64_t id = 0;
    for (int i = 7; i >= 0; --i)
    {
        id = id << 8 | ticket[i];
    }
    return id;
}

// Posts the verdict of the user's check while the check is still open: once, but for a ticket
// confirmed and then cancelled. Call with the lock held.
void Decide(GameServerState& state, uint64_t player, EAuthSessionResponse response)
{
    auto session = state.sessions.find(player);
    if (session == state.sessions.end() ||
        (session->second.decided && response != k_EAuthSessionResponseAuthTicketCanceled))
    {
        return;
    }
    session->second.decided = true;
    ValidateAuthTicketResponse verdict;
    verdict.steamId = CSteamID(player);
    verdict.authSessionResponse = response;
    verdict.ownerSteamId = CSteamID(player);
    steamstate::Post(ValidateAuthTicketResponse::kCallbackId, &verdict, sizeof(verdict), true);
}

// Changes the registration while there is one.
template <class Change> void Register(Change change)
{
    GameServerState& state = GetGameServerState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.registered)
    {
        change(state.registration);
    }
}

} // namespace

bool SteamGameServer_Init(uint32_t ip, uint16_t steamPort, uint16_t gamePort, uint16_t queryPort,
                          EServerMode serverMode, const char* version)
{
    if (!SteamAPI_IsRunning() || serverMode < eServerModeNoAuthentication ||
        serverMode > eServerModeAuthenticationAndSecure)
    {
        return false;
    }
    GameServerState& state = GetGameServerState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.registered)
    {
        return false;
    }
    state.registered = true;
    state.registration = SteamGameServerRegistration{};
    state.registration.ip = ip;
    state.registration.steamPort = steamPort;
    state.registration.gamePort = gamePort;
    state.registration.queryPort = queryPort;
    state.registration.serverMode = serverMode;
    state.registration.version = TextOrEmpty(version);
    return true;
}

void SteamGameServer_Shutdown()
{
    steamstate::GameServerStopped();
    ServerRegistry::Publish();
}

void SteamGameServer_RunCallbacks()
{
    if (SteamGameServer::Get() != nullptr)
    {
        steamstate::NetworkingPoll();
        steamstate::RunQueued(true);
        ServerRegistry::Publish();
    }
}

SteamGameServer* SteamGameServer::Get()
{
    static SteamGameServer server;
    GameServerState& state = GetGameServerState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.registered && SteamAPI_IsRunning() ? &server : nullptr;
}

void SteamGameServer::SetProduct(const char* product)
{
    Register([&](SteamGameServerRegistration& r) { r.product = TextOrEmpty(product); });
}

void SteamGameServer::SetGameDescription(const char* description)
{
    Register([&](SteamGameServerRegistration& r) { r.gameDescription = TextOrEmpty(description); });
}

void SteamGameServer::SetModDir(const char* modDir)
{
    Register([&](SteamGameServerRegistration& r) { r.modDir = TextOrEmpty(modDir); });
}

void SteamGameServer::SetServerName(const char* name)
{
    Register([&](SteamGameServerRegistration& r) { r.serverName = TextOrEmpty(name); });
}

void SteamGameServer::SetMaxPlayerCount(int players)
{
    Register([&](SteamGameServerRegistration& r) { r.maxPlayers = players; });
}

void SteamGameServer::SetPasswordProtected(bool passwordProtected)
{
    Register([&](SteamGameServerRegistration& r) { r.passwordProtected = passwordProtected; });
}

void SteamGameServer::SetMapName(const char* mapName)
{
    Register([&](SteamGameServerRegistration& r) { r.mapName = TextOrEmpty(mapName); });
}

void SteamGameServer::ClearAllKeyValues()
{
    Register([&](SteamGameServerRegistration& r) { r.keyValues.clear(); });
}

void SteamGameServer::SetKeyValue(const char* key, const char* value)
{
    if (key == nullptr)
    {
        return;
    }
    Register(
        [&](SteamGameServerRegistration& r)
        {
            for (auto& pair : r.keyValues)
            {
                if (pair.first == key)
                {
                    pair.second = TextOrEmpty(value);
                    return;
                }
            }
            r.keyValues.emplace_back(key, TextOrEmpty(value));
        });
}

void SteamGameServer::SetGameTags(const char* tags)
{
    Register([&](SteamGameServerRegistration& r) { r.gameTags = TextOrEmpty(tags); });
}

void SteamGameServer::SetGameData(const char* data)
{
    Register([&](SteamGameServerRegistration& r) { r.gameData = TextOrEmpty(data); });
}

void SteamGameServer::EnableHeartbeats(bool active)
{
    Register([&](SteamGameServerRegistration& r) { r.heartbeats = active; });
}

void SteamGameServer::LogOnAnonymous()
{
    GameServerState& state = GetGameServerState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.registered || state.registration.loggedOn)
    {
        return;
    }
    state.registration.loggedOn = true;
    const SteamServersConnected connected;
    steamstate::Post(SteamServersConnected::kCallbackId, &connected, sizeof(connected), true);
}

void SteamGameServer::LogOff()
{
    GameServerState& state = GetGameServerState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.registered || !state.registration.loggedOn)
    {
        return;
    }
    state.registration.loggedOn = false;
    const SteamServersDisconnected disconnected;
    steamstate::Post(SteamServersDisconnected::kCallbackId, &disconnected, sizeof(disconnected), true);
}

bool SteamGameServer::BLoggedOn()
{
    GameServerState& state = GetGameServerState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.registered && state.registration.loggedOn;
}

CSteamID SteamGameServer::GetSteamID()
{
    if (!BLoggedOn())
    {
        return CSteamID();
    }
    return CSteamID(uint64_t(kUniversePublic) << 56 | uint64_t(CSteamID::kTypeAnonGameServer) << 52 |
                    kAnonymousServerAccount);
}

uint32_t SteamGameServer::GetPublicIP()
{
    // The platform gives host order; the loopback address is held in network order.
    return BLoggedOn() ? ntohl(LoopbackAddress()) : 0;
}

EBeginAuthSessionResult SteamGameServer::BeginAuthSession(const void* ticket, int size, CSteamID steamId)
{
    const auto* bytes = static_cast<const uint8_t*>(ticket);
    if (bytes == nullptr || size != int(SteamUser::kTicketSize) || !steamId.IsValid() ||
        steamId.GetEAccountType() != CSteamID::kTypeIndividual ||
        TicketUser(bytes) != steamId.ConvertToUint64())
    {
        return k_EBeginAuthSessionResultInvalidTicket;
    }
    const uint64_t player = steamId.ConvertToUint64();
    GameServerState& state = GetGameServerState();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.registered)
        {
            return k_EBeginAuthSessionResultInvalidTicket;
        }
        if (state.sessions.count(player) != 0)
        {
            return k_EBeginAuthSessionResultDuplicateRequest;
        }
        state.sessions[player].ticket.assign(bytes, bytes + size);
        const auto forced = state.forcedResponses.find(player);
        if (forced != state.forcedResponses.end())
        {
            Decide(state, player, EAuthSessionResponse(forced->second));
            return k_EBeginAuthSessionResultOK;
        }
        // This process's own user: its tickets are known here.
        SteamUser* user = SteamUser::Get();
        if (user != nullptr && player == user->GetSteamID().ConvertToUint64())
        {
            const bool held = SteamUser::TicketOwner(bytes, uint32_t(size)) == steamId;
            Decide(state, player, held ? k_EAuthSessionResponseOK : k_EAuthSessionResponseAuthTicketInvalid);
            return k_EBeginAuthSessionResultOK;
        }
    }
    // Asked without the lock: the bus's lock is taken before this one when verdicts arrive.
    if (!steamstate::SendTicketQuery(player, bytes, size_t(size)))
    {
        std::lock_guard<std::mutex> guard(state.lock);
        Decide(state, player, k_EAuthSessionResponseUserNotConnectedToSteam);
    }
    return k_EBeginAuthSessionResultOK;
}

void SteamGameServer::EndAuthSession(CSteamID steamId)
{
    GameServerState& state = GetGameServerState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.sessions.erase(steamId.ConvertToUint64());
}

bool SteamGameServer::GetRegistration(SteamGameServerRegistration& registration)
{
    GameServerState& state = GetGameServerState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.registered)
    {
        registration = state.registration;
    }
    return state.registered;
}

void SteamGameServer::SetAuthSessionResponse(CSteamID steamId, int32_t response)
{
    GameServerState& state = GetGameServerState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (response < 0)
    {
        state.forcedResponses.erase(steamId.ConvertToUint64());
    }
    else
    {
        state.forcedResponses[steamId.ConvertToUint64()] = response;
    }
}

namespace steamstate
{

void TicketVerdict(uint64_t player, const uint8_t* ticket, size_t size, uint8_t verdict)
{
    GameServerState& state = GetGameServerState();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto session = state.sessions.find(player);
    // Only the verdict on the ticket being checked counts: an old answer cannot vouch for a new one.
    if (session == state.sessions.end() || session->second.ticket.size() != size ||
        std::memcmp(session->second.ticket.data(), ticket, size) != 0)
    {
        return;
    }
    if (verdict == kTicketHeld)
    {
        Decide(state, player, k_EAuthSessionResponseOK);
    }
    else
    {
        Decide(state, player,
               verdict == kTicketCancelled ? k_EAuthSessionResponseAuthTicketCanceled
                                           : k_EAuthSessionResponseAuthTicketInvalid);
    }
}

void GameServerStopped()
{
    GameServerState& state = GetGameServerState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.registered = false;
    state.registration = SteamGameServerRegistration{};
    state.sessions.clear();
    state.forcedResponses.clear();
}

} // namespace steamstate

} // namespace GAME
