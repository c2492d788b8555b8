/*
 * Registers a hosted game with Steam's game-server interface and keeps its public description
 * current. Start opens the ports, initialises the server, sets its identity and begins an
 * anonymous logon; Publish then pushes the game's details and unlocks Update. Update refreshes the
 * rules on a countdown and pumps the server's callbacks, so the logon handlers here are driven by
 * it and stay silent before Publish. The game's data is read afresh from the engine's current
 * GameInfo each time, and a missing engine or game turns the refresh into a no-op.
 */
#include "online/steamgameserverlisting.h"

#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "io/localizationmanager.h"
#include "net/connectionmanager.h"
#include "net/gameinfo.h"
#include "online/routerservices.h"
#include "online/steamworks.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamgameserver.h"

#include <cstdio>
#include <cstring>

namespace GAME
{

namespace
{

using ListingCallback = CCallbackMember<SteamGameServerListing>;

const char* Flag(bool value)
{
    return value ? "1" : "0";
}

std::string Number(long long value)
{
    return std::to_string(value);
}

GameInfo* Game()
{
    return gEngine != nullptr ? gEngine->GetGameInfo() : nullptr;
}

} // namespace

// Two of the four callbacks are registered with a null handler, so this class takes no action of
// its own on them.
SteamGameServerListing::SteamGameServerListing()
{
    const struct
    {
        int id;
        ListingCallback::Handler handler;
    } callbacks[] = {
        {SteamServersConnected::kCallbackId, &SteamGameServerListing::OnSteamServersConnected},
        {SteamServerConnectFailure::kCallbackId, &SteamGameServerListing::OnSteamServerConnectFailure},
        {SteamServersDisconnected::kCallbackId, nullptr},
        {GSPolicyResponse::kCallbackId, nullptr},
    };
    for (const auto& callback : callbacks)
    {
        mCallbacks.push_back(new ListingCallback(this, callback.handler));
        // The flag has to be set before registration, because it tells Steam to deliver the
        // callback from the game server's pipe instead of the client's.
        mCallbacks.back()->SetGameServer(true);
        SteamAPI_RegisterCallback(mCallbacks.back(), callback.id);
    }
}

SteamGameServerListing::~SteamGameServerListing()
{
    // Logging off needs a live interface, so it comes before the shutdown, and both are skipped
    // when Start never succeeded.
    if (mInitialized)
    {
        if (SteamGameServer* server = SteamGameServer::Get())
        {
            server->EnableHeartbeats(false);
            server->LogOff();
        }
        SteamGameServer_Shutdown();
    }
    for (CCallbackBase* callback : mCallbacks)
    {
        // Steam keeps the raw pointer, so the callback is unregistered before it is deleted.
        SteamAPI_UnregisterCallback(callback);
        delete callback;
    }
}

// Returns whether the server interface came up. The logon only begins here, and its outcome
// arrives later through the connect callbacks.
bool SteamGameServerListing::Start(const IPVNetworkAddress& gameAddress)
{
    unsigned short queryPort = kQueryPort;
    if (Singleton<RouterServices>::HasInstantiated())
    {
        RouterServices* router = Singleton<RouterServices>::Get();
        // The fixed query port is tried first, then a random one. If both mappings fail, queryPort
        // keeps kQueryPort and the server still starts, which is enough where no mapping is
        // needed.
        if (!router->MapPort(UPnP::kProtocolBoth, kQueryPort))
        {
            if (const unsigned short port = router->MapRandomPort(UPnP::kProtocolBoth))
            {
                queryPort = port;
            }
        }
    }
    const NetworkAddressType family = gameAddress.GetAddressType();
    // The address keeps its port in network byte order while Steam wants host order: on a
    // little-endian machine port 27015 (0x6987) is held as 0x8769 and swapped back here. An
    // address of any other family gives port 0.
    const uint16_t gamePort =
        family == kAddressIPv4 || family == kAddressIPv6 ? ntohs(gameAddress.GetPort()) : 0;
    mInitialized =
        SteamGameServer_Init(0, kSteamPort, gamePort, queryPort, eServerModeAuthentication, "1.0.0.0");
    SteamGameServer* server = mInitialized ? SteamGameServer::Get() : nullptr;
    if (server != nullptr)
    {
        // This must equal the "gamedir" filter that SteamServerBrowser puts on its requests, or
        // players' searches will not find the server. The identity is set before the logon because
        // Steam expects it by then.
        server->SetModDir("korvanth");
        server->SetProduct(std::to_string(Steamworks::Get()->GetAppId()).c_str());
        server->SetGameDescription("Korvanth");
        const GameInfo* game = Game();
        server->SetServerName(game != nullptr ? game->GetGameNameAsStr().c_str() : "");
        server->LogOnAnonymous();
    }
    if (gEngine != nullptr)
    {
        // The port shown is the query port, so a randomly mapped one can be read from the log.
        gEngine->Log(kLogNormal, gLogRelease,
                     mInitialized ? "Steam Server initialization succeeded (port %d)"
                                  : "Steam Server initialization failed (port %d)",
                     int(queryPort));
    }
    return mInitialized;
}

void SteamGameServerListing::SetActive(bool active)
{
    // Repeating the current state does nothing; as the flag starts false, a first call with false
    // is also ignored.
    if (active == mHeartbeatsActive)
    {
        return;
    }
    mHeartbeatsActive = active;
    if (SteamGameServer* server = SteamGameServer::Get())
    {
        server->EnableHeartbeats(active);
    }
}

// An unmodded game of mode 1 with difficulty 0, challenge 0 and all switches off gives
// "cp=1,sl=1,df=0,cm=0,pv=0,hc=0,ap=0,in=0,pw=0". SteamServerBrowser::AddFilter builds the same
// "key=value" form, so both sides must change together.
std::string SteamGameServerListing::BuildTags(const GameInfo& game)
{
    std::string tags;
    const auto add = [&tags](const char* key, const std::string& value)
    { tags += (tags.empty() ? "" : ",") + std::string(key) + "=" + value; };
    add("cp", Flag(game.GetModName().empty()));
    add("sl", Flag(game.GetMode() == 1));
    // A difficulty above 2 leaves the df tag out altogether, so a filter on a df value does not
    // match such a game.
    if (game.GetDifficulty() <= 2)
    {
        add("df", Number(game.GetDifficulty()));
    }
    if (game.GetChallenge() <= 1)
    {
        add("cm", Number(game.GetChallenge()));
    }
    add("pv", Flag(game.GetPvP()));
    add("hc", Flag(game.GetHardcore()));
    add("ap", Flag(game.GetAutoParty()));
    add("in", Flag(game.GetInstancedLoot()));
    add("pw", Flag(!game.GetPassword().empty()));
    return tags;
}

// Unlike the tags, difficulty and challenge are written here whatever their value, while ap, pv
// and hc appear only when on: a reader has to take their absence as off.
std::vector<std::pair<std::string, std::string>>
SteamGameServerListing::BuildRules(const GameInfo& game, unsigned long long hostId, int expansionId)
{
    std::vector<std::pair<std::string, std::string>> rules;
    const auto add = [&rules](std::string key, std::string value)
    { rules.emplace_back(std::move(key), std::move(value)); };
    add("mn", game.GetModName());
    add("md", Number(game.GetMode()));
    if (game.GetAutoParty())
    {
        add("ap", "1");
    }
    add("df", Number(game.GetDifficulty()));
    add("cm", Number(game.GetChallenge()));
    add("el", Number(game.GetGameStartTime()));
    add("pl", Number(game.GetPlayerLevel()));
    add("lv", Number(game.GetLevelRange()));
    if (game.GetPvP())
    {
        add("pv", "1");
    }
    if (game.GetHardcore())
    {
        add("hc", "1");
    }
    add("si", std::to_string(hostId));
    add("vr", "v1.1.9.3 (x64)");
    add("cp", Flag(game.GetModName().empty()));
    add("sl", Flag(game.GetMode() == 1));
    add("fl", Flag(game.GetNumOfPlayers() >= game.GetMaxPlayers()));
    add("ip", Flag(game.GetEventInProgress()));
    // Any expansion id other than 1 or 2 is published as "0".
    add("ex", expansionId == 2 ? "2" : expansionId == 1 ? "1" : "0");
    const mem::vector<GameInfoPlayer>& players = game.GetPlayers();
    // Both limits are checked because the player count is a separate number from the list and
    // could exceed its length.
    for (uint32_t n = 0; n < game.GetNumOfPlayers() && n < players.size(); ++n)
    {
        const GameInfoPlayer& player = players[n];
        // The index is appended to each key, so the first player's level is "pl0" while plain "pl"
        // above is the game's own value.
        const std::string index = Number(n);
        add("pn" + index, LocalizationManager::ToChar(player.name));
        add("pl" + index, Number(player.level));
        add("pc" + index, player.pcText);
        add("pt" + index, player.ptText);
        add("pm" + index, Flag(player.pmFlag));
        add("pi" + index, AttachedInventoryToText(player.attachedItems));
        add("pg" + index, player.cinematicStringTag);
        add("pf" + index, player.pfText);
        add("pq" + index, NumberListToText(player.pqNumbers));
        add("il" + index, Number(player.ilNumber));
    }
    return rules;
}

void SteamGameServerListing::Publish()
{
    SteamGameServer* server = SteamGameServer::Get();
    const GameInfo* game = Game();
    if (server != nullptr && game != nullptr)
    {
        server->SetMaxPlayerCount(int(game->GetMaxPlayers()));
        server->SetPasswordProtected(!game->GetPassword().empty());
        server->SetMapName(game->GetLevelName().c_str());
        const std::string tags = BuildTags(*game);
        if (!tags.empty())
        {
            server->SetGameData(tags.c_str());
            server->SetGameTags(tags.c_str());
        }
    }
    // Set before ForceUpdate, since Update returns at once while this is false and the first rules
    // would not go out.
    mPublished = true;
    ForceUpdate();
}

void SteamGameServerListing::RefreshRules()
{
    SteamGameServer* server = SteamGameServer::Get();
    const GameInfo* game = Game();
    if (server == nullptr || game == nullptr)
    {
        return;
    }
    // Clearing first removes keys that are no longer produced, such as "pn3" after the fourth
    // player has left.
    server->ClearAllKeyValues();
    // gEngine needs no check of its own here: Game() returns null when there is no engine.
    for (const auto& [key, value] :
         BuildRules(*game, Steamworks::Get()->GetSteamIdAsUInt64(), gEngine->GetLoadedExpansionId()))
    {
        server->SetKeyValue(key.c_str(), value.c_str());
    }
}

void SteamGameServerListing::Update(int ms)
{
    if (!mPublished)
    {
        return;
    }
    // With steps of 16 ms the countdown from 10000 reaches 0 on the 625th call. It then restarts
    // from the full interval, without carrying over any overshoot.
    mRulesCountdown -= ms;
    if (mRulesCountdown <= 0)
    {
        RefreshRules();
        mRulesCountdown = kRulesInterval;
    }
    SteamGameServer_RunCallbacks();
}

// A zero countdown with a zero step meets the refresh condition immediately. Before Publish, only
// the countdown is reset.
void SteamGameServerListing::ForceUpdate()
{
    mRulesCountdown = 0;
    Update(0);
}

// Ignores the payload and asks the server itself whether it is logged on; only then is the
// connection manager told to authorise the host.
void SteamGameServerListing::OnSteamServersConnected(const void*, size_t)
{
    SteamGameServer* server = SteamGameServer::Get();
    if (server == nullptr || !server->BLoggedOn())
    {
        return;
    }
    if (gEngine != nullptr)
    {
        gEngine->Log(kLogNormal, "Successfully logged on to steam server.");
        if (ConnectionManager* manager = gEngine->GetNetworkConnectionManager())
        {
            manager->AuthorizeMe();
        }
    }
}

void SteamGameServerListing::OnSteamServerConnectFailure(const void* param, size_t size)
{
    SteamServerConnectFailure failure;
    // The payload is untyped, so its size is compared before the copy to avoid reading past its
    // end.
    if (size != sizeof(failure) || gEngine == nullptr)
    {
        return;
    }
    std::memcpy(&failure, param, sizeof(failure));
    gEngine->Log(kLogError, "Failed to connect to steam server.  Error %d.", int(failure.result));
}

} // namespace GAME
