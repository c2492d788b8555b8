#include "platform/steam/remotestorage.h"

#include "fixtures/enginefixture.h"
#include "fixtures/platformcloud.h"
#include "fixtures/tempfolder.h"
#include "platform/atomicreplace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

using namespace GAME;
using GAME::test::ReadFile;
namespace fs = std::filesystem;

namespace
{

// Each test gets its own storage directory on a running platform and leaves the platform
// stopped and unconfigured again.
class RemoteStorage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mCloud = std::make_unique<test::PlatformCloud>(mFolder / "cloud");
        ASSERT_TRUE(mCloud->IsReady());
        mStorage = SteamRemoteStorage::Get();
        ASSERT_NE(mStorage, nullptr);
    }
    void TearDown() override { mCloud.reset(); }

    test::ScratchFolder mFolder{"remotestorage"};
    std::unique_ptr<test::PlatformCloud> mCloud;
    SteamRemoteStorage* mStorage = nullptr;
};

} // namespace

TEST(RemoteStorageSetup, AbsentUntilADirectoryIsConfiguredAndThePlatformRuns)
{
    EXPECT_EQ(SteamRemoteStorage::Get(), nullptr);
    EXPECT_EQ(SteamRemoteStorage::GetDirectory(), "");

    test::ScratchFolder folder("remotestorage");
    ASSERT_TRUE(SteamRemoteStorage::Configure(folder / "made/on/demand/"));
    EXPECT_TRUE(fs::is_directory(folder / "made/on/demand"));
    EXPECT_EQ(SteamRemoteStorage::GetDirectory(), folder / "made/on/demand");
    // A directory alone is no storage: the platform is not running.
    EXPECT_EQ(SteamRemoteStorage::Get(), nullptr);
    SteamRemoteStorage* storage = nullptr;
    {
        test::PlatformCloud cloud(folder / "made/on/demand");
        ASSERT_TRUE(cloud.IsReady());
        storage = SteamRemoteStorage::Get();
        ASSERT_NE(storage, nullptr);
        ASSERT_TRUE(storage->FileWrite("a", "x", 1));

        ASSERT_TRUE(SteamRemoteStorage::Configure(""));
        EXPECT_EQ(SteamRemoteStorage::Get(), nullptr);
        // A pointer kept from before answers as storage that is not there.
        EXPECT_FALSE(storage->FileWrite("a", "x", 1));
        EXPECT_EQ(storage->GetFileCount(), 0);

        // A directory that cannot be made leaves no storage.
        const std::string file = folder / "plain";
        ASSERT_TRUE(SteamRemoteStorage::Configure(folder / "x")); // something configured before
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_FALSE(SteamRemoteStorage::Configure(file + "/sub"));
        EXPECT_EQ(SteamRemoteStorage::Get(), nullptr);
    }
    // The platform stopped: the storage is gone with it, though its directory stays.
    ASSERT_TRUE(SteamRemoteStorage::Configure(folder / "made/on/demand/"));
    EXPECT_EQ(SteamRemoteStorage::Get(), nullptr);
    SteamRemoteStorage::Configure("");
}

TEST_F(RemoteStorage, FilesRoundTripAndListInNameOrder)
{
    ASSERT_TRUE(mStorage->FileWrite("save1.dat", "hello", 5));
    ASSERT_TRUE(mStorage->FileWriteAsync("maps/fog.bin", "\0\1\2", 3));
    ASSERT_TRUE(mStorage->FileWrite("empty", nullptr, 0));
    // Replacing keeps no backup in the user's storage.
    ASSERT_TRUE(mStorage->FileWrite("save1.dat", "bye", 3));

    EXPECT_EQ(ReadFile(SteamRemoteStorage::GetDirectory() + "/save1.dat"), "bye");
    EXPECT_EQ(mStorage->GetFileSize("maps/fog.bin"), 3);
    EXPECT_EQ(mStorage->GetFileSize("missing"), 0);
    EXPECT_TRUE(mStorage->FileExists("empty"));
    EXPECT_FALSE(mStorage->FileExists("maps")); // a directory is not a file

    char buffer[8] = {};
    EXPECT_EQ(mStorage->FileRead("maps/fog.bin", buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), std::string("\0\1\2", 3));
    EXPECT_EQ(mStorage->FileRead("save1.dat", buffer, 2), 2);
    EXPECT_EQ(mStorage->FileRead("missing", buffer, 2), 0);

    ASSERT_EQ(mStorage->GetFileCount(), 3);
    const struct
    {
        const char* name;
        int32_t size;
    } listing[] = {{"empty", 0}, {"maps/fog.bin", 3}, {"save1.dat", 3}};
    for (int32_t i = 0; i < 3; ++i)
    {
        int32_t size = -1;
        EXPECT_EQ(mStorage->GetFileNameAndSize(i, &size), listing[i].name);
        EXPECT_EQ(size, listing[i].size) << listing[i].name;
    }
    int32_t size = -1;
    EXPECT_EQ(mStorage->GetFileNameAndSize(3, &size), "");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(mStorage->GetFileNameAndSize(-1, &size), "");

    EXPECT_TRUE(mStorage->FileDelete("save1.dat"));
    EXPECT_FALSE(mStorage->FileDelete("save1.dat"));
    EXPECT_EQ(mStorage->GetFileCount(), 2);
}

TEST_F(RemoteStorage, NamesNeverReachOutsideTheDirectory)
{
    test::CapturingEngine engine;
    const std::string outside = mFolder / "outside";
    // A link inside the storage that leads out of it, to a folder and to a file.
    fs::create_directories(outside);
    ASSERT_TRUE(ReplaceFileAtomically(outside + "/secret", "s", 1, kAtomicReplaceCommit));
    fs::create_directory_symlink(outside, fs::path(mFolder / "cloud") / "out");
    fs::create_symlink(outside + "/secret", fs::path(mFolder / "cloud") / "secret");
    const char* const refused[] = {
        "",  "../outside/new", "/tmp/abs",   "a//b",  "a/./b", "dir/../../outside/new", "dir/",
        ".", "out/new",        "out/secret", "secret"};
    for (const char* name : refused)
    {
        engine.Clear();
        EXPECT_FALSE(mStorage->FileWrite(name, "x", 1)) << name;
        EXPECT_TRUE(engine.Logged(std::string("Remote storage: refused file name '") + name + "'")) << name;
        EXPECT_EQ(mStorage->FileWriteAsync(name, "x", 1), 0u) << name;
        EXPECT_EQ(mStorage->GetFileSize(name), 0) << name;
        EXPECT_FALSE(mStorage->FileExists(name)) << name;
        char byte = 0;
        EXPECT_EQ(mStorage->FileRead(name, &byte, 1), 0) << name;
        EXPECT_FALSE(mStorage->FileDelete(name)) << name;
    }
    engine.Clear();
    EXPECT_FALSE(mStorage->FileWrite(std::string("a\0b", 3), "x", 1));
    EXPECT_TRUE(engine.Logged("Remote storage: refused file name 'a'"));
    EXPECT_FALSE(fs::exists(outside + "/new"));
    EXPECT_EQ(ReadFile(outside + "/secret"), "s");
    EXPECT_EQ(mStorage->GetFileCount(), 0);
}

TEST_F(RemoteStorage, QuotaCountsTheStoredBytesAndFilesKeepTheirWriteTime)
{
    SteamRemoteStorage::SetQuota(100);
    int32_t total = -1;
    int32_t available = -1;
    ASSERT_TRUE(mStorage->GetQuota(&total, &available));
    EXPECT_EQ(total, 100);
    EXPECT_EQ(available, 100);

    ASSERT_TRUE(mStorage->FileWrite("save1.dat", "0123456789", 10));
    ASSERT_TRUE(mStorage->FileWrite("dir/save2.dat", "abc", 3));
    ASSERT_TRUE(mStorage->GetQuota(&total, &available));
    EXPECT_EQ(available, 87);

    // Files over the quota leave nothing free, never less.
    SteamRemoteStorage::SetQuota(5);
    ASSERT_TRUE(mStorage->GetQuota(&total, &available));
    EXPECT_EQ(total, 5);
    EXPECT_EQ(available, 0);
    SteamRemoteStorage::SetQuota(100 * 1024 * 1024);

    const fs::file_time_type written = fs::last_write_time(fs::path(mFolder / "cloud") / "save1.dat");
    const int64_t expected = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::file_clock::to_sys(written).time_since_epoch())
                                 .count();
    EXPECT_EQ(mStorage->GetFileTimestamp("save1.dat"), expected);
    EXPECT_EQ(mStorage->GetFileTimestamp("missing.dat"), 0);
    EXPECT_EQ(mStorage->GetFileTimestamp("../outside"), 0);

    SteamRemoteStorage::Configure("");
    EXPECT_FALSE(mStorage->GetQuota(&total, &available));
}
