#pragma once
// The platform's friends interface, standing in in-process: the user's friends, their persona
// names and states, the games they play and their small avatars (RGBA images read through the
// utilities). The friends are whatever the stand-in's own side configured; a change of a
// friend's persona is announced with callback 304 at the next run of the callbacks.
#include "platform/steam/steamid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

enum EPersonaState : int32_t
{
    k_EPersonaStateOffline = 0,
    k_EPersonaStateOnline = 1,
    k_EPersonaStateBusy = 2,
    k_EPersonaStateAway = 3,
    k_EPersonaStateSnooze = 4,
    k_EPersonaStateLookingToTrade = 5,
    k_EPersonaStateLookingToPlay = 6,
};

// Which relationships a friend query counts.
constexpr int k_EFriendFlagImmediate = 0x04;

// What changed in a persona.
constexpr int k_EPersonaChangeName = 0x0001;
constexpr int k_EPersonaChangeStatus = 0x0002;
constexpr int k_EPersonaChangeComeOnline = 0x0004;
constexpr int k_EPersonaChangeGoneOffline = 0x0008;
constexpr int k_EPersonaChangeGamePlayed = 0x0010;

struct PersonaStateChange_t
{
    static constexpr int kCallbackId = 304;
    uint64_t steamId = 0;
    int32_t changeFlags = 0;
};

// The game a friend plays: its game id (application id in the low 24 bits) and, for a game on a
// server, the server's IPv4 address (host order) and game port.
struct FriendGameInfo_t
{
    uint64_t gameId = 0;
    uint32_t gameIP = 0;
    uint16_t gamePort = 0;
    uint16_t queryPort = 0;
};

// A friend as the stand-in's own side configures it.
struct SteamFriend
{
    uint64_t steamId = 0;
    std::string name;
    int32_t personaState = k_EPersonaStateOffline;
    bool inGame = false;
    FriendGameInfo_t game;
    // The small avatar: the size the platform reports, and the RGBA pixels it hands out (read
    // only when they are exactly width × height × 4 bytes); none when the width is 0.
    uint32_t avatarWidth = 0;
    uint32_t avatarHeight = 0;
    std::vector<uint8_t> avatarRGBA;
    // Not an immediate friend (a request pending, or blocked): never counted.
    bool immediate = true;
};

class SteamFriends
{
public:
    // Null while the platform is not running.
    static SteamFriends* Get();

    int GetFriendCount(int friendFlags);
    // An invalid id when the index is out of range.
    CSteamID GetFriendByIndex(int index, int friendFlags);
    // Empty text for an unknown id. Valid until the friends change.
    const char* GetFriendPersonaName(CSteamID friendId);
    EPersonaState GetFriendPersonaState(CSteamID friendId);
    // False when the friend plays nothing (or is unknown).
    bool GetFriendGamePlayed(CSteamID friendId, FriendGameInfo_t* game);
    // The image handle of the friend's small avatar for SteamUtils' image calls; 0 for none.
    int GetSmallFriendAvatar(CSteamID friendId);
    // Opens the platform's overlay on a page ("friends", "friendadd", ...).
    void ActivateGameOverlay(const char* dialog);

    // The stand-in's own side: replaces the friends (image handles start again); changes one
    // friend's name and state and posts 304 with the flags given; the overlay page last opened.
    static void SetFriends(const std::vector<SteamFriend>& friends);
    static void ChangePersona(uint64_t steamId, const std::string& name, int32_t state, int32_t changeFlags);
    static std::string GetOverlayDialog();

    SteamFriends(const SteamFriends&) = delete;
    SteamFriends& operator=(const SteamFriends&) = delete;

private:
    SteamFriends() = default;
};

} // namespace GAME
