// A crowd's frame: agents planned at once and on the worker cross the mesh along their corridors
// and arrive with their callbacks in order; speed builds up with acceleration and a step that
// would pass the goal stops on it; and agents fail clearly without a path, off the mesh or stuck.
#include "crowd/crowd.h"

#include "crowd/agenthandle.h"
#include "crowd/crowdmanager.h"
#include "engine/core/singleton.h"
#include "fixtures/crowdkit.h"
#include "ui/debugrendermanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace CROWD;
using namespace GAME;
using namespace GAME::test;

namespace
{

using Frame = CrowdWorld;

// One row of a table of agents that differ only in their flags.
struct FlagsCase
{
    const char* name;
    uint32_t flags;
};

// A handler whose corridor searches fail on demand, as when the mesh changed under a request,
// and which can hold the worker inside a search once it has filled the corridor, so that a test
// acts at the moment the worker owns the path.
class FailingHandler : public AgentHandler
{
public:
    using AgentHandler::AgentHandler;
    bool FindPolyPath(const Vec3& start, const Vec3& end, std::vector<uint32_t>& path) override
    {
        const bool found = !failPaths && AgentHandler::FindPolyPath(start, end, path);
        std::unique_lock<std::mutex> lock(mHoldLock);
        if (mHold)
        {
            mHeld = true;
            mHoldChanged.notify_all();
            mHoldChanged.wait(lock, [this] { return !mHold; });
            mHeld = false;
        }
        return found;
    }
    void Hold()
    {
        std::lock_guard<std::mutex> lock(mHoldLock);
        mHold = true;
    }
    void WaitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mHoldLock);
        mHoldChanged.wait(lock, [this] { return mHeld; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mHoldLock);
        mHold = false;
        mHoldChanged.notify_all();
    }
    std::atomic<bool> failPaths{false};

private:
    std::mutex mHoldLock;
    std::condition_variable mHoldChanged;
    bool mHold = false;
    bool mHeld = false;
};

// Leaves the crowd from inside the named callback ("snap" for a move of 0 ms, "moved", "update",
// "error", "separate"), the first time it comes. Given a record, it also deletes itself once it is
// told it is destroyed, as an entity that dies with its agent does, leaving its calls there.
class LeavingAgent : public RecordingAgent
{
public:
    LeavingAgent(CrowdManager* crowd, const char* callback, const Vec3& start, const CrowdAgentParams& params,
                 std::vector<std::string>* record = nullptr)
        : RecordingAgent(start, params), mCrowd(crowd), mCallback(callback), mRecord(record)
    {
    }
    void CrowdAgentDestroyed() override
    {
        RecordingAgent::CrowdAgentDestroyed();
        if (mRecord != nullptr)
        {
            *mRecord = calls;
            delete this;
        }
    }
    void CrowdAgentUpdate(CrowdAgentParams& out) override
    {
        RecordingAgent::CrowdAgentUpdate(out);
        Leave("update");
    }
    void CrowdAgentMoved(int ms, const CrowdAgentData& data) override
    {
        RecordingAgent::CrowdAgentMoved(ms, data);
        Leave(ms == 0 ? "snap" : "moved");
    }
    void CrowdAgentError(const CrowdAgentData& data, CrowdError error) override
    {
        RecordingAgent::CrowdAgentError(data, error);
        Leave("error");
    }
    bool CrowdAgentShouldSeparate(int, int ownPriority, int, int otherPriority) override
    {
        calls.push_back("separate");
        const bool separate = ownPriority > otherPriority;
        Leave("separate");
        return separate;
    }

private:
    // Nothing of the agent may be touched after this: it may have deleted itself.
    void Leave(const std::string& callback)
    {
        if (callback == mCallback)
        {
            mCallback.clear();
            mCrowd->RemoveAgent(this);
        }
    }

    CrowdManager* mCrowd;
    std::string mCallback;
    std::vector<std::string>* mRecord;
};

// Asks its separation test about each neighbour by the neighbour's priority, and at the given
// question removes the neighbour `pick` chooses from the priorities asked about so far.
class NeighbourRemovingAgent : public RecordingAgent
{
public:
    using Pick = std::function<RecordingAgent*(const std::vector<int>& asked)>;
    NeighbourRemovingAgent(CrowdManager* crowd, size_t question, Pick pick, const Vec3& start,
                           const CrowdAgentParams& params)
        : RecordingAgent(start, params), mCrowd(crowd), mQuestion(question), mPick(std::move(pick))
    {
    }
    bool CrowdAgentShouldSeparate(int, int, int, int otherPriority) override
    {
        asked.push_back(otherPriority);
        if (asked.size() == mQuestion)
        {
            mCrowd->RemoveAgent(mPick(asked));
        }
        return true;
    }

    std::vector<int> asked;

private:
    CrowdManager* mCrowd;
    size_t mQuestion;
    Pick mPick;
};

struct FailingFrame : CrowdWorld
{
    std::unique_ptr<AgentHandler> MakeHandler() override
    {
        const Vec3 halfExtents(0.05f, 3.0f, 0.05f);
        return std::make_unique<FailingHandler>(mesh.get(), &halfExtents);
    }
    FailingHandler& Failing() { return static_cast<FailingHandler&>(*handler); }
};

} // namespace

// ---- Walking to goals

TEST_F(Frame, AgentsFollowTheirCorridorsToTheGoal)
{
    // Around the U: the goal lies 12 units from the start but the way turns at x 58..62.
    const Vec3 start(36.0f, 0.0f, 4.0f), goal(36.0f, 0.0f, 16.0f);
    const FlagsCase cases[] = {
        {"planned at once", FollowPath},
        {"planned on the worker", FollowPath | AsyncPath},
        {"smoothing and shortcutting corners", FollowPath | SmoothCorners | ShortcutCorners},
    };
    for (const auto& c : cases)
    {
        CrowdAgentParams params = Walker(c.flags);
        params.maxSpeed = 6.0f;
        RecordingAgent& agent = Add(start, params);
        ASSERT_TRUE(crowd->MoveAgent(&agent, goal)) << c.name;
        crowd->Update(50);
        if ((c.flags & AsyncPath) != 0)
        {
            // Waits without moving until the worker has served the request, then moves on.
            EXPECT_EQ(Handle(agent).data.state, WaitingForPath) << c.name;
            EXPECT_EQ(Handle(agent).data.position.x, start.x) << c.name;
            EXPECT_EQ(Handle(agent).data.position.z, start.z) << c.name;
            ASSERT_TRUE(WaitForRequest(agent)) << c.name;
            crowd->Update(50);
            EXPECT_EQ(Handle(agent).data.state, Moving) << c.name;
            EXPECT_NE(Handle(agent).data.position.x, start.x) << c.name;
        }
        Run(400);
        const AgentHandle& handle = Handle(agent);
        EXPECT_EQ(handle.data.state, ReachedGoal) << c.name;
        EXPECT_EQ(agent.goals, 1) << c.name;
        EXPECT_GT(agent.maxX, 56.0f) << c.name;
        EXPECT_LE((agent.last.position - handle.data.target).Length(), 0.1f) << c.name;
        EXPECT_TRUE(agent.errors.empty()) << c.name;
        // Created, then every frame the update before the move; the goal right after the last
        // move, and from then on only the per-frame updates.
        const std::vector<std::string>& calls = agent.calls;
        const auto goal = std::find(calls.begin(), calls.end(), "goal");
        ASSERT_NE(goal, calls.end()) << c.name;
        EXPECT_EQ(calls[0], "created") << c.name;
        EXPECT_EQ(calls[1], "update") << c.name;
        EXPECT_EQ(*(goal - 1), "moved") << c.name;
        EXPECT_EQ(std::count(goal + 1, calls.end(), "update"), calls.end() - goal - 1) << c.name;
        for (auto call = calls.begin() + 2; call != goal; ++call)
        {
            if (*call == "moved" && (c.flags & AsyncPath) == 0)
            {
                EXPECT_EQ(*(call - 1), "update") << c.name;
            }
        }
        crowd->RemoveAgent(&agent);
    }
}

TEST_F(Frame, AgentsWithoutACorridorHeadStraightForTheGoal)
{
    RecordingAgent& agent = Add(Vec3(5.0f, 0.0f, 5.0f), Walker(0));
    ASSERT_TRUE(crowd->MoveAgent(&agent, Vec3(20.0f, 0.0f, 12.0f)));
    Run(200);
    EXPECT_EQ(Handle(agent).data.state, ReachedGoal);
    EXPECT_EQ(agent.goals, 1);
    EXPECT_EQ(Handle(agent).path.corridor.size(), 1u);
}

TEST_F(Frame, SpeedBuildsUpWithAcceleration)
{
    const struct
    {
        const char* name;
        float acceleration;
        int frames;
        float speed;
    } cases[] = {
        {"no acceleration: full speed at once", 0.0f, 1, 4.0f},
        {"half way after a second", 2.0f, 20, 2.0f},
        {"full speed after two seconds", 2.0f, 40, 4.0f},
        {"and not beyond", 2.0f, 50, 4.0f},
    };
    for (const auto& c : cases)
    {
        CrowdAgentParams params = Walker(FollowPath);
        params.maxSpeed = 4.0f;
        params.acceleration = c.acceleration;
        RecordingAgent& agent = Add(Vec3(3.0f, 0.0f, 16.0f), params);
        ASSERT_TRUE(crowd->MoveAgent(&agent, Vec3(29.0f, 0.0f, 16.0f)));
        Run(c.frames);
        EXPECT_NEAR(Handle(agent).data.speed, c.speed, 0.001f) << c.name;
        EXPECT_EQ(Handle(agent).data.state, Moving) << c.name;
        crowd->RemoveAgent(&agent);
    }
}

TEST_F(Frame, AStepPastTheGoalStopsExactlyOnIt)
{
    CrowdAgentParams params = Walker(FollowPath);
    params.maxSpeed = 100.0f;
    params.arrivalDistance = 0.0f;
    RecordingAgent& agent = Add(Vec3(10.0f, 0.0f, 10.0f), params);
    ASSERT_TRUE(crowd->MoveAgent(&agent, Vec3(14.0f, 0.0f, 10.0f)));
    const Vec3 target = Handle(agent).data.target;
    crowd->Update(100);
    EXPECT_EQ(Handle(agent).data.position.x, target.x);
    EXPECT_EQ(Handle(agent).data.position.z, target.z);
    EXPECT_EQ(Handle(agent).data.state, ReachedGoal);
    EXPECT_EQ(agent.goals, 1);
}

TEST_F(Frame, FacingTurnsAtTheTurnRate)
{
    CrowdAgentParams params = Walker(FollowPath);
    params.turnRate = 3.14159265f; // half a turn a second
    RecordingAgent& agent = Add(Vec3(10.0f, 0.0f, 10.0f), params);
    Handle(agent).data.facing = Vec3(0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(crowd->MoveAgent(&agent, Vec3(20.0f, 0.0f, 10.0f)));
    crowd->Update(250); // a quarter of a second: 45 degrees of the 90
    const Vec3 facing = Handle(agent).data.facing;
    EXPECT_NEAR(std::atan2(facing.x, facing.z), 3.14159265f / 4.0f, 0.01f);
    // It keeps turning toward the movement direction frame by frame.
    float previous = std::atan2(facing.x, facing.z);
    for (int frame = 0; frame < 3; ++frame)
    {
        crowd->Update(250);
        const Vec3 turned = Handle(agent).data.facing;
        const float angle = std::atan2(turned.x, turned.z);
        EXPECT_GT(angle, previous);
        EXPECT_LT(angle, 3.14159265f / 2.0f);
        previous = angle;
    }
    // Without a turn rate the facing is the movement direction at once.
    agent.params.turnRate = 0.0f;
    crowd->Update(50);
    EXPECT_EQ(Handle(agent).data.facing, Handle(agent).data.movementDirection);
}

// ---- Failures

TEST_F(Frame, AnAgentOffTheMeshFails)
{
    RecordingAgent& agent = Add(Vec3(100.0f, 0.0f, 100.0f), Walker(FollowPath));
    RecordingAgent& near = Add(Vec3(35.0f, 0.0f, 10.0f), Walker(FollowPath));
    crowd->Update(50);
    EXPECT_EQ(Handle(agent).data.state, Failed);
    EXPECT_EQ(agent.errors, std::vector<CrowdError>{OffMesh});
    EXPECT_EQ(Handle(agent).data.position, Vec3(100.0f, 0.0f, 100.0f));
    // One within 10 units of the mesh is put back onto it, and told with 0 ms.
    EXPECT_TRUE(near.errors.empty());
    EXPECT_NE(Handle(near).data.position.z, 10.0f);
    EXPECT_EQ(near.Sequence(), (std::vector<std::string>{"created", "moved", "update"}));
}

TEST_F(Frame, AnAgentPinnedBelowItsStuckSpeedIsDeactivatedOnce)
{
    CrowdAgentParams params = Walker(FollowPath);
    params.stuckSpeed = 0.5f;
    params.stuckTimeout = 500;
    params.minSpeed = 3.0f; // above its top speed: it never moves
    RecordingAgent& agent = Add(Vec3(10.0f, 0.0f, 10.0f), params);
    // Settled onto the mesh first, so that the snap's lift does not count as motion.
    Run(1);
    ASSERT_TRUE(crowd->MoveAgent(&agent, Vec3(20.0f, 0.0f, 10.0f)));
    Run(10);
    EXPECT_EQ(Handle(agent).stuckTime, 500);
    EXPECT_TRUE(agent.errors.empty());
    crowd->Update(50);
    EXPECT_EQ(agent.errors, std::vector<CrowdError>{Deactivated});
    EXPECT_EQ(Handle(agent).stuckTime, 0);
    EXPECT_EQ(Handle(agent).data.speed, 0.0f);
    Run(20);
    EXPECT_EQ(agent.errors.size(), 1u);
    // Moving again restarts the count from zero.
    agent.params.minSpeed = 0.0f;
    ASSERT_TRUE(crowd->MoveAgent(&agent, Vec3(25.0f, 0.0f, 10.0f)));
    Run(5);
    EXPECT_EQ(Handle(agent).stuckTime, 0);
    EXPECT_EQ(Handle(agent).data.state, Moving);
}

TEST_F(Frame, AnOccupiedGoalOrAWallOfAgentsBlocksTheMove)
{
    const struct
    {
        const char* name;
        uint32_t flags;
        Vec3 goal;
        std::vector<CrowdError> errors;
    } cases[] = {
        {"another agent stands on the goal", FollowPath, Vec3(14.0f, 0.0f, 10.0f), {GoalBlocked}},
        {"the wall pushes back from ahead",
         FollowPath | AccumulateBlocking,
         Vec3(25.0f, 0.0f, 10.0f),
         {MoveBlocked}},
        {"overlaps away from the goal are ignored", FollowPath, Vec3(25.0f, 0.0f, 10.0f), {}},
    };
    for (const auto& c : cases)
    {
        // A wall across the way at x 14, whose middle agent stands on the first goal.
        std::vector<RecordingAgent*> wall;
        for (float z : {9.2f, 10.0f, 10.8f})
        {
            wall.push_back(&Add(Vec3(14.0f, 0.0f, z), Walker(0)));
        }
        RecordingAgent& walker = Add(Vec3(10.0f, 0.0f, 10.0f), Walker(c.flags));
        ASSERT_TRUE(crowd->MoveAgent(&walker, c.goal)) << c.name;
        Run(200);
        EXPECT_EQ(walker.errors, c.errors) << c.name;
        const AgentHandle& handle = Handle(walker);
        EXPECT_EQ(handle.data.state, c.errors.empty() ? ReachedGoal : Failed) << c.name;
        if (!c.errors.empty())
        {
            // Stopped before it overlapped: it keeps the position of the frame before.
            EXPECT_LT(handle.data.position.x, 14.0f - 0.4f) << c.name;
            EXPECT_GT(handle.data.position.x, 14.0f - 0.8f - 2.0f * 0.05f - 0.001f) << c.name;
            EXPECT_EQ(handle.data.speed, 0.0f) << c.name;
        }
        for (RecordingAgent* agent : wall)
        {
            crowd->RemoveAgent(agent);
        }
        crowd->RemoveAgent(&walker);
    }
}

TEST_F(Frame, CrossingAgentsAvoidAndSeparateOnTheWayToTheirGoals)
{
    // Two files of four walk head-on through each other's lanes.
    std::vector<RecordingAgent*> walkers;
    std::vector<Vec3> goals;
    for (int i = 0; i < 8; ++i)
    {
        const bool east = i < 4;
        const float z = 10.0f + float(i % 4) * 2.5f;
        CrowdAgentParams params = Walker(FollowPath | AvoidAgents | Separate);
        params.separationWeight = 2.0f;
        params.separationPriority = i;
        walkers.push_back(&Add(Vec3(east ? 6.0f : 26.0f, 0.0f, z), params));
        goals.emplace_back(east ? 26.0f : 6.0f, 0.0f, z);
    }
    for (size_t i = 0; i < walkers.size(); ++i)
    {
        ASSERT_TRUE(crowd->MoveAgent(walkers[i], goals[i]));
    }
    float closest = 1e30f;
    for (int frame = 0; frame < 600; ++frame)
    {
        crowd->Update(50);
        for (size_t i = 0; i < walkers.size(); ++i)
        {
            for (size_t j = i + 1; j < walkers.size(); ++j)
            {
                Vec3 apart = Handle(*walkers[i]).data.position - Handle(*walkers[j]).data.position;
                apart.y = 0.0f;
                closest = std::min(closest, apart.Length());
            }
        }
    }
    for (RecordingAgent* walker : walkers)
    {
        EXPECT_EQ(Handle(*walker).data.state, ReachedGoal) << walker->start.x << ", " << walker->start.z;
        EXPECT_EQ(walker->goals, 1);
    }
    // Two radii of 0.4 apart at the closest, with a little give for the separation's push.
    EXPECT_GT(closest, 0.8f * 0.75f);
}

TEST_F(Frame, ARemovedAgentLeavesEveryNeighbourList)
{
    RecordingAgent& walker = Add(Vec3(10.0f, 0.0f, 10.0f), Walker(FollowPath));
    RecordingAgent& bystander = Add(Vec3(11.0f, 0.0f, 12.0f), Walker(0));
    AgentHandle* gone = &Handle(bystander);
    ASSERT_TRUE(crowd->MoveAgent(&walker, Vec3(25.0f, 0.0f, 10.0f)));
    crowd->Update(50);
    const std::vector<AgentHandle*>& neighbours = Handle(walker).neighbours;
    ASSERT_NE(std::find(neighbours.begin(), neighbours.end(), gone), neighbours.end());
    crowd->RemoveAgent(&bystander);
    EXPECT_EQ(std::find(neighbours.begin(), neighbours.end(), gone), neighbours.end());
    Run(5);
    EXPECT_EQ(Handle(walker).data.state, Moving);
}

TEST_F(Frame, AnAgentLeavingFromItsOwnCallbackLeavesNoTraceInTheFrame)
{
    const struct
    {
        const char* callback;
        Vec3 start;
        bool moves;
        int separators; // idle separating agents in a row beside it, 0.3 apart
    } cases[] = {
        {"snap", Vec3(11.0f, 0.0f, 1.0f), false, 0},    // beside the mesh: put back onto it
        {"error", Vec3(11.0f, 0.0f, -20.0f), false, 0}, // too far from the mesh: fails
        {"update", Vec3(11.0f, 0.0f, 4.0f), false, 0},   {"moved", Vec3(11.0f, 0.0f, 4.0f), true, 0},
        {"separate", Vec3(11.0f, 0.0f, 4.0f), false, 3}, // asked about its first neighbour
    };
    for (const auto& c : cases)
    {
        // An agent that deletes itself once destroyed is never called again either.
        for (const bool deletes : {false, true})
        {
            const std::string name = std::string(c.callback) + (deletes ? ", deleting itself" : "");
            CrowdAgentParams params = Walker(FollowPath | Separate);
            params.separationPriority = 1;
            // The leaver comes first, so the last agent takes its place in the list when it goes.
            std::vector<std::string> record;
            auto* leaver = new LeavingAgent(crowd, c.callback, c.start, params, deletes ? &record : nullptr);
            if (!deletes)
            {
                agents.emplace_back(leaver);
            }
            crowd->AddAgent(leaver);
            AgentHandle* gone = crowd->FindHandle(leaver);
            std::vector<RecordingAgent*> others;
            others.push_back(&Add(Vec3(10.0f, 0.0f, 5.0f), Walker(FollowPath)));
            for (int i = 1; i <= c.separators; ++i)
            {
                others.push_back(&Add(c.start + Vec3(0.3f * float(i), 0.0f, 0.0f), Walker(Separate)));
            }
            others.push_back(&Add(Vec3(20.0f, 0.0f, 20.0f), Walker(0)));
            RecordingAgent& mover = *others.front();
            ASSERT_TRUE(crowd->MoveAgent(&mover, Vec3(25.0f, 0.0f, 5.0f)));
            if (c.moves)
            {
                ASSERT_TRUE(crowd->MoveAgent(leaver, Vec3(11.0f, 0.0f, 20.0f)));
            }
            for (RecordingAgent* other : others)
            {
                other->calls.clear();
            }
            crowd->Update(50);

            const std::vector<std::string>& calls = deletes ? record : leaver->calls;
            ASSERT_FALSE(calls.empty()) << name;
            EXPECT_EQ(calls.back(), "destroyed") << name << ": no callback once it has gone";
            EXPECT_EQ(crowd->FindHandle(leaver), nullptr) << name;
            // Every other agent had its whole frame.
            for (RecordingAgent* other : others)
            {
                EXPECT_EQ(std::count(other->calls.begin(), other->calls.end(), "update"), 1) << name;
                const std::vector<AgentHandle*>& neighbours = Handle(*other).neighbours;
                EXPECT_EQ(std::find(neighbours.begin(), neighbours.end(), gone), neighbours.end()) << name;
            }
            EXPECT_EQ(mover.calls.back(), "moved") << name;
            Run(3);
            EXPECT_EQ(calls.back(), "destroyed") << name;
            for (RecordingAgent* other : others)
            {
                crowd->RemoveAgent(other);
            }
            crowd->Update(50);
        }
    }
}

TEST_F(Frame, ASeparationTestThatRemovesANeighbourAsksEveryOtherNeighbourOnce)
{
    // Three idle separating neighbours in a row beside the asker, told apart by their priorities.
    const struct
    {
        const char* name;
        size_t question;
        // The priority of the neighbour to remove, from those asked about so far; 0 for one not yet
        // asked about.
        std::function<int(const std::vector<int>&)> pick;
    } cases[] = {
        {"the one asked about", 1, [](const std::vector<int>& asked) { return asked[0]; }},
        {"one asked about before", 2, [](const std::vector<int>& asked) { return asked[0]; }},
        {"one not yet asked about", 1, [](const std::vector<int>&) { return 0; }},
    };
    for (const auto& c : cases)
    {
        std::vector<RecordingAgent*> neighbours;
        const auto pick = [&](const std::vector<int>& asked) -> RecordingAgent*
        {
            const int priority = c.pick(asked);
            for (RecordingAgent* neighbour : neighbours)
            {
                const bool wasAsked = std::find(asked.begin(), asked.end(),
                                                neighbour->params.separationPriority) != asked.end();
                if (priority == 0 ? !wasAsked : neighbour->params.separationPriority == priority)
                {
                    return neighbour;
                }
            }
            return nullptr;
        };
        agents.push_back(std::make_unique<NeighbourRemovingAgent>(crowd, c.question, pick,
                                                                  Vec3(11.0f, 0.0f, 4.0f), Walker(Separate)));
        auto& asker = static_cast<NeighbourRemovingAgent&>(*agents.back());
        crowd->AddAgent(&asker);
        for (int i = 1; i <= 3; ++i)
        {
            CrowdAgentParams params = Walker(Separate);
            params.separationPriority = i;
            neighbours.push_back(&Add(Vec3(11.0f + 0.3f * float(i), 0.0f, 4.0f), params));
        }
        crowd->Update(50);

        // Each neighbour is asked about once at most, and every one still in the crowd when its
        // turn came, which is every one but a removed one not yet asked about.
        std::vector<int> asked = asker.asked;
        std::sort(asked.begin(), asked.end());
        std::vector<int> expected;
        for (RecordingAgent* neighbour : neighbours)
        {
            const int priority = neighbour->params.separationPriority;
            const bool removed = crowd->FindHandle(neighbour) == nullptr;
            const auto before =
                asker.asked.begin() + std::ptrdiff_t(std::min(c.question, asker.asked.size()));
            const bool askedBefore = std::find(asker.asked.begin(), before, priority) != before;
            if (!removed || askedBefore)
            {
                expected.push_back(priority);
            }
        }
        EXPECT_EQ(asked, expected) << c.name;
        for (RecordingAgent* neighbour : neighbours)
        {
            if (crowd->FindHandle(neighbour) != nullptr)
            {
                crowd->RemoveAgent(neighbour);
            }
        }
        crowd->RemoveAgent(&asker);
        crowd->Update(50);
    }
}

TEST_F(FailingFrame, AFailedPathRequestFailsTheAgentWithNoPath)
{
    Failing().failPaths = true;
    const FlagsCase cases[] = {
        {"planned at once", FollowPath},
        {"planned on the worker", FollowPath | AsyncPath},
    };
    for (const auto& c : cases)
    {
        RecordingAgent& agent = Add(Vec3(10.0f, 0.0f, 10.0f), Walker(c.flags));
        ASSERT_TRUE(crowd->MoveAgent(&agent, Vec3(20.0f, 0.0f, 10.0f))) << c.name;
        crowd->Update(50);
        if ((c.flags & AsyncPath) != 0)
        {
            ASSERT_TRUE(WaitForRequest(agent)) << c.name;
            crowd->Update(50);
        }
        EXPECT_EQ(Handle(agent).data.state, Failed) << c.name;
        EXPECT_EQ(agent.errors, std::vector<CrowdError>{NoPath}) << c.name;
        EXPECT_EQ(Handle(agent).data.position.x, 10.0f) << c.name;
        EXPECT_EQ(Handle(agent).data.position.z, 10.0f) << c.name;
        crowd->RemoveAgent(&agent);
    }
}

TEST_F(FailingFrame, AMoveWhileTheWorkerFillsThePathPlansAgain)
{
    // The worker is held inside the request with the corridor half written: the new goal lies in
    // the same polygon as the old one, yet the move must neither read that corridor nor walk on
    // it, however the agent left its wait.
    const Vec3 first(50.0f, 0.0f, 4.0f);
    const Vec3 second(50.5f, 0.0f, 4.0f);
    ASSERT_EQ(handler->FindPoly(first, nullptr), handler->FindPoly(second, nullptr));
    struct Case
    {
        const char* name;
        bool stopFirst;
    };
    const Case cases[] = {{"still waiting", false}, {"stopped while waiting", true}};
    for (const auto& c : cases)
    {
        RecordingAgent& agent = Add(Vec3(36.0f, 0.0f, 4.0f), Walker(FollowPath | AsyncPath));
        Failing().Hold();
        ASSERT_TRUE(crowd->MoveAgent(&agent, first)) << c.name;
        crowd->Update(50);
        Failing().WaitUntilHeld();
        if (c.stopFirst)
        {
            crowd->StopAgent(&agent);
        }
        EXPECT_TRUE(crowd->MoveAgent(&agent, second)) << c.name;
        EXPECT_TRUE(Handle(agent).replan) << c.name;
        EXPECT_EQ(Handle(agent).path.serial, 1) << c.name;
        Failing().Release();
        for (int frame = 0; frame < 200 && agent.goals == 0; ++frame)
        {
            if (Handle(agent).data.state == WaitingForPath)
            {
                ASSERT_TRUE(WaitForRequest(agent)) << c.name;
            }
            crowd->Update(50);
        }
        EXPECT_GE(Handle(agent).path.serial, 2) << c.name;
        EXPECT_EQ(agent.goals, 1) << c.name;
        EXPECT_NEAR(Handle(agent).data.position.x, second.x, 0.1f) << c.name;
        crowd->RemoveAgent(&agent);
        crowd->Update(50);
    }
}

// ---- The debug view

TEST_F(Frame, TheDebugViewDrawsEachAgentByItsState)
{
    CrowdAgentParams params = Walker(FollowPath | NoCollision);
    params.separationPriority = 3;
    RecordingAgent& walker = Add(Vec3(36.0f, 0.0f, 4.0f), params);
    RecordingAgent& lost = Add(Vec3(100.0f, 0.0f, 100.0f), Walker(FollowPath));
    ASSERT_TRUE(crowd->MoveAgent(&walker, Vec3(36.0f, 0.0f, 16.0f)));
    crowd->Update(50);
    ASSERT_EQ(lost.errors, std::vector<CrowdError>{OffMesh});
    const AgentHandle& moving = Handle(walker);
    ASSERT_FALSE(moving.path.corners.empty());

    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    debug->Enable();
    debug->ClearQueue();
    handler->DebugRender();
    // The agents come in the manager's own order: sorted here by their index.
    auto texts = debug->GetQueuedTexts();
    ASSERT_EQ(texts.size(), 2u);
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.text < b.text; });
    char expected[160];
    std::snprintf(expected, sizeof expected, "0: %.2fm/s, %.2fm (d0) p=3 [NC]", double(moving.measuredSpeed),
                  double((moving.data.target - moving.data.position).Length()));
    EXPECT_EQ(texts[0].text, expected);
    EXPECT_EQ(texts[0].color, Color(1.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(texts[1].text.substr(0, 3), "1: ");
    EXPECT_EQ(texts[1].text.substr(texts[1].text.size() - 10), " [OffMesh]");
    EXPECT_EQ(texts[1].color, Color(1.0f, 0.5f, 0.0f, 1.0f));
    // The corners of the one agent with a corridor, as small yellow circles.
    const auto& circles = debug->GetQueuedCircles();
    ASSERT_EQ(circles.size(), moving.path.corners.size());
    EXPECT_EQ(circles[0].radius, 0.25f);
    EXPECT_EQ(circles[0].centre, moving.path.corners[0]);
    debug->ClearQueue();
}
