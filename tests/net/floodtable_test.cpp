// A few rows of the join flood table (tools/lib/floodtable.h), the engine's own clients joining
// the engine's server while an attacker floods it, here under the sanitizers; the program
// tools/floodtable.cpp runs a row of every strategy that is not open, and on demand the whole
// table. Nothing is timed: each player must be on the server before its first attempt ends, and still be on a
// second later while the flood goes on; in these light rows, whose verifies the server weighs every update,
// at its first connect request, or, where players share the hosts they are promised, at most one more for
// each other player that took its host (the server tells a client its new host only in answer to a request).
// The rows run in a network namespace of their own, so the server's fixed ports are theirs alone.
#include "fixtures/privatenetwork.h"
#include "lib/floodtable.h"

#include <gtest/gtest.h>

#include <string>

using namespace GAME;

namespace
{

struct FloodTableCase
{
    const char* strategy;
    int pairsPerSecond;
    int updatesPerSecond;
    int players;
    FloodVerifyTiming timing;
    // The connect requests a player may send: one, and one more for each host it was promised
    // that another player took.
    int mostRequests;
};

std::string DescribePlayer(const FloodPlayer& player)
{
    return std::string(player.joined ? "joined" : "out") + " after " + std::to_string(player.requests) +
           " request(s), in " + std::to_string(player.updatesToJoin) + " updates" +
           (player.joined && !player.kept ? ", then lost its place" : "");
}

} // namespace

TEST(FloodTable, EveryPlayerGetsInAtItsFirstAttemptInEachRow)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    const FloodTableCase cases[] = {
        // Every client host id taken at once, with nobody attacking: what the rows stand on.
        {"none", 0, 30, 14, FloodVerifyTiming::kInTime, 1},
        // A request from another port of each player's own address, first in every update. The
        // neighbours' handshakes hold every host id, so players share the hosts they are
        // promised and each may lose its host to every other player.
        {"other-port", 0, 10, 8, FloodVerifyTiming::kLate, 8},
        // An attacker answering its own acknowledgements at once, flooding ten seconds before
        // the player asks, the player's verify an update behind the attacker's.
        {"own-link/first", 300, 10, 1, FloodVerifyTiming::kLate, 1},
    };
    for (const FloodTableCase& c : cases)
    {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer is there to find races, and a flood adds no thread to those the cheap
        // rows run: the flood row, 20 s there, is left to the other builds.
        if (c.pairsPerSecond > 0)
        {
            continue;
        }
#endif
        FloodRow row;
        row.strategy = FindFloodStrategy(c.strategy);
        ASSERT_NE(row.strategy, nullptr) << c.strategy;
        row.pairsPerSecond = c.pairsPerSecond;
        row.updatesPerSecond = c.updatesPerSecond;
        row.players = c.players;
        row.timing = c.timing;
        SCOPED_TRACE(DescribeRow(row));
        const FloodRun run = RunFloodRow(row, 1);
        ASSERT_EQ(run.fault, "");
        ASSERT_EQ(run.players.size(), size_t(c.players));
        // An attacker that has something to send sent it: no row passes for want of a flood.
        EXPECT_EQ(run.attackBytes > 0, c.pairsPerSecond > 0 || std::string(c.strategy) == "other-port");
        for (size_t p = 0; p < run.players.size(); ++p)
        {
            EXPECT_TRUE(run.players[p].InAtFirstAttempt())
                << "player " << p << ": " << DescribePlayer(run.players[p]);
            EXPECT_GE(run.players[p].requests, 1) << "player " << p << ": " << DescribePlayer(run.players[p]);
            EXPECT_LE(run.players[p].requests, c.mostRequests)
                << "player " << p << ": " << DescribePlayer(run.players[p]);
        }
    }
}
