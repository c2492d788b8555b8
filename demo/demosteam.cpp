#include "demosteam.h"

#include "online/steamworks.h"
#include "platform/steam/remotestorage.h"
#include "platform/steam/steamapi.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace
{

bool SteamWanted(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--steam") == 0)
        {
            return true;
        }
    }
    return false;
}

} // namespace

void StartDemoSteam(int argc, char** argv, const std::string& outDir)
{
    GAME::Steamworks* steam = GAME::Steamworks::Get();
    if (SteamWanted(argc, argv))
    {
        const std::filesystem::path folder = std::filesystem::path(outDir) / "steam";
        GAME::SteamConfiguration user;
        user.appId = 0x10001;
        user.steamId = 0x0110000100001000ull; // an individual in the public universe
        user.statsPath = (folder / "stats.bin").string();
        std::filesystem::create_directories(folder);
        GAME::SteamConfigure(&user);
        GAME::SteamRemoteStorage::Configure((folder / "cloud").string());
    }
    if (!steam->Initialize())
    {
        std::printf("demo: Steam features off\n");
        return;
    }
    static const char kNote[] = "written by the demo";
    const bool cloud = steam->CloudWrite("demo/note.txt", kNote, sizeof kNote - 1, true) &&
                       steam->CloudCopy("demo/note.txt", "demo/note-copy.txt", false);
    std::printf("demo: Steam features on, user %s (anonymous id %s), %s, cloud %s\n",
                steam->GetSteamIdAsString().c_str(), steam->GetAnonymousId().c_str(),
                steam->IsInOfflineMode() ? "offline" : "online",
                cloud ? GAME::SteamRemoteStorage::GetDirectory().c_str() : "unavailable");
}

void UpdateDemoSteam(int ms)
{
    GAME::Steamworks::Get()->Update(ms);
}

void FinishDemoSteam()
{
    GAME::Steamworks* steam = GAME::Steamworks::Get();
    if (steam->IsInitialized())
    {
        steam->StatsSet("demo_runs", steam->StatsGet("demo_runs") + 1);
        steam->StatsCommit();
        std::printf("demo: Steam statistics %s, demo runs %d\n",
                    steam->StatsAreAvailable() ? "received" : "not received", steam->StatsGet("demo_runs"));
    }
    steam->Shutdown();
    GAME::Steamworks::Destroy();
    GAME::SteamRemoteStorage::Configure("");
    GAME::SteamConfigure(nullptr);
}
