// One moving agent's frame, step by step: desired velocity, separation, avoidance, integration
// with its blocking tests, facing, arrival and stuck timing.
#include "crowd/arrival.h"
#include "crowd/avoidance.h"
#include "crowd/integration.h"
#include "crowd/proximitymap.h"
#include "crowd/separation.h"
#include "crowd/steering.h"

#include "fixtures/steeringkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace GAME;
using namespace CROWD;
using GAME::test::AssertReports;
using GAME::test::SteeringAgents;

namespace
{

// A map holding every handle given, as the crowd's first pass leaves it.
void Fill(ProximityMap& map, std::initializer_list<AgentHandle*> handles)
{
    map.Prepare(unsigned(handles.size()));
    for (AgentHandle* handle : handles)
    {
        map.Add(handle);
    }
}

// The separation of an agent that no callback removes.
bool Separation(AgentHandle& handle, bool isMover, const ProximityMap& map, float maxRadius)
{
    // With isMover set, the neighbours already in the handle are used and the map may be empty;
    // otherwise they are gathered from the map.
    std::vector<AgentHandle*> walk;
    return ComputeSeparation(
        handle, isMover, map, maxRadius, [](const AgentHandle&) { return true; }, walk);
}

} // namespace

// --- desired velocity

TEST(CrowdSteering, TheDesiredVelocityHeadsForTheFirstCornerAtFullSpeed)
{
    // The agent stands at the origin with a top speed of 2, so each expected vector has length 2.
    // A second corner counts only with SmoothCorners: the smoothed aim (4, 0, -2) has length
    // sqrt(20), about 4.47, and scales to about (1.79, 0, -0.89).
    const struct
    {
        const char* name;
        uint32_t flags;
        std::vector<Vec3> corners;
        Vec3 expected;
    } cases[] = {
        {"one corner", 0, {Vec3(4, 0, 0)}, Vec3(2, 0, 0)},
        {"two corners, sharp", 0, {Vec3(4, 0, 0), Vec3(4, 0, 4)}, Vec3(2, 0, 0)},
        // Smoothing aims at d0 - d1 x l0 / 2 = (4, 0, 0) - (0, 0, 2): past the corner's inside.
        {"two corners, smoothed",
         SmoothCorners,
         {Vec3(4, 0, 0), Vec3(0, 0, 4)},
         Vec3(4, 0, -2) * (2.0f / std::sqrt(20.0f))},
        {"a single corner is not smoothed", SmoothCorners, {Vec3(0, 0, -3)}, Vec3(0, 0, -2)},
    };
    for (const auto& c : cases)
    {
        SteeringAgents agents;
        AgentHandle& mover = agents.Add(Vec3(), SteeringAgents::Params(c.flags));
        ProximityMap map;
        Fill(map, {&mover});
        SteerTowardCorners(mover, c.corners.data(), int(c.corners.size()), map, 0.5f);
        EXPECT_NEAR(mover.desiredVelocity.x, c.expected.x, 1e-5f) << c.name;
        EXPECT_NEAR(mover.desiredVelocity.z, c.expected.z, 1e-5f) << c.name;
        // The mover is the sole agent in the map, so a non-empty list would mean it found itself.
        EXPECT_TRUE(mover.neighbours.empty()) << c.name;
    }
}

TEST(CrowdSteering, SeparationSteeringBendsAwayFromWeightedNeighbours)
{
    SteeringAgents agents;
    CrowdAgentParams params = SteeringAgents::Params();
    params.separationWeight = 2.0f;
    AgentHandle& mover = agents.Add(Vec3(), params);
    AgentHandle& side = agents.Add(Vec3(0, 0, 1.5f), params);
    CrowdAgentParams unweighted = params;
    unweighted.separationWeight = 0.0f;
    // Mirrors the weighted neighbour on the other side. If its zero weight were ignored, the two
    // pushes would cancel and the z velocity would stay at 0.
    AgentHandle& ignored = agents.Add(Vec3(0, 0, -1.5f), unweighted);
    ProximityMap map;
    Fill(map, {&mover, &side, &ignored});
    const Vec3 corner(10, 0, 0);
    SteerTowardCorners(mover, &corner, 1, map, 0.5f);
    EXPECT_EQ(mover.neighbours.size(), 2u);
    EXPECT_LT(mover.desiredVelocity.z, -0.1f) << "pushed away from the weighted neighbour only";
    EXPECT_LE(mover.desiredVelocity.Length(), 2.0f);

    // Without collision the same neighbours change nothing.
    mover.params.flags = NoCollision;
    // The wish is built anew from the corner, so nothing of the bend above may remain.
    SteerTowardCorners(mover, &corner, 1, map, 0.5f);
    EXPECT_EQ(mover.desiredVelocity, Vec3(2, 0, 0));
}

// --- avoidance

TEST(CrowdSteering, OnlyNeighboursBetweenTheAgentAndItsGoalBecomeObstacles)
{
    // The goal is 6 away from the agent. The outcomes follow the neighbour's distance from the
    // agent: 2.5 for the one beside the way counts, exactly 6 does not.
    const struct
    {
        const char* name;
        Vec3 neighbour;
        bool obstacle;
    } cases[] = {
        {"on the way", Vec3(3, 0, 0), true},
        {"beside the way", Vec3(2, 0, 1.5f), true},
        {"behind the goal", Vec3(8, 0, 0), false},
        {"on the goal", Vec3(6, 0, 0), false},
        {"behind the agent, farther than the goal", Vec3(-7, 0, 0), false},
    };
    for (const auto& c : cases)
    {
        SteeringAgents agents;
        AgentHandle& mover = agents.Add(Vec3(), SteeringAgents::Params(AvoidAgents));
        mover.data.target = Vec3(6, 0, 0);
        mover.data.speed = 2.0f;
        AgentHandle& other = agents.Add(c.neighbour);
        other.data.movementDirection = Vec3(0, 0, 1);
        other.data.speed = 1.0f;
        mover.neighbours = {&other};
        std::vector<ObstacleCircle> circles;
        AddNeighbourCircles(mover, circles);
        ASSERT_EQ(circles.size(), c.obstacle ? 1u : 0u) << c.name;
        if (c.obstacle)
        {
            EXPECT_EQ(circles[0].p, c.neighbour) << c.name;
            EXPECT_EQ(circles[0].vel, Vec3(0, 0, 1)) << c.name;
        }
    }
}

TEST(CrowdSteering, AvoidanceBendsTheWishAroundANeighbourAndKeepsItsHeight)
{
    SteeringAgents agents;
    AgentHandle& mover = agents.Add(Vec3(), SteeringAgents::Params(AvoidAgents));
    // The goal lies at 10, past the blocker at 2; with a goal nearer than the blocker there would
    // be no obstacle to avoid.
    mover.data.target = Vec3(10, 0, 0);
    mover.data.speed = 2.0f;
    mover.data.movementDirection = Vec3(1, 0, 0);
    mover.desiredVelocity = Vec3(2, 0.5f, 0);
    AgentHandle& blocker = agents.Add(Vec3(2, 0, 0));
    mover.neighbours = {&blocker};
    std::vector<ObstacleCircle> circles;
    AvoidObstacles(mover, circles);
    EXPECT_GT(std::fabs(mover.desiredVelocity.z), 0.2f);
    // The sampler works in the xz plane and returns height 0, so the wish's own height has to
    // survive separately.
    EXPECT_EQ(mover.desiredVelocity.y, 0.5f);
    // The vector is working space that must come back empty, or circles would carry over to the
    // next agent that uses it.
    EXPECT_TRUE(circles.empty());

    // No avoidance flag, no collision, or no speed: the wish stays.
    const struct
    {
        // Each row takes away one condition and leaves the others in place. The wish is reset
        // before each call, because the avoidance above has changed it.
        uint32_t flags;
        float speed;
    } untouched[] = {{0, 2.0f}, {AvoidAgents | NoCollision, 2.0f}, {AvoidAgents, 0.0f}};
    for (const auto& u : untouched)
    {
        mover.params.flags = u.flags;
        mover.data.speed = u.speed;
        mover.desiredVelocity = Vec3(2, 0, 0);
        AvoidObstacles(mover, circles);
        EXPECT_EQ(mover.desiredVelocity, Vec3(2, 0, 0)) << u.flags << " " << u.speed;
    }
}

// --- separation push

TEST(CrowdSteering, OnlyTheHigherPriorityPushesAndOnlyOverlapsPush)
{
    // The agent with the larger number is the one displaced; on equal numbers it stays. The two
    // radii add up to 1, so at 0.6 the overlap is 0.4 and the step 0.14, while at 1.2 there is no
    // overlap. The neighbour needs the Separate flag too.
    const struct
    {
        const char* name;
        int ownPriority;
        int otherPriority;
        Vec3 other;
        uint32_t otherFlags;
        bool pushed;
    } cases[] = {
        {"higher priority, overlapping", 1, 0, Vec3(0.6f, 0, 0), Separate, true},
        {"equal priority", 0, 0, Vec3(0.6f, 0, 0), Separate, false},
        {"lower priority", 0, 1, Vec3(0.6f, 0, 0), Separate, false},
        {"apart", 1, 0, Vec3(1.2f, 0, 0), Separate, false},
        {"neighbour does not separate", 1, 0, Vec3(0.6f, 0, 0), 0, false},
    };
    for (const auto& c : cases)
    {
        SteeringAgents agents;
        CrowdAgentParams own = SteeringAgents::Params(Separate);
        own.separationPriority = c.ownPriority;
        AgentHandle& agent = agents.Add(Vec3(), own);
        CrowdAgentParams otherParams = SteeringAgents::Params(c.otherFlags);
        otherParams.separationPriority = c.otherPriority;
        AgentHandle& other = agents.Add(c.other, otherParams);
        agent.neighbours = {&other};
        ProximityMap map;
        // As a mover the agent uses the list set above, so the empty map does not matter.
        Separation(agent, true, map, 0.5f);
        if (c.pushed)
        {
            // (0 - 0.6) x (1 - 0.6) / 0.6 x 0.35, away from the neighbour.
            EXPECT_NEAR(agent.separation.x, -0.6f * (0.4f / 0.6f) * 0.35f, 1e-6f) << c.name;
        }
        else
        {
            EXPECT_EQ(agent.separation, Vec3()) << c.name;
        }
    }
}

TEST(CrowdSteering, CoincidentAgentsStepToOppositeSides)
{
    SteeringAgents agents;
    CrowdAgentParams params = SteeringAgents::Params(Separate);
    params.separationPriority = 1;
    AgentHandle& a = agents.Add(Vec3(1, 0, 1), params);
    AgentHandle& b = agents.Add(Vec3(1, 0, 1), params);
    // Position and direction are the same for both, and in each call below the agent has priority
    // 1 against 0. The side must therefore come from something else that differs between the two,
    // or both would step the same way and stay together.
    a.data.movementDirection = b.data.movementDirection = Vec3(0, 0, 1);
    a.neighbours = {&b};
    b.neighbours = {&a};
    // Each outranks the other through its own agent's rule only when strictly higher, so give
    // the second a lower priority for the first to push, and the other way round.
    b.params.separationPriority = 0;
    Separation(a, true, ProximityMap(), 0.5f);
    a.params.separationPriority = 0;
    b.params.separationPriority = 1;
    Separation(b, true, ProximityMap(), 0.5f);
    // At distance 0 there is no direction to push along and nothing to divide by, so a fixed step
    // of 0.001 takes the place of the usual formula.
    EXPECT_FLOAT_EQ(std::fabs(a.separation.z), 0.001f);
    EXPECT_FLOAT_EQ(a.separation.z, -b.separation.z);
}

TEST(CrowdSteering, AnIdlePushedAgentJoinsTheMoversUnlessDisabled)
{
    for (const bool disabled : {false, true})
    {
        SteeringAgents agents;
        // Disabled changes the return value but not the push, which is computed in both runs: 0.2
        // x 0.8 / 0.2 x 0.35 = 0.28 toward -z.
        CrowdAgentParams params = SteeringAgents::Params(Separate | (disabled ? Disabled : 0u));
        params.separationPriority = 1;
        AgentHandle& idle = agents.Add(Vec3(), params);
        idle.data.state = Idle;
        AgentHandle& other = agents.Add(Vec3(0, 0, 0.2f), SteeringAgents::Params(Separate));
        ProximityMap map;
        Fill(map, {&idle, &other});
        // Not a mover: it gathers its neighbours itself.
        EXPECT_EQ(Separation(idle, false, map, 0.5f), !disabled);
        // The map holds the idle agent as well, so a size of 1 shows that it left itself out.
        EXPECT_EQ(idle.neighbours.size(), 1u);
        EXPECT_LT(idle.separation.z, -0.1f);
    }
}

// --- integration

TEST(CrowdSteering, SpeedGrowsByTheAccelerationUpToTheMaximum)
{
    // An acceleration of 0 or less means no ramp: full speed in the first frame. Otherwise each
    // 0.1 s frame adds 2 x 0.1 = 0.2, so 10 frames reach 2, 20 reach the maximum of 4, and 30 stay
    // there.
    const struct
    {
        float acceleration;
        int frames;
        float speed;
    } cases[] = {{0.0f, 1, 4.0f}, {-1.0f, 1, 4.0f}, {2.0f, 10, 2.0f}, {2.0f, 20, 4.0f}, {2.0f, 30, 4.0f}};
    for (const auto& c : cases)
    {
        SteeringAgents agents;
        CrowdAgentParams params = SteeringAgents::Params();
        params.maxSpeed = 4.0f;
        params.acceleration = c.acceleration;
        AgentHandle& mover = agents.Add(Vec3(), params);
        // Far enough that the mover cannot arrive: 30 frames at speed 4 cover at most 12.
        mover.data.target = Vec3(1000, 0, 0);
        for (int i = 0; i < c.frames; ++i)
        {
            mover.desiredVelocity = Vec3(4, 0, 0);
            ASSERT_EQ(IntegrateMover(mover, 0.1f), CrowdErrorNone);
        }
        EXPECT_NEAR(mover.data.speed, c.speed, 1e-4f) << c.acceleration << " x " << c.frames;
        EXPECT_EQ(mover.data.movementDirection, Vec3(1, 0, 0));
    }
}

TEST(CrowdSteering, TheStepStopsExactlyOnTheTargetAndSlowWishesStand)
{
    SteeringAgents agents;
    // A full step is 2 x 0.1 = 0.2 and would end at 10.1, so it has to be cut short. The
    // comparison below is exact because the position must equal the target itself, not a sum close
    // to it.
    AgentHandle& mover = agents.Add(Vec3(9.9f, 0, 0));
    mover.data.target = Vec3(10, 0, 0);
    mover.desiredVelocity = Vec3(2, 0, 0);
    EXPECT_EQ(IntegrateMover(mover, 0.1f), CrowdErrorNone);
    EXPECT_EQ(mover.data.position, Vec3(10, 0, 0));
    EXPECT_TRUE(HasArrived(mover, nullptr));

    // The speed follows a slower wish; below the minimum speed the agent stays.
    AgentHandle& slow = agents.Add(Vec3());
    slow.params.minSpeed = 0.5f;
    slow.data.target = Vec3(10, 0, 0);
    slow.desiredVelocity = Vec3(0.25f, 0, 0);
    EXPECT_EQ(IntegrateMover(slow, 0.1f), CrowdErrorNone);
    // The speed is recorded even though the step is withheld: 0.25 lies below the minimum of 0.5.
    EXPECT_EQ(slow.data.speed, 0.25f);
    EXPECT_EQ(slow.data.position, Vec3());
    // KeepSpeed keeps the full speed above the minimum.
    slow.params.minSpeed = 0.0f;
    slow.params.flags = KeepSpeed;
    EXPECT_EQ(IntegrateMover(slow, 0.1f), CrowdErrorNone);
    EXPECT_EQ(slow.data.speed, 2.0f);
    EXPECT_NEAR(slow.data.position.x, 0.2f, 1e-6f);
}

TEST(CrowdSteering, BlockingTestsFailTheAgentWhereItStands)
{
    // The step leads from the origin to (0.2, 0, 0), and bodies overlap below a distance of 1. The
    // GoalBlocked rows have their goal 0.8 or 0.1 from that point, the others 1.3. A single
    // overlap at the side lets the agent through even when accumulated; the wall's two neighbours
    // cancel sideways, so their sum points straight back and blocks.
    const struct
    {
        const char* name;
        uint32_t flags;
        std::vector<Vec3> neighbours;
        CrowdError expected;
        Vec3 target = Vec3(1.5f, 0, 0);
    } cases[] = {
        {"someone on the goal", 0, {Vec3(1, 0, 0)}, GoalBlocked, Vec3(1, 0, 0)},
        {"someone on the goal, accumulated", AccumulateBlocking, {Vec3(1, 0, 0)}, GoalBlocked, Vec3(1, 0, 0)},
        {"the goal under the agent's next step", 0, {Vec3(0.2f, 0, 0.9f)}, GoalBlocked, Vec3(0.3f, 0, 0)},
        {"an overlap away from the goal", 0, {Vec3(0.2f, 0, 0.8f)}, CrowdErrorNone},
        {"an overlap away from the goal, accumulated",
         AccumulateBlocking,
         {Vec3(0.2f, 0, 0.8f)},
         CrowdErrorNone},
        {"a wall ahead, accumulated",
         AccumulateBlocking,
         {Vec3(0.9f, 0, 0.3f), Vec3(0.9f, 0, -0.3f)},
         MoveBlocked},
        {"a wall ahead, not accumulated", 0, {Vec3(0.9f, 0, 0.3f), Vec3(0.9f, 0, -0.3f)}, CrowdErrorNone},
        {"a wall ahead without collision",
         AccumulateBlocking | NoCollision,
         {Vec3(0.9f, 0, 0)},
         CrowdErrorNone},
    };
    for (const auto& c : cases)
    {
        SteeringAgents agents;
        AgentHandle& mover = agents.Add(Vec3(), SteeringAgents::Params(c.flags));
        mover.data.target = c.target;
        mover.desiredVelocity = Vec3(2, 0, 0);
        for (const Vec3& position : c.neighbours)
        {
            AgentHandle& other = agents.Add(position);
            other.data.state = Idle;
            mover.neighbours.push_back(&other);
        }
        EXPECT_EQ(IntegrateMover(mover, 0.1f), c.expected) << c.name;
        // A blocked agent must not have moved at all; otherwise the whole step of 0.2 is taken.
        EXPECT_EQ(mover.data.position, c.expected == CrowdErrorNone ? Vec3(0.2f, 0, 0) : Vec3()) << c.name;
    }
}

TEST(CrowdSteering, MovingNeighboursDoNotBlockAnAvoidingAgent)
{
    SteeringAgents agents;
    AgentHandle& mover = agents.Add(Vec3(), SteeringAgents::Params(AccumulateBlocking | AvoidAgents));
    mover.data.target = Vec3(10, 0, 0);
    mover.desiredVelocity = Vec3(2, 0, 0);
    AgentHandle& ahead = agents.Add(Vec3(0.9f, 0, 0)); // Moving
    mover.neighbours = {&ahead};
    // The step to 0.2 leaves 0.7 to the neighbour, which is an overlap, but a moving neighbour is
    // left to avoidance.
    EXPECT_EQ(IntegrateMover(mover, 0.1f), CrowdErrorNone);
    ahead.data.state = Idle;
    // From 0.2 the next step would end at 0.4, only 0.5 from a neighbour that now stands, so this
    // overlap blocks.
    EXPECT_EQ(IntegrateMover(mover, 0.1f), MoveBlocked);
}

TEST(CrowdSteering, ANonFiniteDirectionIsReportedAndTheUpdateGoesOn)
{
    AssertReports reports;
    SteeringAgents agents;
    AgentHandle& mover = agents.Add(Vec3());
    mover.data.target = Vec3(10, 0, 0);
    // The length of this wish is infinite, and infinity divided by infinity is NaN, which ends up
    // in the direction.
    mover.desiredVelocity = Vec3(std::numeric_limits<float>::infinity(), 0, 1);
    IntegrateMover(mover, 0.1f);
    EXPECT_EQ(AssertReports::Count("(IsFinite(handle->data.movementDirection))"), 1);
}

// --- facing, arrival, stuck

TEST(CrowdSteering, TheFacingTurnsAtTheTurnRate)
{
    const float quarter = std::numbers::pi_v<float> / 2.0f;
    // The rate is in radians per second and the step is one second, so half a quarter ends at 45
    // degrees, about (0.71, 0, 0.71). A rate of 0 turns at once, and a zero facing has no angle to
    // turn from, so it takes the direction whole. Only x and z rotate; y keeps its 0.5.
    const struct
    {
        const char* name;
        float turnRate;
        Vec3 facing;
        Vec3 expected;
    } cases[] = {
        {"at once", 0.0f, Vec3(1, 0, 0), Vec3(0, 0, 1)},
        {"a full quarter", quarter, Vec3(1, 0, 0), Vec3(0, 0, 1)},
        {"half a quarter", quarter / 2.0f, Vec3(1, 0, 0), Vec3(std::sqrt(0.5f), 0, std::sqrt(0.5f))},
        {"no facing yet", quarter / 2.0f, Vec3(), Vec3(0, 0, 1)},
        {"height kept", quarter, Vec3(1, 0.5f, 0), Vec3(0, 0.5f, 1)},
    };
    for (const auto& c : cases)
    {
        CrowdAgentData data;
        data.facing = c.facing;
        data.movementDirection = Vec3(0, 0, 1);
        TurnFacing(data, c.turnRate, 1.0f);
        EXPECT_NEAR(data.facing.x, c.expected.x, 1e-5f) << c.name;
        EXPECT_NEAR(data.facing.y, c.expected.y, 1e-5f) << c.name;
        EXPECT_NEAR(data.facing.z, c.expected.z, 1e-5f) << c.name;
    }
}

TEST(CrowdSteering, FaceMotionFollowsTheDisplacementUnlessItPointsBack)
{
    SteeringAgents agents;
    AgentHandle& mover = agents.Add(Vec3(), SteeringAgents::Params(FaceMotion));
    mover.data.movementDirection = Vec3(1, 0, 0);
    // The displacement from the origin is (1, 0, 1), which normalizes to about 0.71 on each axis
    // and still points forward.
    mover.data.position = Vec3(1, 0, 1); // pushed sideways while walking
    FollowMotion(mover);
    EXPECT_NEAR(mover.data.movementDirection.z, std::sqrt(0.5f), 1e-6f);
    mover.data.movementDirection = Vec3(1, 0, 0);
    // Now the displacement runs exactly against the direction; following it would turn the agent
    // around for being pushed back.
    mover.data.position = Vec3(-1, 0, 0);
    FollowMotion(mover);
    EXPECT_EQ(mover.data.movementDirection, Vec3(1, 0, 0));
}

TEST(CrowdSteering, ArrivalUsesTheArrivalDistanceAndTheCornersHeight)
{
    // The target is (5, 2, 5). At (5, 0, 4.5) the agent is 0.5 away on the ground but 2 below,
    // about 2.06 in all, so it has not arrived; with the corner's height of 0 the distance is 0.5
    // and it has. The limit itself still counts, and so does standing straight above the target
    // with an arrival distance of 0.
    const struct
    {
        const char* name;
        Vec3 position;
        float arrivalDistance;
        bool withCorner;
        bool arrived;
    } cases[] = {
        {"far", Vec3(0, 0, 0), 1.0f, false, false},
        {"within the distance", Vec3(4.5f, 2, 5), 1.0f, false, true},
        {"exactly at the distance", Vec3(4, 2, 5), 1.0f, false, true},
        {"over the target, any height", Vec3(5, 3, 5), 0.0f, false, true},
        {"near but below the target", Vec3(5, 0, 4.5f), 1.0f, false, false},
        {"near, the corner's height", Vec3(5, 0, 4.5f), 1.0f, true, true},
    };
    for (const auto& c : cases)
    {
        SteeringAgents agents;
        CrowdAgentParams params = SteeringAgents::Params();
        params.arrivalDistance = c.arrivalDistance;
        AgentHandle& mover = agents.Add(c.position, params);
        mover.data.target = Vec3(5, 2, 5);
        const Vec3 corner(5, 0, 5);
        EXPECT_EQ(HasArrived(mover, c.withCorner ? &corner : nullptr), c.arrived) << c.name;
    }
}

TEST(CrowdSteering, AnAgentStuckPastItsTimeoutFailsOnceAndStartsCountingAgain)
{
    SteeringAgents agents;
    CrowdAgentParams params = SteeringAgents::Params();
    params.stuckSpeed = 0.5f;
    params.stuckTimeout = 300;
    AgentHandle& mover = agents.Add(Vec3(), params);
    std::vector<int> failedFrames;
    for (int frame = 1; frame <= 9; ++frame)
    {
        // Refreshed before the move, so the speed is this frame's displacement over 0.1 s. The
        // timeout must be exceeded, so 300 at frame 3 is not enough. The failure at frame 4 resets
        // the time, frame 5 counts 100, frame 6 drops it to 0 and frames 7 to 9 bring it back to
        // 300.
        mover.previousPosition = mover.data.position;
        if (frame == 6)
        {
            mover.data.position += Vec3(0.1f, 0, 0); // 1 unit per second: not stuck this frame
        }
        if (UpdateStuck(mover, 100))
        {
            failedFrames.push_back(frame);
        }
    }
    // 400 ms > 300 at frame 4; frame 6 moves and restarts; 400 ms again at frame 10.
    EXPECT_EQ(failedFrames, std::vector<int>({4}));
    EXPECT_EQ(mover.stuckTime, 300);

    // Off when the stuck speed is 0 or not below the maximum speed, and when not moving.
    const struct
    {
        float stuckSpeed;
        int state;
    } off[] = {{0.0f, Moving}, {2.0f, Moving}, {0.5f, Idle}};
    for (const auto& o : off)
    {
        // The time is set far past the timeout and the agent has not moved since frame 9, so only
        // the condition under test keeps the call from failing. It must return without touching
        // the count.
        mover.params.stuckSpeed = o.stuckSpeed;
        mover.data.state = o.state;
        mover.stuckTime = 1000;
        EXPECT_FALSE(UpdateStuck(mover, 100));
        EXPECT_EQ(mover.stuckTime, 1000);
    }
}
