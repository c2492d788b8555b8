// A server-list reply of the matchmaking service as it arrives from anyone: one datagram,
// zlib-compressed, decompressed within its buffer and read pair by pair up to its end. Each
// pair read is applied to an entry with the back-end's key handler ("gameaddr" included).
#include "online/matchmakingserverbrowser.h"
#include "online/matchmakingservice.h"
#include "online/networkserverbrowser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMatchmakingDatagramSize)
    {
        return 0;
    }
    static std::vector<uint8_t> scratch(kServerListReplySize);
    ServerListReply reply;
    if (!ReadServerListReply(data, size, scratch.data(), reply))
    {
        return 0;
    }
    for (const auto& [key, value] : reply.pairs)
    {
        if (key.size() > kServerListTextLimit || value.size() > kServerListTextLimit)
        {
            abort();
        }
    }
    // Every pair read stepped over two length fields within the decompressed bytes.
    if (reply.pairs.size() * 8 > kServerListReplySize)
    {
        abort();
    }
    NetworkServerBrowser browser;
    MatchmakingServerBrowser back(&browser);
    ServerInfo entry;
    for (const auto& [key, value] : reply.pairs)
    {
        back.HandleServerKeyValue(&entry, key, value);
    }
    return 0;
}
