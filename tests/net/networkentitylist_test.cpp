// The replication lists: which entities each remote host holds, their acknowledgement countdown,
// the join padding, the client's own list, the debug views, and the server's per-client update
// that asks the game to spawn and remove entities.
#include "net/networkentitylist.h"

#include "engine/math/intvec3.h"
#include "engine/math/vec2.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/recordingcontroller.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "net/connectionmanager.h"
#include "ui/debugrendermanager.h"
#include "ui/statisticsdisplay.h"
#include "ui/winwindow.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;
using GAME::test::RecordingController;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

namespace
{

// Expected colours of the debug drawings, as red, green, blue and alpha. The tests compare them
// exactly, so they have to match what the lists queue.
constexpr Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
constexpr Color kGreen(0.0f, 1.0f, 0.0f, 1.0f);
constexpr Color kRed(1.0f, 0.0f, 0.0f, 1.0f);
constexpr Color kBlue(0.0f, 0.0f, 1.0f, 1.0f);

// Builds a view with a single plane facing +z. The tests read the distance back as planes[0].d, so
// it doubles as a tag telling which of several views an entry kept. The region may be null, which
// stands for a view in no region.
WorldFrustum ViewIn(Region* region, float distance)
{
    Frustum planes;
    planes.AddPlane(Plane(Vec3(0.0f, 0.0f, 1.0f), distance));
    return WorldFrustum(region, planes);
}

// Six inward planes around a box.
Frustum BoxFrustum(const Vec3& centre, const Vec3& half)
{
    // With normal n and offset d, a point p is inside when n·p + d >= 0 for all six planes. The
    // low side therefore takes -lo and the high side +hi. For centre 0 and half 10 both x offsets
    // are 10: x = 5 gives 15 and 5, inside, while x = 12 gives 22 and -2, outside.
    Frustum f;
    const Vec3 lo = centre - half;
    const Vec3 hi = centre + half;
    f.AddPlane(Plane(Vec3(1, 0, 0), -lo.x));
    f.AddPlane(Plane(Vec3(-1, 0, 0), hi.x));
    f.AddPlane(Plane(Vec3(0, 1, 0), -lo.y));
    f.AddPlane(Plane(Vec3(0, -1, 0), hi.y));
    f.AddPlane(Plane(Vec3(0, 0, 1), -lo.z));
    // Planes keep the order they are added in, so this is plane 5, the one the debug text test
    // looks up as (0, 0, -1, 10).
    f.AddPlane(Plane(Vec3(0, 0, -1), hi.z));
    return f;
}

// Adds the one record the probes are made from and returns the same writer, so the call can stand
// directly as the argument of the EntityWorld constructor.
DatabaseWriter& EntityListRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/creatures/probe.dbr", "Class,ProbeEntity,");
    return writer;
}

// Matches a whole line exactly, not a part of it, so a changed count or number formatting in the
// statistics text makes the check fail.
bool HasLine(const mem::vector<StatisticsDisplay::Line>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const StatisticsDisplay::Line& line) { return line.text == text; });
}

// A started server engine with one loaded region ("arena", box half 200 around its origin), the
// recording controller of the game and entities made from one record.
class ReplicationTest : public ::testing::Test
{
protected:
    // Brings the engine up first, then the entity kit, then the region with its level, because
    // each step uses the one before. The tests start in the server role; those about clients or
    // the stub switch the role themselves.
    void SetUp() override
    {
        mFolder = test::FreshFolder("networkentitylist");
        mLog.SetLogPath((mFolder / "game").string());
        mLog.SetBaseUserPath(mFolder.string());
        // A window gives the engine its statistics text.
        ASSERT_TRUE(mWindow.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
        mLog.Initialize(&mWindow, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                        "nosound", false, false);
        // The server role comes before any use of ServerList(), which reaches the list through the
        // server connection manager.
        mLog.SetAsNetworkServer(false);
        mLog.SetNetworkController(&mController);
        mKit = std::make_unique<EntityWorld>(EntityListRecords(mWriter));
        World* world = mLog.GetWorld();
        ASSERT_NE(world, nullptr);
        world->AddRegion("arena", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(200, 200, 200)), RegionId());
        // The level is finished with its space and PostLoad before it is attached to the region.
        // Place() puts entities into this region, and the client list test expects GetLevel(false)
        // to find the level already there.
        Level* level = new Level(world->GetRegion(0));
        level->NewSpace(Vec2(200.0f, 200.0f));
        level->PostLoad(false);
        world->GetRegion(0)->SetLevel(level);
        world->GetRegion(0)->SetBoundingBox(ABBox(Vec3(), Vec3(200, 200, 200)));
        // Drops what the set-up itself queued and logged, and what an earlier test left in the
        // shared debug queue, so a test can compare whole logs and queues with only its own
        // output.
        Singleton<DebugRenderManager>::Get()->ClearQueue();
        mLog.Clear();
    }

    void TearDown() override
    {
        // The objects are collected into a separate list first, so that taking entities out of the
        // world does not disturb the walk over them.
        mem::vector<const Object*> live;
        mKit->manager->GetObjectList(live);
        for (const Object* object : live)
        {
            if (Entity* entity = DynamicCast<Entity>(const_cast<Object*>(object)))
            {
                mLog.GetWorld()->RemoveEntity(entity, false);
            }
        }
        // The kit goes while the engine is still running, and the controller is detached before
        // the shutdown so that nothing done there is recorded by or sent to it.
        mKit.reset();
        mLog.SetNetworkController(nullptr);
        mLog.Shutdown();
        std::filesystem::remove_all(mFolder);
    }

    Region* Arena() const { return mLog.GetWorld()->GetRegion(0); }
    NetworkEntityList* ServerList() const
    {
        return mLog.GetServerConnectionManager()->GetNetworkEntityList();
    }

    // A probe at p of the arena that the server may spawn on clients, or not.
    ProbeEntity* Place(const Vec3& p, bool spawn = true, unsigned id = 0)
    {
        auto* entity = mKit->manager->CreateObjectFromFile<ProbeEntity>("records/creatures/probe.dbr", id);
        // Decides whether the server may send this probe to clients. Tests pass false for an
        // entity that lies in a client's view and must still not be spawned there.
        entity->SetShouldServerSpawn(spawn);
        const Coords at(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), p);
        // The axes are the identity, so p is the plain position in the arena. A failed insertion
        // is reported with EXPECT because the ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(mLog.GetWorld()->AddEntity(entity, WorldCoords(Arena(), at), false));
        return entity;
    }
    // A probe that is not in the world.
    ProbeEntity* Make(unsigned id = 0)
    {
        return mKit->manager->CreateObjectFromFile<ProbeEntity>("records/creatures/probe.dbr", id);
    }

    // The records at a priority, in the category that reaches the log files.
    std::vector<std::string> Lines(LogPriority priority) const
    {
        std::vector<std::string> lines;
        for (const auto& record : mLog.Records())
        {
            // Both priority and category have to match. Records keep the order they were logged
            // in, which lets the tests compare a complete sequence of messages and so notice extra
            // or missing ones.
            if (record.mPriority == priority && record.mCategory == gLogRelease)
            {
                lines.push_back(record.mText);
            }
        }
        return lines;
    }

    std::filesystem::path mFolder;
    // Members are destroyed in reverse order, so the window declared here outlives the engine that
    // was initialised with its address.
    WinWindow mWindow;
    test::CapturingEngine mLog;
    RecordingController mController;
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mKit;
};

// ---- The plain list ---------------------------------------------------------------------------

TEST(NetworkEntityList, OneEntryPerHostInCreationOrder)
{
    NetworkEntityList list;
    Region region(ABBox(Vec3(), Vec3(10.0f, 10.0f, 10.0f)));
    // Host 4 is created before host 2, so the index order checked below can only come from
    // creation and not from sorting by host id.
    list.CreateNewClient(4);
    list.CreateNewClient(2, ViewIn(&region, 1.0f));
    // A host that has an entry keeps it as it is.
    list.CreateNewClient(2, ViewIn(nullptr, 9.0f));
    list.CreateNewClient(4);
    ASSERT_EQ(list.GetNumClients(), 2);
    ASSERT_NE(list.GetClient(4), nullptr);
    EXPECT_EQ(list.GetClientByIndex(0), list.GetClient(4));
    // An entry made without a view starts with a null region and no planes, which is how a host
    // that has not yet reported its view looks.
    EXPECT_EQ(list.GetClient(4)->frustum.region, nullptr);
    EXPECT_EQ(list.GetClient(4)->frustum.frustum.numPlanes, 0u);
    EXPECT_EQ(list.GetClient(2)->frustum.region, &region);
    // Still the distance of the first view: the second CreateNewClient for host 2 passed 9 and a
    // null region, and neither replaced anything.
    EXPECT_EQ(list.GetClient(2)->frustum.frustum.planes[0].d, 1.0f);
    EXPECT_EQ(list.GetClient(7), nullptr);

    EXPECT_FALSE(list.IsClientActive(2));
    list.ActivateClient(2);
    // Activating a host without an entry is ignored and does not make one.
    list.ActivateClient(7);
    EXPECT_TRUE(list.IsClientActive(2));
    EXPECT_FALSE(list.IsClientActive(7));

    // The plain list records no views, lends none to the world and adds nothing to every client.
    list.UpdateFrustum(9, ViewIn(&region, 3.0f), Sphere());
    // Here the plain list differs from ServerEntityList, where the first view of an unknown host
    // creates its entry.
    EXPECT_EQ(list.GetClient(9), nullptr);
    mem::vector<WorldFrustum> frusta;
    mem::vector<Sphere> spheres;
    list.GetClientFrustumList(frusta, spheres);
    EXPECT_TRUE(frusta.empty());

    list.RemoveClient(4);
    EXPECT_EQ(list.GetNumClients(), 1);
    EXPECT_EQ(list.GetClient(2)->hostId, 2);
    list.RemoveAllClients();
    EXPECT_EQ(list.GetNumClients(), 0);
}

// Drives each refusal once and compares the complete error log, so both the wording and the order
// of the messages are fixed. Later steps repeat the operations with valid arguments and expect no
// error.
TEST_F(ReplicationTest, AddingAndRemovingRefusesUnknownHostsAndDuplicatesWithALogLine)
{
    NetworkEntityList list;
    ProbeEntity* first = Make();
    ProbeEntity* second = Make();
    list.CreateNewClient(1);
    list.CreateNewClient(2);

    list.AddEntity(1, first, 1000);
    list.AddEntity(1, first, 5);
    list.AddEntity(6, first, 1000);
    list.RemoveEntity(2, second);
    list.RemoveEntity(6, second);
    EXPECT_EQ(
        Lines(kLogError),
        (std::vector<std::string>{
            "NetworkEntityList::AddEntity - attempt to add duplicate entity (records/creatures/probe.dbr) to "
            "host 1",
            "NetworkEntityList::AddEntity - entity (records/creatures/probe.dbr) added to unknown host (6).",
            "NetworkEntityList::RemoveEntity - attempt to remove nonexistent entity "
            "(records/creatures/probe.dbr) "
            "from host 2",
            "NetworkEntityList::RemoveEntity - entity (records/creatures/probe.dbr) removed from unknown "
            "host (6).",
        }));
    // The duplicate kept the first timeout.
    EXPECT_THAT(list.GetClient(1)->entities, ElementsAre(Pair(first, 1000)));
    EXPECT_TRUE(list.GetClient(2)->entities.empty());

    // From here the first probe is on hosts 1 and 2 and the second only on host 2, so a lookup
    // that ignored the host would give a wrong answer.
    list.AddEntity(2, first, 700);
    list.AddEntity(2, second, 700);
    EXPECT_TRUE(list.IsEntityExistOnClient(2, second));
    EXPECT_FALSE(list.IsEntityExistOnClient(1, second));
    EXPECT_FALSE(list.IsEntityExistOnClient(6, first));

    // An acknowledgement ends the countdown; for an unknown host or entity it is silent.
    mLog.Clear();
    // Of these three calls only the first names an entity its host holds, so exactly one
    // acknowledgement line may appear.
    list.RemoveTimeout(2, second);
    list.RemoveTimeout(1, second);
    list.RemoveTimeout(6, first);
    // A timeout of -1 marks an acknowledged entity, one that no longer counts down.
    EXPECT_EQ(list.GetClient(2)->entities[second], -1);
    // Uses count() because operator[] would insert the missing entity and hide whether
    // RemoveTimeout had added it.
    EXPECT_EQ(list.GetClient(1)->entities.count(second), 0u);
    const std::vector<std::string> acks = Lines(kLogNormal);
    ASSERT_EQ(acks.size(), 1u);
    // The message carries the entity's memory address, which differs between runs, so only the
    // text before and after it is compared.
    EXPECT_NE(acks[0].find("NetworkEntityList: Client 2 acked entity 0x"), std::string::npos);
    EXPECT_NE(acks[0].find(" 'records/creatures/probe.dbr' (" + std::to_string(second->GetObjectId()) + ")"),
              std::string::npos);
    EXPECT_TRUE(Lines(kLogError).empty());

    list.RemoveEntity(2, second);
    EXPECT_FALSE(list.DoesEntityExistOnAnyClient(second));
    // The first probe is held by both hosts, and one call takes it off both without an error.
    list.RemoveEntityFromAllClients(first);
    EXPECT_FALSE(list.DoesEntityExistOnAnyClient(first));
    EXPECT_TRUE(Lines(kLogError).empty());
    // The plain list is no client list: nothing reaches the game.
    EXPECT_TRUE(mController.GetCalls().empty());
}

TEST_F(ReplicationTest, ListedEntitiesAboutToBeDestroyedAreCountedAndNamed)
{
    NetworkEntityList list;
    ProbeEntity* kept = Make();
    ProbeEntity* doomed = Make();
    list.CreateNewClient(3);
    list.CreateNewClient(5);
    list.AddEntity(3, kept, -1);
    list.AddEntity(3, doomed, -1);
    list.AddEntity(5, doomed, 1000);
    // Returns the number of bad entries, so 0 means that no listed entity is pending destruction.
    EXPECT_EQ(list.TestListValidity(), 0u);

    mKit->manager->DestroyObject(doomed);
    // Entries are counted, not distinct entities: the doomed probe is listed for hosts 3 and 5 and
    // gives 2, with one error line for each host. The kept probe adds nothing.
    EXPECT_EQ(list.TestListValidity(), 2u);
    EXPECT_EQ(
        Lines(kLogError),
        (std::vector<std::string>{
            "Entity 'records/creatures/probe.dbr' is pending destruction but is still on the client list "
            "for host 3",
            "Entity 'records/creatures/probe.dbr' is pending destruction but is still on the client list "
            "for host 5",
        }));
    // The lists hold plain pointers, so the doomed entity is taken off them while its object is
    // still only pending destruction.
    list.RemoveEntityFromAllClients(doomed);
}

// Checks copy construction and assignment alike. Both results have to stay usable after the
// original is destroyed, and a change to one must not reach the other, which would fail if the
// entries were shared.
TEST_F(ReplicationTest, ACopyOwnsItsOwnEntries)
{
    ProbeEntity* entity = Make();
    auto original = std::make_unique<ServerEntityList>();
    original->CreateNewClient(2);
    original->AddEntity(2, entity, 500);
    ServerEntityList copy(*original);
    NetworkEntityList assigned;
    assigned.CreateNewClient(9);
    // Assigning a server list to a plain one copies only the base part. It also replaces the old
    // content, so host 9 is gone afterwards.
    assigned = *original;
    original.reset();

    for (NetworkEntityList* list : {static_cast<NetworkEntityList*>(&copy), &assigned})
    {
        ASSERT_EQ(list->GetNumClients(), 1);
        EXPECT_EQ(list->GetClient(9), nullptr);
        EXPECT_TRUE(list->IsEntityExistOnClient(2, entity));
        // Creating host 2 had put the original into its join padding. The lengthened timeout
        // belongs to the base part and therefore travels with both copies.
        EXPECT_EQ(list->GetLocalOperationTimeout(), ServerEntityList::kJoinOperationTimeout);
    }
    copy.RemoveClient(2);
    EXPECT_TRUE(assigned.IsEntityExistOnClient(2, entity));
}

// ---- The server list ---------------------------------------------------------------------------

TEST(ServerEntityList, ClientViewsJoinTheStreamingOnceTheClientIsActive)
{
    ServerEntityList list;
    EXPECT_EQ(list.GetLocalOperationTimeout(), 1000);
    EXPECT_FALSE(list.IsTimeoutPadded());
    Region region(ABBox(Vec3(), Vec3(10.0f, 10.0f, 10.0f)));

    // The first view of a host makes its entry, and a joining host lengthens the timeout.
    list.UpdateFrustum(5, ViewIn(&region, 2.0f), Sphere(Vec3(1.0f, 0.0f, 0.0f), 8.0f));
    ASSERT_NE(list.GetClient(5), nullptr);
    EXPECT_TRUE(list.IsTimeoutPadded());
    EXPECT_EQ(list.GetLocalOperationTimeout(), 35000);
    // A later view of a known host replaces the stored one, so the distance read back is 3 and no
    // longer 2.
    list.UpdateFrustum(5, ViewIn(&region, 3.0f), Sphere(Vec3(1.0f, 0.0f, 0.0f), 8.0f));
    EXPECT_EQ(list.GetClient(5)->frustum.frustum.planes[0].d, 3.0f);
    EXPECT_EQ(list.GetClient(5)->sphere.radius, 8.0f);

    list.UpdateFrustum(6, ViewIn(nullptr, 1.0f), Sphere());
    // A new entry takes its sphere from the host's next view.
    list.UpdateFrustum(7, ViewIn(&region, 4.0f), Sphere(Vec3(), 2.0f));
    list.UpdateFrustum(7, ViewIn(&region, 4.0f), Sphere(Vec3(), 2.0f));
    // Three hosts cover the cases: 5 has a region but is inactive, 6 is active but its view has no
    // region, and 7 is active with a region. Only host 7 qualifies.
    list.ActivateClient(6);
    list.ActivateClient(7);

    // Appended after what the lists already hold; inactive hosts and views in no region are left out.
    mem::vector<WorldFrustum> frusta(1);
    mem::vector<Sphere> spheres(1);
    list.GetClientFrustumList(frusta, spheres);
    ASSERT_EQ(frusta.size(), 2u);
    ASSERT_EQ(spheres.size(), 2u);
    EXPECT_EQ(frusta[1].frustum.planes[0].d, 4.0f);
    EXPECT_EQ(spheres[1].radius, 2.0f);
}

TEST_F(ReplicationTest, UnacknowledgedEntitiesExpireWhenTheirCountdownReachesZero)
{
    struct Case
    {
        const char* what;
        int timeout;
        std::vector<int> frames;
        bool listed;
        int left;
    };
    // Each frame is subtracted from the timeout, and the entity goes once the rest is zero or
    // less. 1000 - 400 - 400 - 200 = 0 expires, while a last frame of 199 leaves 1. The frame of
    // 5000 overshoots to -4000, which must count as expired and not be mistaken for the
    // acknowledged mark -1.
    const Case cases[] = {
        {"reaching exactly zero expires", 1000, {400, 400, 200}, false, 0},
        {"one millisecond left stays", 1000, {400, 400, 199}, true, 1},
        {"one long frame expires", 1000, {5000}, false, 0},
        {"acknowledged never expires", -1, {100000, 100000}, true, -1},
        {"a frame without time changes nothing", 10, {0, 0}, true, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ServerEntityList list;
        ProbeEntity* entity = Make();
        // An acknowledged companion in each case shows that an expiry removes its own entry alone.
        ProbeEntity* acked = Make();
        list.CreateNewClient(4);
        list.AddEntity(4, entity, c.timeout);
        list.AddEntity(4, acked, -1);
        // Clears the lines of the previous case, so the comparison below sees only what these
        // frames logged.
        mLog.Clear();
        for (const int frame : c.frames)
        {
            list.Update(frame);
        }
        EXPECT_EQ(list.IsEntityExistOnClient(4, entity), c.listed);
        EXPECT_TRUE(list.IsEntityExistOnClient(4, acked));
        if (c.listed)
        {
            // The remaining time is checked only for entities that stay; for the expired cases the
            // value in the table is not used.
            EXPECT_EQ(list.GetClient(4)->entities[entity], c.left);
            EXPECT_TRUE(Lines(kLogNormal).empty());
        }
        else
        {
            EXPECT_EQ(
                Lines(kLogNormal),
                (std::vector<std::string>{"NetworkEntityList: Removing entity (records/creatures/probe.dbr) "
                                          "from client 4 due to timeout."}));
        }
        EXPECT_TRUE(Lines(kLogError).empty());
    }
}

TEST_F(ReplicationTest, TheCountdownRunsForEveryClientAndDropsOnlyThatClientsCopy)
{
    ServerEntityList list;
    ProbeEntity* entity = Make();
    list.CreateNewClient(1);
    list.CreateNewClient(2);
    list.AddEntity(1, entity, 300);
    list.AddEntity(2, entity, 600);
    // Host 1 reaches 300 - 300 = 0 and loses the entity, while host 2 has 600 - 300 = 300 left and
    // loses it in the next update.
    list.Update(300);
    EXPECT_FALSE(list.IsEntityExistOnClient(1, entity));
    EXPECT_TRUE(list.IsEntityExistOnClient(2, entity));
    EXPECT_EQ(list.GetClient(2)->entities[entity], 300);
    list.Update(300);
    EXPECT_FALSE(list.DoesEntityExistOnAnyClient(entity));
}

TEST_F(ReplicationTest, AJoiningClientGetsLongerTimeoutsForTwentySeconds)
{
    // Two times are at work here. The join padding follows this clock, which moves only by
    // Advance(), while the entity countdowns use the milliseconds passed to Update().
    test::TestClock clock;
    ServerEntityList list;
    ProbeEntity* early = Make();
    ProbeEntity* late = Make();

    list.CreateNewClient(1);
    EXPECT_EQ(Lines(kLogWarning),
              (std::vector<std::string>{"NetworkEntityList: increasing timeout for client join."}));
    list.CreateNewClient(2);
    // Adds the entity with the list's current timeout, which is 35000 for both hosts while the
    // padding lasts.
    list.AddEntityToAllClients(early);
    EXPECT_THAT(list.GetClient(1)->entities, ElementsAre(Pair(early, 35000)));
    EXPECT_THAT(list.GetClient(2)->entities, ElementsAre(Pair(early, 35000)));

    // A second join restarts the padding without adding an entry.
    clock.Advance(15000);
    // The padding is measured from the latest join. At the first update below, 30 seconds have
    // passed since the first join but only 15 since this one, so it must still hold.
    list.CreateNewClient(1);
    EXPECT_EQ(list.GetNumClients(), 2);
    clock.Advance(15000);
    mLog.Clear();
    list.Update(100);
    EXPECT_TRUE(list.IsTimeoutPadded());
    EXPECT_TRUE(Lines(kLogWarning).empty());

    clock.Advance(4999);
    list.Update(100);
    EXPECT_TRUE(list.IsTimeoutPadded());
    // 15000 + 4999 + 1 = 20000 ms after the second join: the padding ends exactly at twenty
    // seconds, not a millisecond earlier.
    clock.Advance(1);
    list.Update(100);
    EXPECT_FALSE(list.IsTimeoutPadded());
    EXPECT_EQ(list.GetLocalOperationTimeout(), 1000);
    EXPECT_EQ(Lines(kLogWarning),
              (std::vector<std::string>{"NetworkEntityList: Increased entity timeout ended."}));

    // Entities already listed keep their long countdown; new ones get a second.
    list.HandleCreatedEntity(late);
    // The early entity has been through three updates of 100, so 35000 - 300 = 34700 are left.
    // Ending the padding does not shorten it.
    EXPECT_THAT(list.GetClient(1)->entities, UnorderedElementsAre(Pair(early, 34700), Pair(late, 1000)));
    list.Update(100);
    // The end of the padding is reported once; a further update adds no second warning.
    EXPECT_EQ(Lines(kLogWarning).size(), 1u);
}

// ---- The client list ---------------------------------------------------------------------------

TEST_F(ReplicationTest, AClientListsEntitiesUnderTheHostThatCreatedThemAndTellsTheGameWhenTheyGo)
{
    ClientEntityList list;
    ProbeEntity* fromHost3 = Place(Vec3(1, 0, 1), false, mKit->manager->CreateObjectIDForHost(3));
    ProbeEntity* fromHost0 = Place(Vec3(2, 0, 1), false, mKit->manager->CreateObjectIDForHost(0));
    // The top four bits of an object id hold the host that created it. The client list files an
    // entity by this number, so the id alone decides its entry.
    ASSERT_EQ(fromHost3->GetObjectId() >> 28, 3u);
    // The world told the game of both additions.
    EXPECT_EQ(mController.CallsOf(RecordingController::Call::kEntityAdded).size(), 2u);
    // Forgets the calls made when the probes were placed, so everything recorded from here on
    // comes from the list.
    mController.Clear();
    Level* level = Arena()->GetLevel(false);
    ASSERT_NE(level, nullptr);

    list.HandleCreatedEntity(fromHost3);
    list.HandleCreatedEntity(fromHost0);
    ASSERT_EQ(list.GetNumClients(), 2);
    EXPECT_EQ(list.GetClientByIndex(0)->hostId, 3);
    // An entity from an unknown host creates that host's entry, which starts inactive. Its
    // entities get -1, so on a client they have no countdown.
    EXPECT_FALSE(list.GetClient(3)->active);
    EXPECT_THAT(list.GetClient(3)->entities, ElementsAre(Pair(fromHost3, -1)));
    EXPECT_THAT(list.GetClient(0)->entities, ElementsAre(Pair(fromHost0, -1)));
    // Listing joins the level's network updates.
    EXPECT_TRUE(level->IsInNetworkList(fromHost3));
    EXPECT_TRUE(level->IsInNetworkList(fromHost0));

    // Removal for a single host takes the entity out of the level's network updates but does not
    // tell the game. Only the removal from all clients below does that.
    list.RemoveEntity(0, fromHost0);
    EXPECT_FALSE(list.DoesEntityExistOnAnyClient(fromHost0));
    EXPECT_FALSE(level->IsInNetworkList(fromHost0));
    EXPECT_TRUE(mController.GetCalls().empty());

    // Gone from every host: the game forgets the object id.
    list.RemoveEntityFromAllClients(fromHost3);
    EXPECT_FALSE(list.DoesEntityExistOnAnyClient(fromHost3));
    EXPECT_FALSE(level->IsInNetworkList(fromHost3));
    const auto forgotten = mController.CallsOf(RecordingController::Call::kEntityRemoved);
    ASSERT_EQ(forgotten.size(), 1u);
    EXPECT_EQ(forgotten[0].objectId, fromHost3->GetObjectId());
    EXPECT_EQ(mController.GetCalls().size(), 1u);

    // Without a controller the list still works and nobody is told.
    mLog.SetNetworkController(nullptr);
    list.HandleCreatedEntity(fromHost3);
    list.RemoveEntityFromAllClients(fromHost3);
    EXPECT_FALSE(list.DoesEntityExistOnAnyClient(fromHost3));
    // Still the one call from before: the second round ran while no controller was set.
    EXPECT_EQ(mController.GetCalls().size(), 1u);
}

// ---- Debug views -------------------------------------------------------------------------------

TEST_F(ReplicationTest, TheServerViewDrawsEachClientsFrustumAndWhatItSpawnsInTheHostsColour)
{
    const WorldFrustum view(Arena(), BoxFrustum(Vec3(0, 0, 0), Vec3(10, 10, 10)));
    ProbeEntity* shown = Place(Vec3(2, 0, 2));
    ProbeEntity* hidden = Place(Vec3(3, 0, 3), false);
    ProbeEntity* away = Place(Vec3(150, 0, 150));
    NetworkEntityList* list = ServerList();
    // Neither host is activated, and both are still drawn: the debug view does not depend on the
    // active flag.
    for (const int host : {0, 7})
    {
        list->UpdateFrustum(host, view, Sphere());
    }
    // Only host 7 gets list entries. The far one lies outside its view and triggers the warning
    // line, while host 0 shows the counts for an empty list.
    list->AddEntity(7, away, -1);
    list->AddEntity(7, shown, -1);

    StatisticsDisplay* statistics = mLog.GetStatisticsDisplay();
    statistics->Clear();
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    list->DebugRender(nullptr);

    const mem::vector<StatisticsDisplay::Line> lines = statistics->GetLines();
    EXPECT_TRUE(HasLine(lines, "Client 0 Frustum:"));
    EXPECT_TRUE(HasLine(lines, "   plane 5 (0.000000, 0.000000, -1.000000, 10.000000)"));
    // The total of 2 counts the entities inside the view, shown and hidden. Only the shown one may
    // spawn on clients, which gives 1, and the list of host 0 is empty.
    EXPECT_TRUE(HasLine(lines, "   Client 0: 1 entities spawned, 2 total, 0 in list."));
    EXPECT_TRUE(HasLine(lines, "records/creatures/probe.dbr (" + std::to_string(away->GetObjectId()) +
                                   ") in list but not in frustum!"));
    EXPECT_TRUE(HasLine(lines, "   Client 7: 1 entities spawned, 2 total, 2 in list."));

    // Per client: its frustum in green and the expanded one in white.
    const auto& frusta = debug->GetQueuedFrusta();
    ASSERT_EQ(frusta.size(), 4u);
    EXPECT_EQ(frusta[0].color, kGreen);
    EXPECT_EQ(frusta[0].region, Arena());
    EXPECT_EQ(frusta[0].frustum.planes[0].d, 10.0f);
    EXPECT_EQ(frusta[1].color, kWhite);
    // The expanded frustum moves each plane outwards by 30, so the offset goes from 10 to 40.
    EXPECT_EQ(frusta[1].frustum.planes[0].d, 40.0f);

    // Host 0 draws white, host 7 black; only the spawnable entity, with its short name.
    const auto& circles = debug->GetQueuedCircles();
    // One circle per host, both for the same entity: the hidden probe may not spawn on clients,
    // and the far one is outside both views although host 7 lists it.
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_EQ(circles[0].color, kWhite);
    EXPECT_EQ(circles[1].color, Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(circles[0].centre, Vec3(2, 0, 2));
    EXPECT_EQ(circles[0].radius, 0.5f);
    const auto& texts = debug->GetQueuedTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "probe.dbr (" + std::to_string(shown->GetObjectId()) + ")");
    EXPECT_EQ(texts[0].region, Arena());
    (void)hidden;
    // The debug queue is a singleton that outlives the test, so the queued shapes are dropped
    // here.
    debug->ClearQueue();
}

TEST_F(ReplicationTest, TheServerComparesItsViewWithWhatAClientReports)
{
    const WorldFrustum view(Arena(), BoxFrustum(Vec3(0, 0, 0), Vec3(10, 10, 10)));
    ProbeEntity* both = Place(Vec3(1, 0, 1));
    ProbeEntity* serverOnly = Place(Vec3(2, 0, 2));
    ProbeEntity* elsewhere = Place(Vec3(150, 0, 150));
    // A list local to the test stays the same object while the engine changes its role below.
    ServerEntityList server;
    ServerEntityList* list = &server;
    list->UpdateFrustum(2, view, Sphere());
    StatisticsDisplay* statistics = mLog.GetStatisticsDisplay();
    const uint32_t unknown = 0x0ABCDEF;
    // The report shares one entity with the server's view, leaves out serverOnly, and adds two
    // that the view lacks: a real entity elsewhere and an id that belongs to no object.
    const mem::vector<uint32_t> reported = {both->GetObjectId(), elsewhere->GetObjectId(), unknown};

    // Nothing reported, or reported while this engine was a client: nothing compared.
    mLog.SetAsNetworkClient();
    // The report is dropped because the engine is a client at this moment. The dump after the
    // return to the server role prints nothing, which shows that it was not kept for later.
    list->DebugValidateClient(2, &reported);
    list->DebugDumpDiscrepancies(2);
    mLog.SetAsNetworkServer(false);
    statistics->Clear();
    list->DebugDumpDiscrepancies(2);
    EXPECT_TRUE(statistics->GetLines().empty());

    list->DebugValidateClient(2, &reported);
    // A null report does not erase the one before it, as the dump still shows the differences of
    // the first report.
    list->DebugValidateClient(2, nullptr);
    list->DebugDumpDiscrepancies(2);
    const mem::vector<StatisticsDisplay::Line> lines = statistics->GetLines();
    std::vector<std::string> texts;
    for (const auto& line : lines)
    {
        texts.push_back(line.text);
    }
    // The shared entity is not mentioned. An id the server can resolve is printed with its record
    // name even when it lies outside the view, and an unresolved one is printed as (NULL).
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Client 2 entity out-of syncs:",
                         "   Only on server: " + std::to_string(serverOnly->GetObjectId()) +
                             ": records/creatures/probe.dbr",
                         "   Only on client: " + std::to_string(elsewhere->GetObjectId()) +
                             " records/creatures/probe.dbr",
                         "   Only on client: " + std::to_string(unknown) + " (NULL)",
                     }));

    // An unknown host, or one whose view has no region, is not compared.
    statistics->Clear();
    list->DebugDumpDiscrepancies(5);
    list->UpdateFrustum(6, WorldFrustum(nullptr, view.frustum), Sphere());
    list->DebugDumpDiscrepancies(6);
    EXPECT_TRUE(statistics->GetLines().empty());
}

TEST_F(ReplicationTest, AClientDrawsItsListByAcknowledgement)
{
    mLog.SetAsNetworkClient();
    ClientEntityList list;
    StatisticsDisplay* statistics = mLog.GetStatisticsDisplay();
    statistics->Clear();

    ProbeEntity* own = Place(Vec3(1, 0, 1));
    ProbeEntity* acked = Place(Vec3(2, 0, 2));
    ProbeEntity* waiting = Place(Vec3(3, 0, 3));
    ProbeEntity* inactive = Place(Vec3(4, 0, 4));
    // This probe is acknowledged as well, so its blue circle below shows that being inactive takes
    // precedence over the green of an acknowledged entity.
    inactive->Activate(false);
    list.CreateNewClient(0);
    list.CreateNewClient(5);
    list.AddEntity(0, own, 1000);
    list.AddEntity(5, acked, -1);
    list.AddEntity(5, waiting, 1000);
    list.AddEntity(5, inactive, -1);

    const WorldFrustum ownView = ViewIn(Arena(), 4.0f);
    list.DebugRender(&ownView);
    const mem::vector<StatisticsDisplay::Line> lines = statistics->GetLines();
    EXPECT_TRUE(HasLine(lines, "My Frustum:"));
    EXPECT_TRUE(HasLine(lines, "   plane 0 (0.000000, 0.000000, 1.000000, 4.000000)"));
    EXPECT_TRUE(HasLine(lines, "Client 0: 1 Entities"));
    // The number in this line is the index in the list, not the host id: host 5 was created second
    // and appears as client 1.
    EXPECT_TRUE(HasLine(lines, "Client 1: 3 Entities"));

    // Each probe stands at its own x, which identifies its circle. Sorting by x keeps the check
    // independent of the order in which the list walks its entities.
    std::vector<std::pair<float, Color>> drawn;
    for (const auto& circle : Singleton<DebugRenderManager>::Get()->GetQueuedCircles())
    {
        drawn.emplace_back(circle.centre.x, circle.color);
    }
    std::sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The probe under host 0 is white although its timeout is still running. Under host 5 an
    // acknowledged probe is green and a waiting one red.
    EXPECT_EQ(drawn, (std::vector<std::pair<float, Color>>{
                         {1.0f, kWhite}, {2.0f, kGreen}, {3.0f, kRed}, {4.0f, kBlue}}));
    Singleton<DebugRenderManager>::Get()->ClearQueue();
}

// ---- The server's per-client update ------------------------------------------------------------

TEST_F(ReplicationTest, TheServerAsksTheGameToSpawnWhatAClientSeesAndRemoveWhatItNoLongerSees)
{
    // The client looks at the box |x|, |y|, |z| <= 10; it is sent what lies within 30 more.
    const WorldFrustum view(Arena(), BoxFrustum(Vec3(0, 0, 0), Vec3(10, 10, 10)));
    ProbeEntity* inSight = Place(Vec3(5, 0, 5));
    // At x = 35 it is outside the view of 10 but inside the widened limit of 10 + 30 = 40, so it
    // has to be spawned. The probe at 120 is beyond both.
    ProbeEntity* inMargin = Place(Vec3(35, 0, 0));
    ProbeEntity* notForClients = Place(Vec3(6, 0, 6), false);
    ProbeEntity* farAway = Place(Vec3(120, 0, 0));
    ProbeEntity* alreadyThere = Place(Vec3(7, 0, 7));
    ProbeEntity* leftAcked = Place(Vec3(150, 0, 0));
    ProbeEntity* leftUnacked = Place(Vec3(-150, 0, 0));
    ProbeEntity* leftAcked2 = Place(Vec3(0, 0, 150));
    (void)notForClients;
    (void)farAway;
    mController.Clear();

    // Offline, or before the client is active: nothing is asked.
    mLog.SetAsNetworkStub();
    mLog.UpdateFrustum(3, view, Sphere());
    mLog.SetAsNetworkServer(false);
    // This view creates the entry for host 3 in the server's list, but the entry is inactive until
    // ActivateClient, so no spawns are requested yet.
    mLog.UpdateFrustum(3, view, Sphere());
    EXPECT_TRUE(mController.GetCalls().empty());

    NetworkEntityList* list = ServerList();
    list->ActivateClient(3);
    // The list now covers the cases: one entity in view that the client already has, two
    // acknowledged ones out of view, and one out of view whose countdown still runs.
    list->AddEntity(3, alreadyThere, -1);
    list->AddEntity(3, leftAcked, -1);
    list->AddEntity(3, leftUnacked, 1000);
    list->AddEntity(3, leftAcked2, -1);
    mLog.UpdateFrustum(3, view, Sphere());

    // Removals first, in one call; an entity still awaiting acknowledgement is left to time out.
    ASSERT_FALSE(mController.GetCalls().empty());
    EXPECT_EQ(mController.GetCalls()[0].call, RecordingController::Call::kRemoveEntitiesFromClient);
    const auto removals = mController.GetRemovals();
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].first, 3);
    EXPECT_THAT(removals[0].second, UnorderedElementsAre(leftAcked, leftAcked2));
    EXPECT_THAT(mController.GetSpawns(), UnorderedElementsAre(Pair(3, inSight), Pair(3, inMargin)));
    // One call for both removals and one for each of the two spawns make three. A further call
    // would mean that the entity already listed, or the one not meant for clients, had been asked
    // for.
    EXPECT_EQ(mController.GetCalls().size(), 3u);

    // Once the game has listed what it spawned and unlisted what it removed, nothing more is asked.
    list->AddEntity(3, inSight, 1000);
    list->AddEntity(3, inMargin, -1);
    list->RemoveEntity(3, leftAcked);
    list->RemoveEntity(3, leftAcked2);
    mController.Clear();
    mLog.UpdateClientEntities(3);
    EXPECT_TRUE(mController.GetCalls().empty());

    // A timed-out entity in view is spawned again.
    list->Update(1000);
    EXPECT_FALSE(list->IsEntityExistOnClient(3, inSight));
    mLog.UpdateClientEntities(3);
    EXPECT_THAT(mController.GetSpawns(), ElementsAre(Pair(3, inSight)));
    EXPECT_TRUE(mController.GetRemovals().empty());

    // Without a controller, or for a client whose view has no region, nothing is asked.
    mController.Clear();
    list->RemoveEntity(3, inSight);
    mLog.SetNetworkController(nullptr);
    // A spawn of inSight would be due here, since it is in view and not listed, so the silence
    // comes from the missing controller.
    mLog.UpdateClientEntities(3);
    mLog.SetNetworkController(&mController);
    mLog.UpdateFrustum(3, WorldFrustum(nullptr, view.frustum), Sphere());
    // Host 8 has no entry at all, and the update for it must pass without a request.
    mLog.UpdateClientEntities(8);
    EXPECT_TRUE(mController.GetCalls().empty());
}

// The dynamic casts look at the actual type behind the base pointer: the server manager holds a
// ServerEntityList, while the stub has a list too, so callers get no null, but one without the
// server's behaviour.
TEST(ConnectionManager, ServerAndStubManagersOwnTheListsOfTheirRoles)
{
    ServerConnectionManager server;
    StubConnectionManager stub;
    EXPECT_NE(dynamic_cast<ServerEntityList*>(server.GetNetworkEntityList()), nullptr);
    ASSERT_NE(stub.GetNetworkEntityList(), nullptr);
    EXPECT_EQ(dynamic_cast<ServerEntityList*>(stub.GetNetworkEntityList()), nullptr);
}

} // namespace
