#include "platform/steam/steamfriends.h"

#include "platform/steam/steamapi.h"
#include "platform/steam/steamstate.h"

#include <cstring>
#include <mutex>

namespace GAME
{

namespace
{

struct FriendsState
{
    std::mutex lock;
    std::vector<SteamFriend> friends;
    std::string overlayDialog;
};

FriendsState& GetFriendsState()
{
    static FriendsState state;
    return state;
}

SteamFriend* FindFriend(FriendsState& state, uint64_t steamId)
{
    for (SteamFriend& f : state.friends)
    {
        if (f.steamId == steamId)
        {
            return &f;
        }
    }
    return nullptr;
}

// Image handles are friend positions plus one, so that 0 is never one.
SteamFriend* FindImage(FriendsState& state, int image)
{
    if (image <= 0 || size_t(image) > state.friends.size())
    {
        return nullptr;
    }
    SteamFriend& f = state.friends[size_t(image) - 1];
    return f.avatarWidth != 0 ? &f : nullptr;
}

// The immediate friend of that position among the immediate friends.
SteamFriend* Immediate(FriendsState& state, int index)
{
    for (SteamFriend& f : state.friends)
    {
        if (f.immediate && index-- == 0)
        {
            return &f;
        }
    }
    return nullptr;
}

} // namespace

SteamFriends* SteamFriends::Get()
{
    static SteamFriends friends;
    return SteamAPI_IsRunning() ? &friends : nullptr;
}

int SteamFriends::GetFriendCount(int friendFlags)
{
    FriendsState& state = GetFriendsState();
    std::lock_guard<std::mutex> guard(state.lock);
    int count = 0;
    for (const SteamFriend& f : state.friends)
    {
        count += (friendFlags & k_EFriendFlagImmediate) != 0 && f.immediate;
    }
    return count;
}

CSteamID SteamFriends::GetFriendByIndex(int index, int friendFlags)
{
    FriendsState& state = GetFriendsState();
    std::lock_guard<std::mutex> guard(state.lock);
    const SteamFriend* f = (friendFlags & k_EFriendFlagImmediate) != 0 ? Immediate(state, index) : nullptr;
    return f ? CSteamID(f->steamId) : CSteamID();
}

const char* SteamFriends::GetFriendPersonaName(CSteamID friendId)
{
    FriendsState& state = GetFriendsState();
    std::lock_guard<std::mutex> guard(state.lock);
    const SteamFriend* f = FindFriend(state, friendId.ConvertToUint64());
    return f ? f->name.c_str() : "";
}

EPersonaState SteamFriends::GetFriendPersonaState(CSteamID friendId)
{
    FriendsState& state = GetFriendsState();
    std::lock_guard<std::mutex> guard(state.lock);
    const SteamFriend* f = FindFriend(state, friendId.ConvertToUint64());
    return f ? EPersonaState(f->personaState) : k_EPersonaStateOffline;
}

bool SteamFriends::GetFriendGamePlayed(CSteamID friendId, FriendGameInfo_t* game)
{
    FriendsState& state = GetFriendsState();
    std::lock_guard<std::mutex> guard(state.lock);
    const SteamFriend* f = FindFriend(state, friendId.ConvertToUint64());
    if (f == nullptr || !f->inGame)
    {
        return false;
    }
    if (game != nullptr)
    {
        *game = f->game;
    }
    return true;
}

int SteamFriends::GetSmallFriendAvatar(CSteamID friendId)
{
    FriendsState& state = GetFriendsState();
    std::lock_guard<std::mutex> guard(state.lock);
    const SteamFriend* f = FindFriend(state, friendId.ConvertToUint64());
    return f != nullptr && f->avatarWidth != 0 ? int(f - state.friends.data()) + 1 : 0;
}

void SteamFriends::ActivateGameOverlay(const char* dialog)
{
    FriendsState& state = GetFriendsState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.overlayDialog = dialog ? dialog : "";
}

bool SteamUtils::GetImageSize(int image, uint32_t* width, uint32_t* height)
{
    FriendsState& state = GetFriendsState();
    std::lock_guard<std::mutex> guard(state.lock);
    const SteamFriend* f = FindImage(state, image);
    if (f == nullptr || width == nullptr || height == nullptr)
    {
        return false;
    }
    *width = f->avatarWidth;
    *height = f->avatarHeight;
    return true;
}

bool SteamUtils::GetImageRGBA(int image, uint8_t* rgba, int size)
{
    FriendsState& state = GetFriendsState();
    std::lock_guard<std::mutex> guard(state.lock);
    const SteamFriend* f = FindImage(state, image);
    if (f == nullptr || rgba == nullptr || size < 0 || size_t(size) != f->avatarRGBA.size() ||
        uint64_t(f->avatarWidth) * f->avatarHeight * 4 != uint64_t(size))
    {
        return false;
    }
    std::memcpy(rgba, f->avatarRGBA.data(), f->avatarRGBA.size());
    return true;
}

void SteamFriends::SetFriends(const std::vector<SteamFriend>& friends)
{
    FriendsState& state = GetFriendsState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.friends = friends;
}

void SteamFriends::ChangePersona(uint64_t steamId, const std::string& name, int32_t personaState,
                                 int32_t changeFlags)
{
    {
        FriendsState& state = GetFriendsState();
        std::lock_guard<std::mutex> guard(state.lock);
        if (SteamFriend* f = FindFriend(state, steamId))
        {
            f->name = name;
            f->personaState = personaState;
        }
    }
    const PersonaStateChange_t change{steamId, changeFlags};
    steamstate::Post(PersonaStateChange_t::kCallbackId, &change, sizeof(change));
}

std::string SteamFriends::GetOverlayDialog()
{
    FriendsState& state = GetFriendsState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.overlayDialog;
}

} // namespace GAME
