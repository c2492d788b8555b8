// The game's door for actions and commands on a started, headless engine: what reaches the
// server (a hosting engine's own loopback host) from each kind of shim, which commands each
// shim takes, and the per-object packet records in the statistics file.
#include "net/networkshim.h"

#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/recordingcontroller.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "net/characteractionnames.h"
#include "net/connectionmanager.h"
#include "net/enginepacketcreator.h"
#include "net/netpacketbuffer.h"
#include "net/networkpacketcreatorbase.h"
#include "net/sessionpackets.h"
#include "objects/actorconfigcommand.h"
#include "objects/characteraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;
using test::RecordingController;

namespace
{

constexpr PACKET_TYPE kLookAt = kLookAtActionPacket;
constexpr PACKET_TYPE kUseItem = kUseItemConfigCmdPacket;

// A derived action's packet with a field of its own after the common ones.
class LookAtPacket : public CharacterActionPacket
{
public:
    LookAtPacket() : CharacterActionPacket(kLookAt) {}
    void Serialize(NetPacketOutBuffer& out) override { out.Add(target); }
    void Deserialize(NetPacketInBuffer& in) override { in.Remove(&target); }

    int32_t target = 0;
};

// A command's packet: the configured actor's id.
class UseItemPacket : public NetPacket
{
public:
    UseItemPacket() : NetPacket(kUseItem) {}
    uint32_t PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(*this);
        out.Add(actor);
        return out.Done(false);
    }
    bool CopyInbound(const uint8_t* bytes, int32_t length) override
    {
        NetPacketInBuffer in(GetHeader(), bytes, length);
        in.Remove(&actor);
        return !in.HasFailed() && in.GetRemaining() == 0;
    }

    uint32_t actor = 0;
};

class ShimCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override
    {
        switch (type)
        {
        case kLookAt:
            return new LookAtPacket();
        case kUseItem:
            return new UseItemPacket();
        default:
            return CreateEnginePacket(type);
        }
    }
};

// Looks at `target` when it is not 0; an action without a target does not travel.
class LookAtAction : public CharacterAction
{
public:
    LookAtAction(uint32_t actor, int32_t target) : mActor(actor), mTarget(target) {}
    CharacterActionPacket* GetNetPacket() override
    {
        if (mTarget == 0)
        {
            return nullptr;
        }
        auto* packet = new LookAtPacket();
        packet->target = mTarget;
        return packet;
    }
    uint32_t GetActorId() const override { return mActor; }
    CharacterActionPermission QueryActionPermission(const CharacterAction&) const override
    {
        return kCharacterActionPermissionQueue;
    }

private:
    uint32_t mActor;
    int32_t mTarget;
};

// Reports its destruction, so a test sees which shim took it.
class UseItemCommand : public ActorConfigCommand
{
public:
    UseItemCommand(uint32_t actor, bool travels, std::vector<uint32_t>& deleted)
        : ActorConfigCommand(actor), mDeleted(deleted)
    {
        mSupportsNetwork = travels;
    }
    ~UseItemCommand() override { mDeleted.push_back(GetParentId()); }
    NetPacket* GetNetPacket() override
    {
        auto* packet = new UseItemPacket();
        packet->actor = GetParentId();
        return packet;
    }

private:
    std::vector<uint32_t>& mDeleted;
};

DatabaseWriter& ShimRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/ogre.dbr", "Class,ProbeEntity,");
    return writer;
}

class NetworkShimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("networkshim");
        mEngine.SetLogPath((mFolder / "game").string());
        mEngine.SetBaseUserPath(mFolder.string());
        mEngine.Initialize(nullptr, test::HeadlessSettings(64, 32), false, nullptr, std::string(), false,
                           true, "nosound", false, false);
        mEngine.SetNetPacketCreator(&mCreator);
        mEngine.SetNetworkController(&mController);
        mKit = std::make_unique<EntityWorld>(ShimRecords(mWriter));
        test::SettleStartUp(mEngine);
    }

    void TearDown() override
    {
        mKit.reset();
        mEngine.SetNetworkController(nullptr);
        mEngine.SetNetPacketCreator(nullptr);
        mEngine.Shutdown();
        std::filesystem::remove_all(mFolder);
    }

    // Hosts a game whose own player is the loopback host 0, so what is sent to the server
    // arrives at this engine's server manager.
    ServerConnectionManager& Host()
    {
        mEngine.SetAsNetworkServer(false);
        auto& server = static_cast<ServerConnectionManager&>(*mEngine.GetNetworkConnectionManager());
        EXPECT_TRUE(server.ConnectToLoopback());
        return server;
    }

    // The (type, wire bytes) of every packet the server's game took since the last call.
    std::vector<std::pair<PACKET_TYPE, std::vector<uint8_t>>> Arrived(ConnectionManager& server)
    {
        server.Update(0);
        server.Update(0);
        std::vector<std::pair<PACKET_TYPE, std::vector<uint8_t>>> arrived;
        for (const auto& call : mController.CallsOf(RecordingController::Call::kProcessPacket))
        {
            arrived.emplace_back(call.packetType, call.bytes);
        }
        mController.Clear();
        return arrived;
    }

    std::string Dump(NetworkShim& shim)
    {
        const std::filesystem::path file = mFolder / "packets.csv";
        shim.DumpPacketStatsToFile(file.string().c_str());
        return test::ReadFile(file);
    }

    std::filesystem::path mFolder;
    test::CapturingEngine mEngine;
    ShimCreator mCreator;
    RecordingController mController;
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mKit;
};

const char kHeading[] = "Verbose Packet Data\n"
                        "Object Id,Parent Name,Packet Type,Max Pkt Rate (avg over 5 pkts),"
                        "Max Pkt Rate (avg over 10 pkts),Max Pkt Rate (avg over 50 pkts),"
                        "Max Pkt Rate (avg over 100 pkts),Total\n";

} // namespace

TEST_F(NetworkShimTest, ActionsAndTravellingCommandsReachTheServer)
{
    ConnectionManager& server = Host();
    NetworkShim& shim = *mEngine.GetNetworkShim();
    std::vector<uint32_t> deleted;

    LookAtAction looking(0x10000005u, 42);
    shim.SendCharacterAction(&looking);
    auto arrived = Arrived(server);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].first, kLookAt);
    LookAtPacket look;
    ASSERT_TRUE(look.CopyInbound(arrived[0].second.data(), int32_t(arrived[0].second.size())));
    EXPECT_EQ(look.target, 42);
    EXPECT_FALSE(look.hasPosition);

    // An action without a packet and a command that cannot travel send nothing.
    LookAtAction idle(0x10000005u, 0);
    shim.SendCharacterAction(&idle);
    shim.SendCharacterAction(nullptr);
    shim.SendConfigCommand(new UseItemCommand(7, false, deleted));
    shim.SendConfigCommand(nullptr);
    EXPECT_TRUE(Arrived(server).empty());

    shim.SendConfigCommand(new UseItemCommand(9, true, deleted));
    arrived = Arrived(server);
    ASSERT_EQ(arrived.size(), 1u);
    UseItemPacket use;
    ASSERT_TRUE(use.CopyInbound(arrived[0].second.data(), int32_t(arrived[0].second.size())));
    EXPECT_EQ(use.actor, 9u);
    // The server's shim took both commands, the one that stayed home too.
    EXPECT_EQ(deleted, (std::vector<uint32_t>{7, 9}));
}

TEST_F(NetworkShimTest, EachShimTakesTheCommandsItsRoleSays)
{
    ClientNetworkShim client;
    ServerNetworkShim server;
    StubNetworkShim stub;
    NetworkShim base;
    struct Row
    {
        const char* name;
        NetworkShim* shim;
        bool takes;
    };
    const Row rows[] = {
        {"client", &client, true},
        {"server", &server, true},
        {"stub", &stub, false},
        {"base", &base, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<uint32_t> deleted;
        for (bool travels : {true, false})
        {
            auto* command = new UseItemCommand(travels ? 1 : 2, travels, deleted);
            row.shim->SendConfigCommand(command);
            if (!row.takes)
            {
                delete command;
            }
        }
        // The caller deletes what the shim left it, after the shim's own deletions.
        EXPECT_EQ(deleted, (std::vector<uint32_t>{1, 2}));
    }
}

TEST_F(NetworkShimTest, TheStubSendsAndRecordsNothing)
{
    ConnectionManager& server = Host();
    StubNetworkShim stub;
    stub.SetNetworkStats(true);
    LookAtAction looking(0x10000005u, 42);
    stub.SendCharacterAction(&looking);
    std::vector<uint32_t> deleted;
    UseItemCommand command(3, true, deleted);
    stub.SendConfigCommand(&command);
    EXPECT_TRUE(Arrived(server).empty());
    EXPECT_TRUE(deleted.empty());
    const std::string dump = Dump(stub);
    EXPECT_EQ(dump.substr(dump.find("Verbose Packet Data")), kHeading);
}

TEST_F(NetworkShimTest, TheStatisticsFileHoldsOneLinePerObjectAndKind)
{
    // Offline, so the file has no link statistics; the client shim records all the same.
    mEngine.SetAsNetworkStub();
    test::TestClock clock;
    ClientNetworkShim shim;
    EXPECT_EQ(Dump(shim), kHeading) << "nothing is recorded before logging is on";

    auto* ogre = mKit->manager->CreateObjectFromFile<ProbeEntity>("records/ogre.dbr");
    ASSERT_NE(ogre, nullptr);
    const uint32_t ogreId = ogre->GetObjectId();
    const uint32_t goneId = 0x1FFFFFF0u;
    LookAtAction ogreLooks(ogreId, 5);
    LookAtAction goneLooks(goneId, 5);
    std::vector<uint32_t> deleted;
    const auto use = [&](uint32_t actor)
    { shim.SendConfigCommand(new UseItemCommand(actor, true, deleted)); };

    shim.SendCharacterAction(&ogreLooks);
    EXPECT_EQ(Dump(shim), kHeading) << "logging is off";
    shim.SetNetworkStats(true);

    // The first packet of a kind leaves the name empty; later ones name the object.
    shim.SendCharacterAction(&ogreLooks);
    use(ogreId);
    shim.SendCharacterAction(&goneLooks);
    const std::string first = std::to_string(ogreId) + ",,LookAtActionPacket,0,0,0,0,1\n" +
                              std::to_string(ogreId) + ",,UseItemConfigCmdPacket,0,0,0,0,1\n" +
                              std::to_string(goneId) + ",,LookAtActionPacket,0,0,0,0,1\n";
    EXPECT_EQ(Dump(shim), kHeading + first);

    // Five look-ats 10 ms apart: the depth-5 counter sees 5 packets in 40 ms.
    for (int i = 0; i < 4; ++i)
    {
        clock.Advance(10);
        shim.SendCharacterAction(&ogreLooks);
        shim.SendCharacterAction(&goneLooks);
    }
    // The records stay after logging is turned off, and stop growing.
    shim.SetNetworkStats(false);
    use(ogreId);
    EXPECT_EQ(Dump(shim), kHeading + std::to_string(ogreId) +
                              ",records/ogre.dbr,LookAtActionPacket,125,0,0,0,5\n" + std::to_string(ogreId) +
                              ",,UseItemConfigCmdPacket,0,0,0,0,1\n" + std::to_string(goneId) +
                              ",Unable to get object name,LookAtActionPacket,125,0,0,0,5\n");
    EXPECT_EQ(deleted, (std::vector<uint32_t>{ogreId, ogreId}));
    mKit->manager->DestroyObject(ogre);
}

TEST_F(NetworkShimTest, TheHostsFileStartsWithItsLinkStatistics)
{
    Host();
    mEngine.SetNetworkStats(true);
    LookAtAction looking(0x10000005u, 42);
    mEngine.GetNetworkShim()->SendCharacterAction(&looking);
    const std::filesystem::path file = mFolder / "host.csv";
    mEngine.DumpCharacterStatsToFile(file.string().c_str());
    const std::string dump = test::ReadFile(file);
    EXPECT_EQ(dump.rfind("Link Stats:\nReceiveStats,", 0), 0u) << dump;
    EXPECT_NE(dump.find(std::string(kHeading) + "268435461,,LookAtActionPacket,0,0,0,0,1\n"),
              std::string::npos)
        << dump;
    // An unwritable file is left alone.
    mEngine.DumpCharacterStatsToFile((mFolder / "missing" / "host.csv").string().c_str());
    EXPECT_FALSE(std::filesystem::exists(mFolder / "missing"));
}
