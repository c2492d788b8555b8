/*
 * Checks the map's pool size, cell rounding, query filter, assertion reports, extreme coordinates
 * and result order. The query tests prepare a map for a number of agents, enter handles and then
 * ask for those near a point; the others stop at the capacity or at an Add that has no room. The
 * last test holds the map against a plain walk over the same cells, so the order of the results is
 * fixed as well as their content.
 */
#include "crowd/proximitymap.h"

#include "fixtures/steeringkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

using namespace GAME;
using CROWD::AgentHandle;
using CROWD::ProximityMap;
using GAME::test::AssertReports;
using GAME::test::SteeringAgents;

namespace
{

bool Holds(const std::vector<AgentHandle*>& found, const AgentHandle& handle)
{
    return std::find(found.begin(), found.end(), &handle) != found.end();
}

} // namespace

TEST(ProximityMap, BucketsAreAtLeast128AndAPowerOfTwoThatNeverShrinks)
{
    ProximityMap map;
    // One map runs through all steps in order: 129 raises the capacity to 256, and the following
    // request for 10 must still see 256.
    const struct
    {
        unsigned agents;
        uint32_t capacity;
    } steps[] = {{10, 128}, {64, 128}, {65, 128}, {129, 256}, {10, 256}, {300, 512}, {0, 512}};
    for (const auto& step : steps)
    {
        map.Prepare(step.agents);
        EXPECT_EQ(map.GetCapacity(), step.capacity) << step.agents;
        EXPECT_EQ(map.GetCount(), 0u) << step.agents;
    }
}

TEST(ProximityMap, CellsTruncateTowardZero)
{
    SteeringAgents agents;
    AgentHandle& left = agents.Add(Vec3(-0.5f, 0, 0));
    AgentHandle& right = agents.Add(Vec3(0.5f, 0, 0));
    // -1.2 truncates to cell -1 and also lies outside the radius of 0.9, so this agent is entered
    // but must not be found.
    AgentHandle& beyond = agents.Add(Vec3(-1.2f, 0, 0));
    ProximityMap map;
    map.Prepare(3);
    for (AgentHandle* handle : {&left, &right, &beyond})
    {
        map.Add(handle);
    }
    EXPECT_EQ(map.GetCount(), 3u);
    // A radius of 0.9 around the origin searches cell 0 only: both agents at +-0.5 live there.
    std::vector<AgentHandle*> found;
    map.Query(Vec3(), 0.9f, 0.5f, 1, nullptr, found);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(Holds(found, left));
    EXPECT_TRUE(Holds(found, right));
}

TEST(ProximityMap, QueriesKeepOnlyNearAgentsOfTheMaskOtherThanTheAsker)
{
    SteeringAgents agents;
    AgentHandle& asker = agents.Add(Vec3(10.2f, 0, 10.2f));
    AgentHandle& near = agents.Add(Vec3(11.5f, 0, 10.2f));
    AgentHandle& far = agents.Add(Vec3(14.5f, 0, 10.2f)); // inside the searched cells, beyond the radius
    AgentHandle& otherGroup = agents.Add(Vec3(9.0f, 0, 10.2f));
    otherGroup.params.groups = 2;
    AgentHandle& above = agents.Add(Vec3(10.2f, 6.0f, 10.2f)); // above the searched height
    AgentHandle& behind = agents.Add(Vec3(10.2f, 0, 7.5f));
    ProximityMap map;
    map.Prepare(6);
    for (AgentHandle* handle : {&asker, &near, &far, &otherGroup, &above, &behind})
    {
        map.Add(handle);
    }

    const struct
    {
        const char* name;
        uint32_t mask;
        const AgentHandle* exclude;
        std::vector<const AgentHandle*> expected;
    } cases[] = {
        {"group 1 without the asker", 1, &asker, {&near, &behind}},
        {"group 1 with the asker", 1, nullptr, {&asker, &near, &behind}},
        {"group 2", 2, &asker, {&otherGroup}},
        {"both groups", 3, &asker, {&near, &otherGroup, &behind}},
        {"no group", 0, &asker, {}},
    };
    for (const auto& c : cases)
    {
        std::vector<AgentHandle*> found;
        // The box spans x cells 6 to 14 (10.2 - 4 and 10.2 + 4), so the agent at 14.5 is visited
        // and falls out by its distance of 4.3. Half the height goes each way, which gives rows -1
        // to 1 and leaves the agent in row 6 unvisited.
        map.Query(asker.data.position, 4.0f, 2.0f, c.mask, c.exclude, found);
        // The size check catches extra finds, which the loop below would miss.
        EXPECT_EQ(found.size(), c.expected.size()) << c.name;
        for (const AgentHandle* handle : c.expected)
        {
            EXPECT_TRUE(std::find(found.begin(), found.end(), handle) != found.end()) << c.name;
        }
    }
}

TEST(ProximityMap, AddingBeforePrepareReportsAndAddsNothing)
{
    AssertReports reports;
    SteeringAgents agents;
    AgentHandle& handle = agents.Add(Vec3());
    ProximityMap map;
    map.Add(&handle);
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(AssertReports::Count("Must call ProximityMap::Prepare(numAgents) before adding agents!"), 1);

    // A full pool reports the same way.
    map.Prepare(1);
    // The same handle is entered repeatedly, since the map takes duplicates. Prepare(1) gives the
    // minimum of 128 places, so the 129th Add is the one that reports; the total of 2 includes the
    // report from above.
    for (int i = 0; i < 129; ++i)
    {
        map.Add(&handle);
    }
    EXPECT_EQ(map.GetCount(), 128u);
    EXPECT_EQ(AssertReports::Count("Must call ProximityMap::Prepare(numAgents) before adding agents!"), 2);
}

namespace
{

// The callbacks below get no context argument, so their counts live here. A child process of
// EXPECT_EXIT counts in its own copy, starting from 0.
int gReports = 0;
int gDialogs = 0;

void CountReport(const char*)
{
    ++gReports;
}

int AnswerIgnoreAlways(const char*, const char*, unsigned int)
{
    ++gDialogs;
    return kAssertAnswerIgnoreAlways;
}

// Fails the map's assertion site twice; the reports made so far.
int FailTwice()
{
    SteeringAgents agents;
    AgentHandle& handle = agents.Add(Vec3());
    ProximityMap map;
    // The map was never prepared, so both calls fail at the same assertion; a silenced site leaves
    // the count at 1.
    map.Add(&handle);
    map.Add(&handle);
    return gReports;
}

} // namespace

// A failed expectation inside the child would not reach the parent, so the result travels as the
// exit code. With the dialog off the site silences itself after one report; with it on, the first
// answer keeps the second failure from reporting or asking again.
TEST(ProximityMap, ItsAssertionSiteReportsOnceWithoutTheDialogAndHeedsIgnoreAlways)
{
    // Each case runs in a process of its own, where the site starts out not silenced.
    EXPECT_EXIT(
        {
            SetAssertHandler(CountReport, false);
            std::exit(FailTwice() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            SetMessageBoxHook(AnswerIgnoreAlways);
            SetAssertHandler(CountReport, true);
            const int reports = FailTwice();
            std::exit(reports == 1 && gDialogs == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProximityMap, FarPositionsStayInsideTheCellRange)
{
    SteeringAgents agents;
    // 3e9 is beyond the int32_t maximum of 2147483647 and a NaN has no integer value. A plain cast
    // of either is undefined behaviour, so the map has to bound the coordinate before converting
    // it.
    AgentHandle& wild = agents.Add(Vec3(3e9f, -3e9f, 1e38f));
    AgentHandle& lost = agents.Add(Vec3(std::numeric_limits<float>::quiet_NaN(), 0, 0));
    ProximityMap map;
    map.Prepare(2);
    map.Add(&wild);
    map.Add(&lost);
    std::vector<AgentHandle*> found;
    // Near 3e9 neighbouring floats are 256 apart, so adding or taking 0.5 gives the same
    // coordinate back and wild is at distance 0. A comparison with the NaN distance of the other
    // agent is false, so that one must not turn up.
    map.Query(wild.data.position, 0.5f, 0.5f, 1, nullptr, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], &wild);
}

namespace
{

// The query's rule walked cell by cell over the whole searched box: rows y, then z, then x, and
// within a cell the agents last entered first, as each bucket keeps its entries.
std::vector<AgentHandle*> QueryEveryCell(const std::vector<AgentHandle*>& entered, const Vec3& position,
                                         float radius, float height, uint32_t mask)
{
    const auto cell = [](float value) { return static_cast<int32_t>(value); };
    std::vector<AgentHandle*> found;
    for (int32_t y = cell(position.y - height * 0.5f); y <= cell(position.y + height * 0.5f); ++y)
    {
        for (int32_t z = cell(position.z - radius); z <= cell(position.z + radius); ++z)
        {
            for (int32_t x = cell(position.x - radius); x <= cell(position.x + radius); ++x)
            {
                // Goes through all agents again for each cell, newest first. An agent matches in
                // its own cell alone, so none is returned twice.
                for (auto it = entered.rbegin(); it != entered.rend(); ++it)
                {
                    const Vec3& p = (*it)->data.position;
                    if (cell(p.x) == x && cell(p.y) == y && cell(p.z) == z &&
                        ((*it)->params.groups & mask) != 0 &&
                        (p - position).LengthSquared() < radius * radius)
                    {
                        found.push_back(*it);
                    }
                }
            }
        }
    }
    return found;
}

} // namespace

TEST(ProximityMap, QueriesFindWhatWalkingEveryCellFindsInTheSameOrder)
{
    // Agents spread over negative and positive cells and three rows, several to a cell; the
    // searched boxes reach past the cells any agent stands in on every side.
    SteeringAgents agents;
    std::vector<AgentHandle*> entered;
    uint64_t state = 7;
    const auto next = [&state]
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(static_cast<int32_t>(state >> 32)) / 2147483648.0f;
    };
    for (int i = 0; i < 150; ++i)
    {
        AgentHandle& handle =
            agents.Add(Vec3(6.0f * next(), i % 5 == 0 ? 1.5f * next() : 0.2f, 6.0f * next()));
        handle.params.groups = i % 3 == 0 ? 2u : 1u;
        entered.push_back(&handle);
    }
    ProximityMap map;
    map.Prepare(unsigned(entered.size()));
    for (AgentHandle* handle : entered)
    {
        map.Add(handle);
    }
    const struct
    {
        Vec3 position;
        float radius;
        float height;
        uint32_t mask;
    } queries[] = {
        {Vec3(0.1f, 0.2f, 0.1f), 3.2f, 2.0f, 1},   {Vec3(-5.5f, 0.0f, 5.5f), 4.0f, 4.0f, 3},
        {Vec3(5.9f, 1.4f, -5.9f), 2.5f, 0.5f, 2},  {Vec3(-1.0f, -1.2f, -1.0f), 1.5f, 1.0f, 1},
        {Vec3(9.0f, 0.0f, 0.0f), 3.5f, 2.0f, 3},   {Vec3(0.0f, 0.0f, 0.0f), 20.0f, 10.0f, 3},
        {Vec3(30.0f, 0.0f, 30.0f), 3.0f, 2.0f, 3},
    };
    const auto check = [&](const char* when)
    {
        for (const auto& q : queries)
        {
            std::vector<AgentHandle*> found;
            map.Query(q.position, q.radius, q.height, q.mask, nullptr, found);
            EXPECT_EQ(found, QueryEveryCell(entered, q.position, q.radius, q.height, q.mask))
                << when << " at " << q.position.x << ", " << q.position.y << ", " << q.position.z;
        }
    };
    check("entered");
    // Removals leave the others where they were found.
    for (size_t i = 0; i < entered.size(); i += 4)
    {
        // Clears the slot instead of erasing it, so the loop's indexes stay put: 0, 4 and so on up
        // to 148, which is 38 of the 150 agents.
        map.Remove(entered[i]);
        entered[i] = nullptr;
    }
    // QueryEveryCell reads through every pointer, so the nulls must go. std::erase keeps the order
    // of the rest, on which the expected result depends.
    std::erase(entered, nullptr);
    check("after removals");
}
