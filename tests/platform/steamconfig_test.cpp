#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamconfig.h"
#include "platform/steam/steamuser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace GAME;

namespace
{

constexpr uint64_t kUser = 0x0110000100000457ull;
constexpr uint64_t kConfiguredPeer = 0x0110000100000458ull;

bool Read(const std::string& text, SteamConfiguration& configuration, std::string* error = nullptr)
{
    return SteamConfigurationFile::Read(text.data(), text.size(), configuration, error);
}

// Sets the environment's configuration file for the test's length.
class ConfigurationVariable
{
public:
    explicit ConfigurationVariable(const std::string& path)
    {
        setenv(kSteamConfigurationVariable, path.c_str(), 1);
    }
    ~ConfigurationVariable() { unsetenv(kSteamConfigurationVariable); }
};

} // namespace

TEST(SteamConfigurationFile, WhatItWritesReadsBackTheSame)
{
    SteamConfiguration minimal;
    minimal.appId = 480;
    minimal.steamId = kUser;
    SteamConfiguration full = minimal;
    full.loggedOn = false;
    full.statsPath = "/tmp/a folder/stats file";
    full.serversPath = "/tmp/the servers";
    full.busPort = 27100;
    full.peers = {{kConfiguredPeer, 27101}, {kConfiguredPeer + 1, 65535}};
    for (const SteamConfiguration& written : {minimal, full})
    {
        SteamConfiguration read;
        std::string error;
        ASSERT_TRUE(Read(SteamConfigurationFile::Write(written), read, &error)) << error;
        EXPECT_EQ(read, written);
    }
}

TEST(SteamConfigurationFile, ReadsCommentsBlankLinesAndWindowsLineEnds)
{
    SteamConfiguration read;
    std::string error;
    ASSERT_TRUE(
        Read("# the tester\r\n\r\napp 7\r\nuser 76561197960266840\r\nport 9\r\npeer 76561197960266841 10",
             read, &error))
        << error;
    EXPECT_EQ(read.appId, 7u);
    EXPECT_EQ(read.steamId, 76561197960266840ull);
    EXPECT_TRUE(read.loggedOn);
    EXPECT_EQ(read.busPort, 9);
    ASSERT_EQ(read.peers.size(), 1u);
    EXPECT_EQ(read.peers[0].busPort, 10);
}

TEST(SteamConfigurationFile, RefusesWithTheLineAndTheReason)
{
    const std::string head = "app 480\nuser " + std::to_string(kUser) + "\n";
    std::string manyPeers = head;
    for (size_t i = 0; i <= SteamConfigurationFile::kMaxPeers; ++i)
    {
        manyPeers += "peer " + std::to_string(kConfiguredPeer + i) + " 2000\n";
    }
    const struct
    {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "app and user are required"},
        {"app 480\n", "app and user are required"},
        {"app 0\n", "line 1: app is not an application id"},
        {"app 4294967296\n", "line 1: app is not an application id"},
        {"app -1\n", "line 1: app is not an application id"},
        {"app 48 0\n", "line 1: app is not an application id"},
        {"app 480\napp 480\n", "line 2: app given twice"},
        {"user 5\n", "line 1: user is not a person's id"},
        {"user 18446744073709551616\n", "line 1: user is not a person's id"},
        {head + "port 0\n", "line 3: port is not a port"},
        {head + "port 65536\n", "line 3: port is not a port"},
        {head + "peer " + std::to_string(kConfiguredPeer) + "\n",
         "line 3: peer is not a person's id and a port"},
        {head + "peer 12 34\n", "line 3: peer is not a person's id and a port"},
        {head + "peer " + std::to_string(kConfiguredPeer) + " 1\npeer " + std::to_string(kConfiguredPeer) +
             " 2\n",
         "line 4: peer given twice"},
        {manyPeers, "line " + std::to_string(3 + SteamConfigurationFile::kMaxPeers) +
                        ": more peers than the bus serves"},
        {head + "stats\n", "line 3: stats names no file"},
        {head + "servers\n", "line 3: servers names no folder"},
        {head + "servers a\nservers b\n", "line 4: servers given twice"},
        {head + "offline now\n", "line 3: unknown setting"},
        {head + "password hunter2\n", "line 3: unknown setting"},
        {head + std::string("stats a\0b\n", 10), "line 3: holds a control character"},
        {head + "# " + std::string(SteamConfigurationFile::kMaxLineLength, 'x') + "\n",
         "line 3: longer than any setting"},
        {std::string(SteamConfigurationFile::kMaxFileSize + 1, '\n'), "larger than any configuration"},
    };
    for (const auto& c : cases)
    {
        SteamConfiguration read;
        read.appId = 99;
        std::string error;
        EXPECT_FALSE(Read(c.text, read, &error)) << c.reason;
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(read.appId, 99u) << "changed on refusal: " << c.reason;
    }
}

TEST(SteamConfigurationFile, TheEnvironmentsFileStartsThePlatformUnlessOneIsSet)
{
    test::CapturingEngine engine;
    test::ScratchFolder folder("steamconfig");
    SteamAPI_Shutdown();
    SteamConfigure(nullptr);

    SteamConfiguration fromFile;
    fromFile.appId = 480;
    fromFile.steamId = kUser;
    std::ofstream(folder / "user.cfg") << SteamConfigurationFile::Write(fromFile);
    std::ofstream(folder / "broken.cfg") << "app 480\nuser 1\n";
    {
        ConfigurationVariable variable(folder / "user.cfg");
        ASSERT_TRUE(SteamAPI_Init());
        EXPECT_EQ(SteamUser::Get()->GetSteamID(), CSteamID(kUser));
        SteamAPI_Shutdown();

        // A configuration set in the process rules.
        SteamConfiguration set = fromFile;
        set.steamId = kConfiguredPeer;
        SteamConfigure(&set);
        ASSERT_TRUE(SteamAPI_Init());
        EXPECT_EQ(SteamUser::Get()->GetSteamID(), CSteamID(kConfiguredPeer));
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
    }
    for (const std::string& path : {folder / "broken.cfg", folder / "missing.cfg"})
    {
        engine.Clear();
        ConfigurationVariable variable(path);
        EXPECT_FALSE(SteamAPI_Init()) << path;
        EXPECT_TRUE(engine.Logged("Steam configuration '" + path + "'")) << path;
    }
    EXPECT_FALSE(SteamAPI_Init());
}
