#include "platform/steam/remotestorage.h"

#include "fixtures/enginefixture.h"
#include "fixtures/platformcloud.h"
#include "fixtures/tempfolder.h"
#include "platform/atomicreplace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// What another program put in the storage that no stored file could be: a write's temporary left
// by a crash, and a file past the platform's 32-bit length (sparse, so it costs no disk).
TEST_F(RemoteStorage, WhatNoStoredFileCouldBeIsNeitherListedReadNorReplaced)
{
    test::CapturingEngine engine;
    const fs::path cloud = mFolder / "cloud";
    ASSERT_TRUE(mStorage->FileWrite("slot.sav", "SLOT", 4));
    {
        std::ofstream left(cloud / "slot.sav.tmp.00112233445566ff", std::ios::binary);
        left << "half a write";
    }
    {
        std::ofstream left(cloud / "slot.sav.bak.tmp.a0b1c2d3e4f50617", std::ios::binary);
        left << "half a backup";
    }
    // A name of the user's own that only looks like one stays listed.
    ASSERT_TRUE(mStorage->FileWrite("notes.tmp", "n", 1));
    const fs::path huge = cloud / "huge.sav";
    {
        std::ofstream out(huge, std::ios::binary);
        out << "HEAD";
    }
    std::error_code error;
    fs::resize_file(huge, (uintmax_t(1) << 31) + 16, error);
    if (!error)
    {
        std::ofstream tail(huge, std::ios::binary | std::ios::in | std::ios::out);
        tail.seekp(std::streamoff((int64_t(1) << 31) + 12));
        tail << "TAIL";
    }

    ASSERT_EQ(mStorage->GetFileCount(), 2);
    int32_t size = -1;
    EXPECT_EQ(mStorage->GetFileNameAndSize(0, &size), "notes.tmp");
    EXPECT_EQ(mStorage->GetFileNameAndSize(1, &size), "slot.sav");
    EXPECT_EQ(size, 4);
    int32_t total = 0;
    int32_t available = 0;
    ASSERT_TRUE(mStorage->GetQuota(&total, &available));
    EXPECT_EQ(total - available, 5);

    if (error)
    {
        GTEST_SKIP() << "no sparse file of 2 GiB here: " << error.message();
    }
    // Read, its first 2 GiB would pass for the whole file, and a save of them replace it.
    EXPECT_FALSE(mStorage->FileExists("huge.sav"));
    EXPECT_EQ(mStorage->GetFileSize("huge.sav"), 0);
    char head[4] = {};
    EXPECT_EQ(mStorage->FileRead("huge.sav", head, sizeof head), 0);
    engine.Clear();
    EXPECT_FALSE(mStorage->FileWrite("huge.sav", "small", 5));
    EXPECT_TRUE(engine.Logged(
        "Remote storage: 'huge.sav' holds 2147483664 bytes, more than the storage holds; left as "
        "it is"));
    EXPECT_FALSE(mStorage->FileDelete("huge.sav"));
    EXPECT_EQ(fs::file_size(huge), (uintmax_t(1) << 31) + 16);
    fs::remove(huge);
}
