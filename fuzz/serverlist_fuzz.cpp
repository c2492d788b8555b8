// A server-list reply of the matchmaking service, handed to the internet browser while its
// request runs, as the service's socket delivers it. The first byte picks the form of the rest:
// - even: the reply decompressed; the target stamps the running request's id into it and
//   compresses it, so that mutations reach the header checks and the pair reader instead of
//   zlib's checksum;
// - odd: the datagram as it arrives, for the decompression itself.
// A server reply answering the request lists one entry unless it holds more than an entry may;
// the texts handed to the key handler stay within the reply buffer, the entry keeps no text
// longer than a listing value and no more bytes than an entry may, and the same reply again and
// again lists one game address once.
#include "engine/core/random.h"
#include "online/matchmakingserverbrowser.h"
#include "online/matchmakingservice.h"
#include "online/networkserverbrowser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>
#include <zlib.h>

using namespace GAME;

namespace
{

constexpr unsigned kSeed = 7;

std::vector<uint8_t> Compressed(std::vector<uint8_t> body, uint32_t requestId)
{
    if (body.size() >= 11)
    {
        for (int i = 0; i < 4; ++i)
        {
            body[size_t(7 + i)] = uint8_t(requestId >> (8 * i));
        }
    }
    std::vector<uint8_t> datagram(compressBound(uLong(body.size())));
    uLongf size = uLongf(datagram.size());
    if (compress2(datagram.data(), &size, body.data(), uLong(body.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    {
        return {};
    }
    datagram.resize(size);
    return datagram;
}

// Every text the reply could set is at most a listing value, and so is what a player's number
// list and attached items were read from.
bool KeepsListingBounds(const ServerInfo& entry)
{
    const GameInfo& game = entry.gameInfo;
    bool within =
        game.GetGameName().size() <= kMaxListingText && game.GetLevelName().size() <= kMaxListingText &&
        game.GetModName().size() <= kMaxListingText && entry.versionText.size() <= kMaxListingText &&
        game.GetPlayers().size() <= size_t(NetworkServerBrowserImpl::kMaxListedPlayers);
    for (const GameInfoPlayer& player : game.GetPlayers())
    {
        within = within && player.name.size() <= kMaxListingText && player.pcText.size() <= kMaxListingText &&
                 player.ptText.size() <= kMaxListingText && player.pfText.size() <= kMaxListingText &&
                 player.cinematicStringTag.size() <= kMaxListingText &&
                 player.pqNumbers.size() <= NetworkServerBrowserImpl::kMaxListedNumbers &&
                 player.attachedItems.size() <= kMaxListingText / 4;
    }
    return within;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size - 1 > kServerListReplySize)
    {
        return 0;
    }
    const bool raw = data[0] % 2 != 0;

    NetworkServerBrowser browser;
    browser.SetBrowsingMode(kBrowsingInternet);
    auto* back = new MatchmakingServerBrowser(&browser);
    browser.AddImplementation(std::unique_ptr<NetworkServerBrowserImpl>(back));
    // Without the service's settings nothing is sent; the request id comes from the engine's
    // generator, seeded here so the target knows it.
    SRand(kSeed);
    const uint32_t requestId = uint32_t(Rand()) * 131076u;
    SRand(kSeed);
    if (!browser.UpdateServerList(kServerListInternet))
    {
        abort();
    }

    const std::vector<uint8_t> datagram =
        raw ? std::vector<uint8_t>(data + 1, data + size)
            : Compressed(std::vector<uint8_t>(data + 1, data + size), requestId);
    if (datagram.empty() || datagram.size() > kMatchmakingDatagramSize)
    {
        return 0;
    }
    back->HandleReply(datagram.data(), datagram.size());

    static std::vector<uint8_t> scratch(kServerListReplySize);
    ServerListReply reply;
    const bool answers = ReadServerListReply(datagram.data(), datagram.size(), scratch.data(), reply) &&
                         reply.magic == kMatchmakingMagic && reply.requestId == requestId &&
                         reply.type == kMatchmakingServerListReply;
    const bool server = answers && reply.serverFlag != 0;
    // A server is listed unless its entry would hold more than an entry may.
    const int listed = browser.GetTotalServerCount();
    if (listed > (server ? 1 : 0) || back->GetServerCount() != listed ||
        back->IsServerListUpdating() != !(answers && reply.serverFlag == 0))
    {
        abort();
    }
    if (listed == 1 && (!KeepsListingBounds(*browser.GetServer(0u)) ||
                        MatchmakingServerBrowser::ListedBytes(*browser.GetServer(0u)) >
                            MatchmakingServerBrowser::kMaxEntryBytes))
    {
        abort();
    }
    // The same reply again and again: a game at a game address, or with a platform id, is
    // listed once; one that names neither is listed each time.
    const bool once = listed == 1 && (browser.GetServer(0u)->steamId != 0 ||
                                      browser.GetServer(0u)->GetAddressType() != kAddressNone);
    constexpr int kAgain = 4;
    for (int again = 0; again < kAgain; ++again)
    {
        back->HandleReply(datagram.data(), datagram.size());
    }
    if (browser.GetTotalServerCount() != (listed == 0 ? 0 : once ? 1 : 1 + kAgain))
    {
        abort();
    }

    uint64_t handedOver = 0;
    uint64_t pairs = 0;
    ForEachServerListPair(reply,
                          [&](const std::string& key, const std::string& value)
                          {
                              handedOver += key.size() + value.size();
                              ++pairs;
                          });
    // Each pair stepped over two length fields within the decompressed bytes.
    if (handedOver > kServerListReplySize || pairs * 8 > reply.size)
    {
        abort();
    }
    return 0;
}
