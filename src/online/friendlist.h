#pragma once
#include "engine/core/containers.h"
#include "net/networkaddress.h"

#include <cstdint>
#include <string>

namespace GAME
{

class GraphicsTexture;
class RenderTexture;

// One friend as the multiplayer menu shows it.
struct FriendInfo
{
    std::wstring name;
    // Localized presence ("Online", "Away", ...).
    std::wstring status;
    // Localized playing line; empty unless the friend plays this game.
    std::wstring gameText;
    // The friend's small avatar, owned by the list; null without one.
    RenderTexture* avatar = nullptr;
    // One of the list's presence icons; null for none.
    GraphicsTexture* icon = nullptr;
    // The friend's hosted multiplayer game; empty otherwise.
    IPVNetworkAddress gameAddress;
    // The platform's 64-bit id, held by value so that copies and sorting share nothing; 0 only
    // in the empty record.
    uint64_t steamId = 0;
};

// Friends who are not "Offline" first, then by name, code unit by code unit. The English word is
// what is compared, whatever the language.
struct FriendInfoLess
{
    bool operator()(const FriendInfo& a, const FriendInfo& b) const;
};

// The platform-neutral friend list the menu reads by index.
class FriendList
{
public:
    // Loads the three presence icons.
    FriendList();
    virtual ~FriendList();
    FriendList(const FriendList&) = delete;
    FriendList& operator=(const FriendList&) = delete;

    virtual void Refresh() = 0;
    // The empty record when no friend has the id.
    virtual const FriendInfo& GetFriendById(unsigned id) const = 0;
    // Destroys the avatars and forgets every friend.
    virtual void Clear();

    unsigned GetFriendCount() const { return unsigned(mFriends.size()); }
    // The empty record past the end.
    const FriendInfo& GetFriendByIndex(unsigned index) const;

    static constexpr const char* kAwayIcon = "ui/mainmenu/multiplayer/multiplayer_friendaway.tex";
    static constexpr const char* kOfflineIcon = "ui/mainmenu/multiplayer/multiplayer_friendoffline.tex";
    static constexpr const char* kInGameIcon = "ui/mainmenu/multiplayer/multiplayer_friendingame.tex";

protected:
    mem::vector<FriendInfo> mFriends;
    FriendInfo mEmpty;
    GraphicsTexture* mAwayIcon = nullptr;
    GraphicsTexture* mOfflineIcon = nullptr;
    GraphicsTexture* mInGameIcon = nullptr;
};

} // namespace GAME
