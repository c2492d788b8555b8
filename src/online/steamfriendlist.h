#pragma once
#include "online/friendlist.h"
#include "platform/steam/steamid.h"

#include <cstddef>
#include <string>

namespace GAME
{

class CCallbackBase;

// The friend list filled from the game platform's immediate friends. Persona notifications keep
// names, statuses and the order current between refreshes.
class SteamFriendList : public FriendList
{
public:
    SteamFriendList();
    ~SteamFriendList() override;

    // Reads every immediate friend again, with its presence, playing line, icon and avatar.
    void Refresh() override;
    // The first friend whose id's low 32 bits (the account) are `accountId`.
    const FriendInfo& GetFriendById(unsigned accountId) const override;
    void Clear() override;

    // An invalid id for the empty record.
    static CSteamID GetSteamId(const FriendInfo& info);
    void OpenSteamFriendOverlay();
    // The localized text of a persona state.
    static std::wstring GetPersonaStateText(int state);

    // Avatars larger than this on either side are refused before anything is allocated.
    static constexpr unsigned kMaxAvatarSide = 256;

private:
    void OnPersonaStateChange(const void* param, size_t size);
    void Sort();

    CCallbackBase* mPersonaCallback = nullptr;
};

} // namespace GAME
