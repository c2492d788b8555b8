// Actor configuration commands, sent or executed at once, and the actor's detail-map marker.
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/recordingcontroller.h"
#include "fixtures/tempfolder.h"
#include "net/netpacket.h"
#include "objects/actor.h"
#include "objects/actorconfigcommand.h"
#include "ui/minimapgamenugget.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;

namespace
{

using Journal = std::vector<std::string>;

// Journals what happens to it and to its packet.
class JournalPacket : public NetPacket
{
public:
    // The journal is held by reference, so it has to outlive the packet, whose destructor writes
    // the last line.
    explicit JournalPacket(Journal& journal) : NetPacket(kSpawnActorPacket), mJournal(journal) {}
    ~JournalPacket() override { mJournal.push_back("packet deleted"); }

private:
    Journal& mJournal;
};

class JournalCommand : public ActorConfigCommand
{
public:
    // The 7 handed to the base class is the parent id, which the copy check at the end of the
    // first test reads back.
    JournalCommand(Journal& journal, bool travels, bool hasPacket)
        : ActorConfigCommand(7), mJournal(journal), mHasPacket(hasPacket)
    {
        // The flag is inherited, and a constructor can initialize only its own members in the
        // initializer list, so it is assigned in the body.
        mSupportsNetwork = travels;
    }
    ~JournalCommand() override { mJournal.push_back("deleted"); }
    void Execute() override { mJournal.push_back("executed"); }
    // The request is journaled before the choice between a packet and null, so a row without a
    // packet still shows that the sender asked for one.
    NetPacket* GetNetPacket() override
    {
        mJournal.push_back("packet");
        return mHasPacket ? new JournalPacket(mJournal) : nullptr;
    }

private:
    Journal& mJournal;
    bool mHasPacket;
};

// Each record feeds one row of the marker test, and the first also serves the command test.
// Handing the writer back lets the call stand directly in the argument list that builds the
// EntityWorld.
DatabaseWriter& ActorConfigRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/plain.dbr", "Class,Actor,");
    writer.AddTextRecord("records/merchant.dbr",
                         "Class,Actor,mapNuggetType,Merchant,description,tagMerchant,");
    writer.AddTextRecord("records/exit.dbr", "Class,Actor,mapNuggetType,EndlessDungeonExit,");
    writer.AddTextRecord("records/lowercase.dbr", "Class,Actor,mapNuggetType,npc,");
    writer.AddTextRecord("records/none.dbr", "Class,Actor,mapNuggetType,None,");
    writer.AddTextRecord("records/custombare.dbr", "Class,Actor,mapNuggetType,Custom,");
    writer.AddTextRecord("records/custom.dbr",
                         "Class,Actor,mapNuggetType,Custom,mapNuggetCustom,ui/markers/camp.tex,");
    return writer;
}

class ActorConfigTest : public ::testing::Test
{
protected:
    // The engine is initialized before the kit is built, and TearDown undoes the two in the
    // opposite order.
    void SetUp() override
    {
        mFolder = test::FreshFolder("actorconfig");
        mEngine = test::CreateGameEngine(mFolder);
        mEngine->Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                            "nosound", false, false);
        mKit = std::make_unique<EntityWorld>(ActorConfigRecords(mWriter));
    }
    // The controllers used here are locals of a test, so the engine's pointer is cleared before
    // the engine is destroyed, whatever state the test ended in.
    void TearDown() override
    {
        mKit.reset();
        mEngine->SetNetworkController(nullptr);
        test::DestroyGameEngine(mEngine);
        std::filesystem::remove_all(mFolder);
    }
    // This returns a value, and the fatal ASSERT macros work only in void functions. A failed
    // creation is therefore reported with the file name, and the null still goes back to the
    // caller.
    Actor* Make(const char* file)
    {
        auto* actor = mKit->manager->CreateObjectFromFile<Actor>(file);
        EXPECT_NE(actor, nullptr) << file;
        return actor;
    }

    std::filesystem::path mFolder;
    Engine* mEngine = nullptr;
    // Declared ahead of the kit that was built from it, so the writer is also destroyed after it.
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mKit;
};

} // namespace

TEST_F(ActorConfigTest, CommandsTravelOnlyWhenEverySideAllowsItAndAreExecutedHereOtherwise)
{
    enum Network
    {
        kOffline,
        kClient,
        kServer,
    };
    enum Controller
    {
        kNoController,
        kSilent,
        kTalking,
    };
    // The journal is compared as a whole, so a row fixes the order of the calls as well as their
    // presence.
    struct Row
    {
        const char* name;
        Network network;
        Controller controller;
        bool travels;
        bool hasPacket;
        Journal expected;
    };
    // Each of the first four rows breaks one condition for sending: the network, the command's own
    // flag, the controller's communications or the controller itself. None of them may ask for a
    // packet. The last row passes all four but gets a null packet, and then the command is deleted
    // without being executed.
    const Row rows[] = {
        {"offline", kOffline, kTalking, true, true, {"executed", "deleted"}},
        {"a command that cannot travel, networked", kClient, kTalking, false, true, {"executed", "deleted"}},
        {"communications off", kClient, kSilent, true, true, {"executed", "deleted"}},
        {"no controller", kServer, kNoController, true, true, {"executed", "deleted"}},
        {"sent by a client", kClient, kTalking, true, true, {"packet", "packet deleted", "deleted"}},
        {"sent by the server", kServer, kTalking, true, true, {"packet", "packet deleted", "deleted"}},
        {"sent without a packet", kClient, kTalking, true, false, {"packet", "deleted"}},
    };
    Actor* actor = Make("records/plain.dbr");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        switch (row.network)
        {
        case kOffline:
            mEngine->SetAsNetworkStub();
            break;
        case kClient:
            mEngine->SetAsNetworkClient();
            break;
        case kServer:
            mEngine->SetAsNetworkServer(false);
            break;
        }
        // The controller lives for one pass of the loop, which is why the engine's pointer is set
        // back to null at the end of the pass.
        test::RecordingController controller;
        controller.SetCommunicationsEnabled(row.controller == kTalking);
        mEngine->SetNetworkController(row.controller == kNoController ? nullptr : &controller);
        Journal journal;
        // Enqueue takes ownership of the command, as "deleted" in each expected journal shows. It
        // returns true in all the rows, so the result does not tell whether the command was sent,
        // executed or dropped.
        EXPECT_TRUE(actor->Enqueue(new JournalCommand(journal, row.travels, row.hasPacket)));
        EXPECT_EQ(journal, row.expected);
        mEngine->SetNetworkController(nullptr);
    }
    mEngine->SetAsNetworkStub();

    Journal journal;
    // LocalEnqueue executes and deletes a command that is allowed to travel and has a packet,
    // without asking for that packet.
    EXPECT_TRUE(actor->LocalEnqueue(new JournalCommand(journal, true, true)));
    EXPECT_EQ(journal, (Journal{"executed", "deleted"}));

    // Copies carry the parent and the network flag.
    JournalCommand original(journal, true, false);
    // The copy slices off the journaling part, so its destruction writes nothing. The original
    // still writes "deleted" when the test ends, into a journal declared before it and so still
    // alive.
    ActorConfigCommand copy = original;
    EXPECT_EQ(copy.GetParentId(), 7u);
    EXPECT_TRUE(copy.SupportsNetwork());
}

TEST_F(ActorConfigTest, MarkersComeFromTheKindTheRecordNames)
{
    struct Row
    {
        const char* file;
        int type;
        bool marked;
        float scale;
    };
    // A type alone does not make a marker: the bare custom record has type 14 but names no
    // texture, so it adds none. An unknown spelling such as "npc" gives -1, like a missing key.
    // The scale of an unmarked row is not read.
    const Row rows[] = {
        {"records/plain.dbr", -1, false, 0},     {"records/none.dbr", -1, false, 0},
        {"records/lowercase.dbr", -1, false, 0}, {"records/merchant.dbr", 7, true, 1.0f},
        {"records/exit.dbr", 20, true, 1.0f},    {"records/custombare.dbr", 14, false, 0},
        {"records/custom.dbr", 14, true, 0.75f},
    };
    Region region(ABBox(Vec3(), Vec3(50, 50, 50)));
    // The frame is turned a quarter about z, so x and y have left their own axes and the expected
    // direction (0, 0, 1) can only be the z axis.
    const Coords frame(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(3, 4, 5));
    mem::vector<MinimapGameNugget> markers;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.file);
        Actor* actor = Make(row.file);
        EXPECT_EQ(actor->GetMapNuggetType(), row.type);
        actor->SetCoords(WorldCoords(&region, frame));
        // All rows append to the same vector, so the check is on growth: the merchant takes it
        // from 0 to 1, the exit from 1 to 2.
        const size_t before = markers.size();
        actor->AppendDetailMapData(markers);
        // A fatal check, because back() on an empty vector is undefined.
        ASSERT_EQ(markers.size(), before + (row.marked ? 1 : 0));
        if (!row.marked)
        {
            continue;
        }
        const MinimapGameNugget& marker = markers.back();
        EXPECT_EQ(marker.type, row.type);
        EXPECT_EQ(marker.scale, row.scale);
        EXPECT_EQ(marker.texture, actor->GetCustomNuggetBitmap());
        // Only the custom kind brings its own texture. For the other marked rows both sides of the
        // check above are null.
        EXPECT_EQ(marker.texture != nullptr, row.type == Actor::kCustomMapNugget);
        EXPECT_EQ(marker.position.region, &region);
        EXPECT_EQ(marker.position.position, Vec3(3, 4, 5));
        EXPECT_EQ(marker.direction, Vec3(0, 0, 1));
        EXPECT_EQ(marker.text, actor->GetGameDescription(false, true));
        EXPECT_TRUE(marker.secondText.empty());
        EXPECT_EQ(marker.ownerKey, 0u);
    }
}
