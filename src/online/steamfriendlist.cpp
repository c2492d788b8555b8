/*
 * Fills the friend list from Steam and patches it as persona notifications arrive. Refresh
 * rebuilds every entry from scratch, while OnPersonaStateChange rewrites only name and status of
 * an entry already present, leaving playing line, icon and avatar until the next Refresh. Both
 * finish by sorting, so entries can move. The callback is registered for the object's whole life
 * and points back at it.
 */
#include "online/steamfriendlist.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/localizationmanager.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamfriends.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace GAME
{

namespace
{

using PersonaCallback = CCallbackMember<SteamFriendList>;

std::wstring Localized(const char* tag)
{
    // A null result becomes an empty string, because a wstring must not be built from a null
    // pointer.
    LocalizationManager& localization = LocalizationManager::Instance();
    const wchar_t* text = localization.BuildFinalString(-1, localization.GetText(tag), 0);
    return text != nullptr ? std::wstring(text) : std::wstring();
}

// The friend's small avatar as a BGRA texture; null without one, or when the platform's image
// is refused.
RenderTexture* LoadAvatar(SteamFriends* friends, SteamUtils* utils, CSteamID id)
{
    const int image = friends->GetSmallFriendAvatar(id);
    uint32_t width = 0;
    uint32_t height = 0;
    // The size is tested only after GetImageSize succeeded; an image handle of 0 means the friend
    // has no avatar.
    if (image == 0 || utils == nullptr || !utils->GetImageSize(image, &width, &height) || width == 0 ||
        height == 0)
    {
        return nullptr;
    }
    // The limit bounds the buffer below to 256 * 256 * 4 = 262144 bytes, which also keeps its size
    // within the int passed to GetImageRGBA.
    if (width > SteamFriendList::kMaxAvatarSide || height > SteamFriendList::kMaxAvatarSide)
    {
        LogRelease(kLogError, "Friend avatar of %ux%u pixels refused (at most %u on a side)", width, height,
                   SteamFriendList::kMaxAvatarSide);
        return nullptr;
    }
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    if (!utils->GetImageRGBA(image, pixels.data(), int(pixels.size())))
    {
        LogRelease(kLogError, "Friend avatar of %ux%u pixels could not be read", width, height);
        return nullptr;
    }
    // Swaps red and blue in each four-byte pixel: 10, 20, 30, 255 becomes 30, 20, 10, 255. Green
    // and alpha stay put.
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        std::swap(pixels[i], pixels[i + 2]);
    }
    RenderDevice* device = GetEngineRenderDevice();
    return device == nullptr ? nullptr
                             : device->CreateTexture(width, height, kRenderFormatColor32, pixels.data(), 0);
}

} // namespace

SteamFriendList::SteamFriendList()
    : mPersonaCallback(new PersonaCallback(this, &SteamFriendList::OnPersonaStateChange))
{
    SteamAPI_RegisterCallback(mPersonaCallback, PersonaStateChange_t::kCallbackId);
}

SteamFriendList::~SteamFriendList()
{
    // Unregister before deleting, or the platform would be left holding a pointer to a freed
    // callback.
    SteamAPI_UnregisterCallback(mPersonaCallback);
    delete mPersonaCallback;
    SteamFriendList::Clear();
}

void SteamFriendList::Clear()
{
    // The ids are values: nothing of theirs to free.
    FriendList::Clear();
}

std::wstring SteamFriendList::GetPersonaStateText(int state)
{
    // Indexed by the persona state's value, so the order of the entries matters.
    static const char* const kTags[] = {
        "tagFriendOffline", // offline
        "tagFriendOnline",  // online
        "tagFriendBusy",    // busy
        "tagFriendAway",    // away
        "tagFriendAway",    // snooze
        "tagFriendOnline",  // looking to trade
        "tagFriendOnline",  // looking to play
    };
    // The table covers states 0 to 6; -1 or 7, for example, gives the unknown text instead of
    // reading outside it.
    return Localized(state >= 0 && state < int(std::size(kTags)) ? kTags[state] : "tagFriendUnknown");
}

void SteamFriendList::Refresh()
{
    // Clearing comes first, so without the friends interface the list ends up empty rather than
    // stale.
    Clear();
    SteamFriends* friends = SteamFriends::Get();
    if (friends == nullptr)
    {
        return;
    }
    SteamUtils* utils = SteamUtils::Get();
    const uint32_t appId = utils != nullptr ? utils->GetAppID() : 0;
    const int count = friends->GetFriendCount(k_EFriendFlagImmediate);
    for (int i = 0; i < count; ++i)
    {
        const CSteamID id = friends->GetFriendByIndex(i, k_EFriendFlagImmediate);
        FriendInfo info;
        info.steamId = id.ConvertToUint64();
        info.name = LocalizationManager::ToWChar(friends->GetFriendPersonaName(id));
        FriendGameInfo_t game;
        // The low 24 bits of a Steam game id hold the app id; the mask drops the type and mod bits
        // above them, so those do not affect the match.
        if (friends->GetFriendGamePlayed(id, &game) && (game.gameId & 0xFFFFFFu) == (appId & 0xFFFFFFu))
        {
            // A nonzero server address marks a multiplayer game; without one the friend gets the
            // single-player line and no address to join.
            if (game.gameIP != 0)
            {
                info.gameText = Localized("tagFriendPlayingKorvanthMP");
                // Steam gives address and port in host order, and both are converted to network
                // order: port 27015 (0x6987) is stored as bytes 69 87.
                info.gameAddress = IPVNetworkAddress(htonl(game.gameIP), htons(game.gamePort));
            }
            else
            {
                info.gameText = Localized("tagFriendPlayingKorvanthSP");
            }
        }
        const int state = friends->GetFriendPersonaState(id);
        info.status = GetPersonaStateText(state);
        // The playing line is tested first, so it decides the icon whatever the persona state is.
        if (!info.gameText.empty())
        {
            info.icon = mInGameIcon;
        }
        else if (state == k_EPersonaStateOffline)
        {
            info.icon = mOfflineIcon;
        }
        else if (state >= k_EPersonaStateOnline && state <= k_EPersonaStateLookingToPlay)
        {
            info.icon = mAwayIcon;
        }
        info.avatar = LoadAvatar(friends, utils, id);
        mFriends.push_back(std::move(info));
    }
    Sort();
}

// The reference points into the list, or to the shared empty record when nothing matches. Don't
// keep it across Refresh, Clear or a persona notification, which can free or reorder the entries.
const FriendInfo& SteamFriendList::GetFriendById(unsigned accountId) const
{
    for (const FriendInfo& info : mFriends)
    {
        if (CSteamID(info.steamId).GetAccountID() == accountId)
        {
            return info;
        }
    }
    return mEmpty;
}

CSteamID SteamFriendList::GetSteamId(const FriendInfo& info)
{
    return CSteamID(info.steamId);
}

void SteamFriendList::OpenSteamFriendOverlay()
{
    if (SteamFriends* friends = SteamFriends::Get())
    {
        friends->ActivateGameOverlay("friendadd");
    }
}

void SteamFriendList::OnPersonaStateChange(const void* param, size_t size)
{
    PersonaStateChange_t change;
    // The size must match exactly before the raw bytes are copied into the local structure.
    if (size != sizeof(change))
    {
        return;
    }
    std::memcpy(&change, param, sizeof(change));
    SteamFriends* friends = SteamFriends::Get();
    constexpr int kPresence =
        k_EPersonaChangeStatus | k_EPersonaChangeComeOnline | k_EPersonaChangeGoneOffline;
    // Notifications carrying none of these flags leave the entries untouched.
    if (friends != nullptr && (change.changeFlags & kPresence) != 0)
    {
        const CSteamID id(change.steamId);
        for (FriendInfo& info : mFriends)
        {
            if (info.steamId == change.steamId)
            {
                info.name = LocalizationManager::ToWChar(friends->GetFriendPersonaName(id));
                info.status = GetPersonaStateText(friends->GetFriendPersonaState(id));
            }
        }
    }
    // Sorting waits until the loop is over, since moving entries during it could skip or repeat
    // some.
    Sort();
}

void SteamFriendList::Sort()
{
    // Stable, so friends that compare equal keep their relative order and do not jump about on
    // each notification.
    std::stable_sort(mFriends.begin(), mFriends.end(), FriendInfoLess());
}

} // namespace GAME
