// A matchmaking server-list reply of one listed game with four players, read pair by pair,
// beside a raw zlib uncompress of the same datagram: the difference is the reply reader's own
// work (the header and the bounded pair reads).
#include "beside.h"
#include "lib/matchmakingreplies.h"
#include "online/matchmakingservice.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

using namespace GAME;

namespace
{

std::vector<uint8_t> ListedGame()
{
    MatchmakingPairs pairs = {
        {"xn", "Evening raid"},
        {"xq", "4"},
        {"xr", "4"},
        {"xs", "0"},
        {"xm", "levels/harbour.lvl"},
        {"gameaddr", "10.0.0.5:27016"},
        {"mn", "tides"},
        {"md", "2"},
        {"df", "1"},
        {"si", "76561197960269970"},
    };
    for (int player = 0; player < 4; ++player)
    {
        const std::string n = std::to_string(player);
        for (const char* field : {"pn", "pc", "pl", "pt", "pm", "pi", "pg", "pf", "pq", "il"})
        {
            pairs.emplace_back(field + n, "value of " + std::string(field) + n);
        }
    }
    return EncodeServerListReply(0x1234, 1, pairs);
}

void ServerListReplyRead(benchmark::State& state)
{
    const std::vector<uint8_t> datagram = ListedGame();
    std::vector<uint8_t> scratch(kServerListReplySize);
    ServerListReply reply;
    size_t pairs = 0;
    for (auto _ : state)
    {
        ReadServerListReply(datagram.data(), datagram.size(), scratch.data(), reply);
        ForEachServerListPair(reply,
                              [&pairs](const std::string& key, const std::string&) { pairs += key.size(); });
        benchmark::DoNotOptimize(pairs);
    }
    Beside(state, "RawUncompress");
}
BENCHMARK(ServerListReplyRead);

void RawUncompress(benchmark::State& state)
{
    const std::vector<uint8_t> datagram = ListedGame();
    std::vector<uint8_t> scratch(kServerListReplySize);
    for (auto _ : state)
    {
        uLongf size = uLongf(scratch.size());
        uncompress(scratch.data(), &size, datagram.data(), uLong(datagram.size()));
        benchmark::DoNotOptimize(scratch.data());
    }
}
BENCHMARK(RawUncompress);

} // namespace
