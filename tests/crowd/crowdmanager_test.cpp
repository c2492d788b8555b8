// The crowd manager: agents joining and leaving with their callbacks and assertion reports, move
// and stop requests and their refusals, and path requests at once and on the worker thread,
// where a newer request overtakes an older one and a removed agent's handle outlives its request.
#include "crowd/crowdmanager.h"

#include "crowd/agenthandle.h"
#include "fixtures/crowdkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace CROWD;
using namespace GAME;
using namespace GAME::test;

namespace
{

// A report of the message under the condition "false", or of the condition given in parentheses.
bool Reported(const std::vector<std::string>& reports, const std::string& message)
{
    // A message that opens with "(" already carries its condition, so "(agent != nullptr)" is
    // looked up as "[Assert] (agent != nullptr)", while "CrowdManager - Agent not found!" is
    // looked up as "[Assert] (false) CrowdManager - Agent not found!".
    const std::string text = message.rfind('(', 0) == 0 ? message : "(false) " + message;
    for (const std::string& report : reports)
    {
        // A substring is enough, so a report may hold further text before or after the message.
        if (report.find("[Assert] " + text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

using Manager = CrowdWorld;

} // namespace

// ---- Joining and leaving

TEST_F(Manager, AddingAnAgentLetsItFillItsHandle)
{
    RecordingAgent& agent = Add(Vec3(5.0f, 0.0f, 6.0f), Walker(FollowPath));
    AgentHandle& handle = Handle(agent);
    EXPECT_EQ(handle.index, 0);
    EXPECT_EQ(handle.agent, &agent);
    EXPECT_EQ(handle.data.position, Vec3(5.0f, 0.0f, 6.0f));
    EXPECT_EQ(handle.params.radius, 0.4f);
    EXPECT_EQ(handle.data.state, Idle);
    // Serial 0 belongs to a path that has had no request yet; the first RequestPath on a new path
    // brings it to 1.
    EXPECT_EQ(handle.path.serial, 0);
    EXPECT_EQ(agent.calls, std::vector<std::string>{"created"});
}

TEST_F(Manager, MisusesAreReportedAndChangeNothing)
{
    RecordingAgent& agent = Add(Vec3(5.0f, 0.0f, 6.0f), Walker(0));
    // Built directly rather than through Add, so the manager has no handle for it.
    RecordingAgent stranger(Vec3(), Walker(0));
    // Kept to show below that adding the same agent twice leaves its first handle in place.
    AgentHandle* handle = &Handle(agent);
    const struct
    {
        const char* message;
        // The lambdas capture nothing, so they convert to plain function pointers; each is given
        // the manager and both agents and uses what it needs.
        void (*misuse)(CrowdManager&, RecordingAgent&, RecordingAgent&);
    } cases[] = {
        {"CrowdManager - Agent already in simulation!",
         [](CrowdManager& m, RecordingAgent& a, RecordingAgent&) { m.AddAgent(&a); }},
        {"CrowdManager - Agent not found!",
         [](CrowdManager& m, RecordingAgent&, RecordingAgent& s) { m.RemoveAgent(&s); }},
        {"CrowdManager - AddAgent must be called before movement requests can be processed!",
         [](CrowdManager& m, RecordingAgent&, RecordingAgent& s)
         { EXPECT_FALSE(m.MoveAgent(&s, Vec3(8.0f, 0.0f, 8.0f))); }},
        {"CrowdManager - AddAgent must be called before movement requests can be processed!",
         [](CrowdManager& m, RecordingAgent&, RecordingAgent& s) { m.StopAgent(&s); }},
        {"(agent != nullptr)",
         [](CrowdManager& m, RecordingAgent&, RecordingAgent&) { m.AddAgent(nullptr); }},
    };
    for (const auto& c : cases)
    {
        // Emptied for each case, or the second misuse would find two reports and fail the check
        // for exactly one.
        reports.clear();
        c.misuse(*crowd, agent, stranger);
        EXPECT_EQ(reports.size(), 1u) << c.message;
        EXPECT_TRUE(Reported(reports, c.message)) << c.message;
    }
    EXPECT_EQ(crowd->FindHandle(&agent), handle);
    EXPECT_EQ(crowd->FindHandle(&stranger), nullptr);
    std::vector<AgentHandle*> all;
    crowd->GetAgents(all);
    EXPECT_EQ(all, std::vector<AgentHandle*>{handle});
    EXPECT_EQ(agent.calls, std::vector<std::string>{"created"});
    EXPECT_TRUE(stranger.calls.empty());
    // The next frame finds only the agent that was added.
    Run(1);
    // A single "update" after one frame shows that the refused second AddAgent did not enter the
    // agent twice.
    EXPECT_EQ(agent.calls, std::vector<std::string>({"created", "update"}));
}

TEST_F(Manager, RemovingTheFirstOfThreeMovesTheLastIntoItsPlace)
{
    RecordingAgent& a = Add(Vec3(5.0f, 0.0f, 5.0f), Walker(0));
    RecordingAgent& b = Add(Vec3(7.0f, 0.0f, 5.0f), Walker(0));
    RecordingAgent& c = Add(Vec3(9.0f, 0.0f, 5.0f), Walker(0));
    crowd->RemoveAgent(&a);
    EXPECT_EQ(crowd->FindHandle(&a), nullptr);
    // The order a, b, c becomes c, b: c goes from index 2 to 0 and b keeps 1. Shifting everyone
    // down would have given b 0 and c 1, so code that holds an index must expect it to change on
    // removal.
    EXPECT_EQ(Handle(c).index, 0);
    EXPECT_EQ(Handle(b).index, 1);
    EXPECT_EQ(a.calls.back(), "destroyed");
    std::vector<AgentHandle*> all;
    crowd->GetAgents(all);
    EXPECT_EQ(all.size(), 2u);
    // The freed handle is never seen again by the frame.
    Run(3);
    // The agent object outlives its removal, so its record can still be read; an update reaching
    // it in those three frames would have followed "destroyed".
    EXPECT_EQ(a.calls.back(), "destroyed");
}

// ---- Move and stop requests

TEST_F(Manager, MoveRequestsAreRefusedOrAccepted)
{
    const Vec3 start(10.0f, 0.0f, 10.0f);
    // The first target is only 0.05 from the start. The last two rows both aim at an occupied spot
    // and differ in distance, 1 unit against 6, so an agent at the target is not by itself a
    // reason to refuse.
    const struct
    {
        const char* name;
        Vec3 target;
        Vec3 other; // another agent, standing at the target or away from it
        bool accepted;
    } cases[] = {
        {"within the arrival distance", Vec3(10.05f, 0.0f, 10.0f), Vec3(20.0f, 0.0f, 20.0f), false},
        {"an open spot on the mesh", Vec3(16.0f, 0.0f, 10.0f), Vec3(20.0f, 0.0f, 20.0f), true},
        {"off the mesh", Vec3(31.5f, 0.0f, 10.0f), Vec3(20.0f, 0.0f, 20.0f), false},
        {"onto an agent right beside it", Vec3(11.0f, 0.0f, 10.0f), Vec3(11.0f, 0.0f, 10.0f), false},
        {"onto an agent farther away", Vec3(16.0f, 0.0f, 10.0f), Vec3(16.0f, 0.0f, 10.0f), true},
    };
    for (const auto& c : cases)
    {
        // Both agents are added anew and removed at the end of each case, so no state, target or
        // neighbour carries over to the next one.
        RecordingAgent& walker = Add(start, Walker(FollowPath));
        RecordingAgent& other = Add(c.other, Walker(0));
        EXPECT_EQ(crowd->MoveAgent(&walker, c.target), c.accepted) << c.name;
        const AgentHandle& handle = Handle(walker);
        EXPECT_EQ(handle.data.state, c.accepted ? Moving : Idle) << c.name;
        // No frame has run since MoveAgent, so the flag is seen as the request left it, set along
        // with Moving.
        EXPECT_EQ(handle.replan, c.accepted) << c.name;
        if (c.accepted)
        {
            // The stored target may differ slightly from the one asked for, and its height is not
            // compared.
            EXPECT_NEAR(handle.data.target.x, c.target.x, 0.01f) << c.name;
            EXPECT_NEAR(handle.data.target.z, c.target.z, 0.01f) << c.name;
        }
        else
        {
            EXPECT_EQ(handle.data.target, Vec3()) << c.name;
        }
        crowd->RemoveAgent(&walker);
        crowd->RemoveAgent(&other);
    }
    // A refused move is an ordinary answer, told by the return value alone; only an agent that was
    // never added brings a report.
    EXPECT_TRUE(reports.empty());
}

TEST_F(Manager, StoppingHoldsTheAgentWhereItStands)
{
    RecordingAgent& agent = Add(Vec3(5.0f, 0.0f, 5.0f), Walker(FollowPath));
    ASSERT_TRUE(crowd->MoveAgent(&agent, Vec3(25.0f, 0.0f, 5.0f)));
    Run(10);
    // A copy, because the position in the handle changes as frames run.
    const Vec3 reached = Handle(agent).data.position;
    // Makes sure the agent was really walking, since stopping one that never left x = 5 would
    // prove nothing.
    EXPECT_GT(reached.x, 5.5f);
    crowd->StopAgent(&agent);
    AgentHandle& handle = Handle(agent);
    EXPECT_EQ(handle.data.state, Stopped);
    // Stopping makes the current position the target, replacing the one at x = 25.
    EXPECT_EQ(handle.data.target, reached);
    EXPECT_EQ(handle.data.speed, 0.0f);
    Run(10);
    EXPECT_NEAR(handle.data.position.x, reached.x, 0.001f);
}

// ---- Path requests

TEST_F(Manager, RequestsAtOnceReportWhatTheyFound)
{
    // The same end takes one polygon when direct and at least two as a corridor, and the end off
    // the mesh fails both ways with an empty corridor.
    const struct
    {
        const char* name;
        Vec3 end;
        bool direct;
        bool found;
        size_t polygons; // 0: none, 1: exactly one, 2: at least two
    } cases[] = {
        {"a corridor around the bend", Vec3(36.0f, 0.0f, 16.0f), false, true, 2},
        {"a direct request", Vec3(36.0f, 0.0f, 16.0f), true, true, 1},
        {"a direct request off the mesh", Vec3(46.0f, 0.0f, 10.0f), true, false, 0},
        {"a corridor to a point off the mesh", Vec3(46.0f, 0.0f, 10.0f), false, false, 0},
    };
    for (const auto& c : cases)
    {
        // A new path for each case, so the serial is 1 every time, for failed requests too.
        CrowdPath path;
        EXPECT_EQ(crowd->RequestPath(path, Vec3(36.0f, 0.0f, 4.0f), c.end, c.direct, false), c.found)
            << c.name;
        EXPECT_EQ(path.serial, 1) << c.name;
        // Complete says that the request was served and found says how it ended, so a failure is
        // complete but not found.
        EXPECT_TRUE(path.complete) << c.name;
        EXPECT_EQ(path.found, c.found) << c.name;
        // Longer corridors are capped at 2, so one of 7 polygons counts as 2 while 0 and 1 stay
        // exact.
        EXPECT_EQ(std::min<size_t>(path.corridor.size(), 2), c.polygons) << c.name;
    }
}

TEST_F(Manager, AnOutdatedRequestDoesNothing)
{
    CrowdPath path;
    ASSERT_TRUE(crowd->RequestPath(path, Vec3(36.0f, 0.0f, 4.0f), Vec3(36.0f, 0.0f, 16.0f), false, false));
    const std::vector<uint32_t> corridor = path.corridor;
    // Poses as a path whose request 5 has overtaken request 4. The flags are lowered first so that
    // any write by the outdated run would show.
    path.serial = 5;
    path.found = false;
    path.complete = false;
    crowd->RunRequest(path, 4, true);
    EXPECT_EQ(path.corridor, corridor);
    EXPECT_FALSE(path.found);
    EXPECT_FALSE(path.complete);
}

TEST_F(Manager, TheNewerOfTwoQueuedRequestsFillsThePath)
{
    RecordingAgent& agent = Add(Vec3(36.0f, 0.0f, 4.0f), Walker(FollowPath | AsyncPath));
    CrowdPath& path = Handle(agent).path;
    // Served at once for the second target, this gives the corridor that the queued path must end
    // up with.
    CrowdPath reference;
    ASSERT_TRUE(
        crowd->RequestPath(reference, Vec3(36.0f, 0.0f, 4.0f), Vec3(50.0f, 0.0f, 4.0f), false, false));
    EXPECT_TRUE(crowd->RequestPath(path, Vec3(36.0f, 0.0f, 4.0f), Vec3(36.0f, 0.0f, 16.0f), false, true));
    // Uses the same path object with another end, which raises the serial to 2; if the older
    // request won, the corridor would lead to (36, 0, 16) and miss the reference.
    EXPECT_TRUE(crowd->RequestPath(path, Vec3(36.0f, 0.0f, 4.0f), Vec3(50.0f, 0.0f, 4.0f), false, true));
    ASSERT_TRUE(WaitForRequest(agent));
    bool found = false;
    // The return value and the found flag are separate answers, so both are checked.
    EXPECT_TRUE(crowd->ReadRequest(path, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(path.serial, 2);
    EXPECT_EQ(path.corridor, reference.corridor);
}

TEST_F(Manager, RemovedAgentsWithRequestsInFlightAreFreedSafely)
{
    // Many agents queue requests and leave at once; the worker still serves their paths, which
    // must outlive the requests (the sanitizers watch this test).
    std::vector<RecordingAgent*> walkers;
    // The remainder spreads forty agents over x = 36 to 55, two on each spot: 0 and 20 both start
    // at 36.
    for (int i = 0; i < 40; ++i)
    {
        walkers.push_back(&Add(Vec3(36.0f + float(i % 20), 0.0f, 4.0f), Walker(FollowPath | AsyncPath)));
        ASSERT_TRUE(crowd->MoveAgent(walkers.back(), Vec3(36.0f, 0.0f, 16.0f)));
    }
    // MoveAgent only leaves an agent Moving with its replan flag set; this frame takes it to
    // WaitingForPath. Without it the agents would leave with no request to outlive.
    Run(1);
    for (RecordingAgent* walker : walkers)
    {
        EXPECT_EQ(Handle(*walker).data.state, WaitingForPath);
    }
    for (RecordingAgent* walker : walkers)
    {
        crowd->RemoveAgent(walker);
        // A frame after each removal lets the manager clean up while the worker may still be busy
        // with other paths.
        crowd->Update(50);
    }
    Run(5);
    std::vector<AgentHandle*> all;
    crowd->GetAgents(all);
    EXPECT_TRUE(all.empty());
}
