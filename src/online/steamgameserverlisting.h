#pragma once
// Lists a hosted game as a game server of the game platform: the server's name, map and tags
// describe it, and its rules (key/value pairs, refreshed every 10 s and on ForceUpdate) carry
// what the platform's browsers need to show it, players included.
#include "online/serverlisting.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace GAME
{

class CCallbackBase;
class GameInfo;

class SteamGameServerListing : public ServerListing
{
public:
    static constexpr unsigned short kQueryPort = 27016;
    static constexpr unsigned short kSteamPort = 8766;
    static constexpr int kRulesInterval = 10000;

    SteamGameServerListing();
    // Stops the game server when it started.
    ~SteamGameServerListing() override;

    bool Start(const IPVNetworkAddress& gameAddress) override;
    void SetActive(bool active) override;
    void Publish() override;
    void Update(int ms) override;
    void ForceUpdate() override;

    // The tag text of the game: its kind, difficulty and switches as comma-joined pairs.
    static std::string BuildTags(const GameInfo& game);
    // The rules in the order they are set, players last.
    static std::vector<std::pair<std::string, std::string>>
    BuildRules(const GameInfo& game, unsigned long long hostId, int expansionId);

private:
    void OnSteamServersConnected(const void* param, size_t size);
    void OnSteamServerConnectFailure(const void* param, size_t size);
    void RefreshRules();

    bool mInitialized = false;
    bool mHeartbeatsActive = false;
    bool mPublished = false;
    int mRulesCountdown = 0;
    std::vector<CCallbackBase*> mCallbacks;
};

} // namespace GAME
