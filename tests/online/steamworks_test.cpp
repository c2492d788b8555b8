#include "online/steamworks.h"

#include "fixtures/tempfolder.h"
#include "platform/steam/remotestorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace GAME;
using GAME::test::ReadFile;
namespace fs = std::filesystem;

TEST(SteamworksCloud, WithoutRemoteStorageNothingIsWrittenAndEveryCallSaysSo)
{
    ASSERT_EQ(SteamRemoteStorage::Get(), nullptr);
    Steamworks* steam = Steamworks::Get();
    for (bool async : {false, true})
    {
        EXPECT_FALSE(steam->CloudWrite("save.dat", "abc", 3, async)) << async;
    }
    EXPECT_EQ(steam->CloudGetFileSize("save.dat"), 0u);
    char buffer[4];
    EXPECT_FALSE(steam->CloudRead("save.dat", buffer, 3));
    EXPECT_FALSE(steam->CloudClear());
}

TEST(SteamworksCloud, WritesLandInTheConfiguredStorageAndReadBackExactly)
{
    test::ScratchFolder folder("steamcloud");
    ASSERT_TRUE(SteamRemoteStorage::Configure(folder / "cloud"));
    Steamworks* steam = Steamworks::Get();

    EXPECT_TRUE(steam->CloudWrite("a.sav", "first", 5, true));
    EXPECT_TRUE(steam->CloudWrite("b/c.sav", "second", 6, false));
    EXPECT_EQ(ReadFile(folder / "cloud/a.sav"), "first");
    EXPECT_EQ(ReadFile(folder / "cloud/b/c.sav"), "second");
    EXPECT_EQ(steam->CloudGetFileSize("b/c.sav"), 6u);

    // Exactly `size` bytes or false: a read asking for more than the file holds is short.
    std::vector<char> buffer(16);
    EXPECT_TRUE(steam->CloudRead("a.sav", buffer.data(), 5));
    EXPECT_EQ(std::string(buffer.data(), 5), "first");
    EXPECT_FALSE(steam->CloudRead("a.sav", buffer.data(), 6));
    EXPECT_FALSE(steam->CloudRead("missing", buffer.data(), 1));

    // A write the storage refuses or cannot finish is a failure, not a silent success.
    fs::create_directories(folder / "cloud/blocked");
    EXPECT_FALSE(steam->CloudWrite("blocked", "x", 1, true));
    EXPECT_FALSE(steam->CloudWrite("../escape", "x", 1, false));
    EXPECT_FALSE(fs::exists(folder / "escape"));

    EXPECT_TRUE(steam->CloudClear());
    EXPECT_EQ(steam->CloudGetFileSize("a.sav"), 0u);
    EXPECT_EQ(steam->CloudGetFileSize("b/c.sav"), 0u);
    EXPECT_EQ(SteamRemoteStorage::Get()->GetFileCount(), 0);
    SteamRemoteStorage::Configure("");
}
