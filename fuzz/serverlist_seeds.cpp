// Seeds for the matchmaking service's server-list replies, written by the service's encoder,
// each after the byte that picks its form (0: the decompressed reply, 1: the datagram): a
// listed game, the end of the list, replies whose lengths run past their data, and long texts
// followed by pairs whose lengths never fit, which repeat those texts.
#include "lib/matchmakingreplies.h"
#include "seedfile.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

void Save(const std::filesystem::path& file, uint8_t form, const std::vector<uint8_t>& bytes)
{
    // Sized first: g++ 12 at -O2 warns, wrongly, about an insert after one byte.
    std::vector<uint8_t> seed(1 + bytes.size());
    seed[0] = form;
    std::copy(bytes.begin(), bytes.end(), seed.begin() + 1);
    fuzz::SaveSeed(file, seed);
}

// A key and a value of `length` bytes (a number list), then pairs of two lengths too long to
// read.
std::vector<uint8_t> RepeatingReply(const std::string& key, size_t length, uint32_t repeats)
{
    std::string value;
    while (value.size() < length)
    {
        value += "1:";
    }
    std::vector<uint8_t> body = ServerListReplyBody(7, 1, {{key, value}});
    const uint32_t count = 1 + repeats;
    for (int i = 0; i < 4; ++i)
    {
        body[size_t(15 + i)] = uint8_t(count >> (8 * i));
    }
    for (uint32_t i = 0; i < repeats; ++i)
    {
        body.insert(body.end(), 8, 0xFF);
    }
    return body;
}

} // namespace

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
        {"pq0", "4:17:"},
        {"si", "76561197960269970"},
    };
    Save(dir / "server", 0, ServerListReplyBody(7, 1, game));
    Save(dir / "server_datagram", 1, EncodeServerListReply(7, 1, game));
    Save(dir / "host_only", 0, ServerListReplyBody(7, 1, {{"gameaddr", "10.0.0.7"}, {"xn", "Host"}}));
    Save(dir / "end", 0, ServerListReplyBody(7, 0, {}));
    Save(dir / "end_datagram", 1, EncodeServerListReply(7, 0, {}));
    std::vector<uint8_t> cut = ServerListReplyBody(7, 1, game);
    cut.resize(cut.size() / 2);
    Save(dir / "cut", 0, cut);
    Save(dir / "cut_datagram", 1, CompressReply(cut));
    std::vector<uint8_t> counted = ServerListReplyBody(7, 1, {{"xq", "3"}});
    counted[15] = 0xFF;
    counted[16] = 0xFF;
    Save(dir / "overcounted", 0, counted);
    Save(dir / "repeated_name", 0, RepeatingReply("xn", 2048, 30000));
    Save(dir / "repeated_numbers", 0, RepeatingReply("pq0", 65536, 20000));
    Save(dir / "long_player_name", 0,
         ServerListReplyBody(7, 1, {{"gameaddr", "10.0.0.8:27016"}, {"pn0", std::string(200 * 1024, 'n')}}));
    return 0;
}
