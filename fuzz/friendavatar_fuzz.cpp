// A friend's avatar as the platform hands it over: a reported size (which may be anything) and
// the pixels. The list must check the size before it allocates and refuse pixels that do not
// match it.
#include "online/steamfriendlist.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamfriends.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = []
    {
        SteamConfiguration configuration;
        configuration.appId = 480;
        configuration.steamId = 0x0110000100000001ull;
        SteamConfigure(&configuration);
        return SteamAPI_Init();
    }();
    if (!started || size < 8)
    {
        return 0;
    }
    SteamFriend f;
    f.steamId = 0x0110000100000002ull;
    f.name = "Fuzz";
    f.personaState = 1;
    std::memcpy(&f.avatarWidth, data, 4);
    std::memcpy(&f.avatarHeight, data + 4, 4);
    f.avatarRGBA.assign(data + 8, data + size);
    SteamFriends::SetFriends({f});
    SteamFriendList list;
    list.Refresh();
    return 0;
}
