#pragma once
// Writes the matchmaking service's side of its datagrams, for the fake service of the tests and
// the demo and for the fuzz seeds: the publishing replies, the server-list replies (zlib-
// compressed) and the public-address echo.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME
{

using MatchmakingPairs = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> EncodeAdded(uint32_t token, uint32_t listingId, uint32_t keepAliveSeconds);
std::vector<uint8_t> EncodeRefused(uint32_t token, uint32_t listingId);
std::vector<uint8_t> EncodeActivation(uint32_t applicationId, uint32_t listingId, uint32_t token);
std::vector<uint8_t> EncodeRepublish();
std::vector<uint8_t> EncodeUpdateResult(uint32_t token, uint32_t keyHash, bool success);

// A server-list reply before compression; serverFlag 0 ends the list. `type` and `magic` are
// parameters so that bad replies can be written too.
std::vector<uint8_t> ServerListReplyBody(uint32_t requestId, uint32_t serverFlag,
                                         const MatchmakingPairs& pairs, uint8_t type = 10,
                                         uint32_t magic = 0xDEADBEEFu);
// The body as it goes on the wire, in zlib's compress format.
std::vector<uint8_t> CompressReply(const std::vector<uint8_t>& body);
std::vector<uint8_t> EncodeServerListReply(uint32_t requestId, uint32_t serverFlag,
                                           const MatchmakingPairs& pairs);

// The public-address echo: the query's magic, the address as given (network byte order), two
// unused bytes.
std::vector<uint8_t> EncodePublicAddressEcho(uint32_t address);

} // namespace GAME
