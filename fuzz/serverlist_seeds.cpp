// Seeds for the matchmaking service's server-list replies, written by the service's encoder: a
// listed game, the end of the list, and replies whose lengths run past their data.
#include "lib/matchmakingreplies.h"
#include "seedfile.h"

#include <filesystem>
#include <vector>

using namespace GAME;

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    const MatchmakingPairs game = {
        {"xn", "Evening raid"},
        {"xq", "2"},
        {"xr", "4"},
        {"xs", "0"},
        {"xm", "levels/harbour.lvl"},
        {"gameaddr", "10.0.0.5:27016"},
        {"mn", "tides"},
        {"md", "2"},
        {"pn0", "Ann"},
        {"pl0", "12"},
        {"si", "76561197960269970"},
    };
    fuzz::SaveSeed(dir / "server", EncodeServerListReply(7, 1, game));
    fuzz::SaveSeed(dir / "host_only",
                   EncodeServerListReply(7, 1, {{"gameaddr", "10.0.0.7"}, {"xn", "Host"}}));
    fuzz::SaveSeed(dir / "end", EncodeServerListReply(7, 0, {}));
    std::vector<uint8_t> cut = ServerListReplyBody(7, 1, game);
    cut.resize(cut.size() / 2);
    fuzz::SaveSeed(dir / "cut", CompressReply(cut));
    std::vector<uint8_t> counted = ServerListReplyBody(7, 1, {{"xq", "3"}});
    counted[15] = 0xFF;
    counted[16] = 0xFF;
    fuzz::SaveSeed(dir / "overcounted", CompressReply(counted));
    return 0;
}
