/*
 * Runs one session of Steam features for the demo. The start sets up a user, a cloud folder and
 * two friends when they are wanted, initializes the Steamworks singleton, then tries the cloud and
 * prints the friend list. The per-frame update hands the elapsed time on, and the finish counts
 * the run in the statistics before taking everything down. The functions pass nothing to each
 * other: they meet in the singleton, so the start has to come first and the finish last.
 */
#include "demosteam.h"

#include "demofiles.h"

#include "io/localizationmanager.h"
#include "online/steamfriendlist.h"
#include "online/steamworks.h"
#include "platform/steam/remotestorage.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamfriends.h"

#include <cstdio>
#include <filesystem>

bool StartDemoSteam(bool wanted, const std::string& outDir)
{
    GAME::Steamworks* steam = GAME::Steamworks::Get();
    if (wanted)
    {
        const std::filesystem::path folder = std::filesystem::path(outDir) / "steam";
        GAME::SteamConfiguration user;
        user.appId = 0x10001;
        user.steamId = 0x0110000100001000ull; // an individual in the public universe
        user.statsPath = (folder / "stats.bin").string();
        // Nothing is configured until the folder exists, and all of it is in place before
        // Initialize is called.
        if (!MakeDemoFolder(folder))
        {
            return false;
        }
        GAME::SteamConfigure(&user);
        GAME::SteamRemoteStorage::Configure((folder / "cloud").string());
        GAME::SteamFriend alda, brom;
        alda.steamId = 0x0110000100001001ull;
        alda.name = "Alda";
        brom.steamId = 0x0110000100001002ull;
        brom.name = "Brom";
        brom.personaState = GAME::k_EPersonaStateOnline;
        brom.inGame = true;
        brom.game.gameId = user.appId;
        // Two by two pixels of four bytes take 16 bytes. Alda gets no picture, so the list has
        // both cases to print.
        brom.avatarWidth = brom.avatarHeight = 2;
        brom.avatarRGBA.assign(2 * 2 * 4, 0xC0);
        GAME::SteamFriends::SetFriends({alda, brom});
    }
    if (!steam->Initialize())
    {
        std::printf("demo: Steam features off\n");
        // Services that stay off are a failure only when they were asked for.
        return !wanted;
    }
    static const char kNote[] = "written by the demo";
    // Leaving out the closing zero makes the note 19 bytes. The copy is tried only once the write
    // has succeeded.
    const bool cloud = steam->CloudWrite("demo/note.txt", kNote, sizeof kNote - 1, true) &&
                       steam->CloudCopy("demo/note.txt", "demo/note-copy.txt", false);
    std::printf("demo: Steam features on, user %s (anonymous id %s), %s, cloud %s\n",
                steam->GetSteamIdAsString().c_str(), steam->GetAnonymousId().c_str(),
                steam->IsInOfflineMode() ? "offline" : "online",
                cloud ? GAME::SteamRemoteStorage::GetDirectory().c_str() : "unavailable");
    // The game's own texts for the friend panel, where its tag files have none.
    for (const char* line :
         {"tagFriendOffline=Offline", "tagFriendOnline=Online", "tagFriendPlayingKorvanthSP=Playing"})
    {
        GAME::LocalizationManager::Instance().AddTagToMap(line, "demosteam", false);
    }
    GAME::SteamFriendList friends;
    friends.Refresh();
    for (unsigned i = 0; i < friends.GetFriendCount(); ++i)
    {
        const GAME::FriendInfo& info = friends.GetFriendByIndex(i);
        std::printf("demo: Steam friend %s, %s%s, %s\n", GAME::LocalizationManager::ToChar(info.name).c_str(),
                    GAME::LocalizationManager::ToChar(info.status).c_str(),
                    info.gameText.empty() ? "" : ", in this game",
                    info.avatar != nullptr ? "avatar shown" : "no avatar");
    }
    // The scratch user's cloud is in the output folder: asked for, it must work.
    return cloud || !wanted;
}

void UpdateDemoSteam(int ms)
{
    GAME::Steamworks::Get()->Update(ms);
}

void FinishDemoSteam()
{
    GAME::Steamworks* steam = GAME::Steamworks::Get();
    // Without a session there is nothing to count; the teardown below runs either way.
    if (steam->IsInitialized())
    {
        steam->StatsSet("demo_runs", steam->StatsGet("demo_runs") + 1);
        steam->StatsCommit();
        std::printf("demo: Steam statistics %s, demo runs %d\n",
                    steam->StatsAreAvailable() ? "received" : "not received", steam->StatsGet("demo_runs"));
    }
    // The pointer is last used here, before Destroy. The calls after that replace the cloud
    // folder, friends and user from the start with empty ones.
    steam->Shutdown();
    GAME::Steamworks::Destroy();
    GAME::SteamRemoteStorage::Configure("");
    GAME::SteamFriends::SetFriends({});
    GAME::SteamConfigure(nullptr);
}
