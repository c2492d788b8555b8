/*
 * Builds reply datagrams as byte vectors around one 7-byte head: type, 16-bit length and magic.
 * Reply writes the head and any 32-bit fields; encoders that append more bytes afterwards must
 * store the length again. Server-list replies are completed first and compressed last, so their
 * length field counts uncompressed bytes. The address echo has its own fixed layout without this
 * head.
 */
#include "lib/matchmakingreplies.h"

#include "lib/byteappend.h"

#include <zlib.h>

#include <cstring>

namespace GAME
{

namespace
{

// Type, length and magic, then the fields; the length is filled in at the end.
std::vector<uint8_t> Reply(uint8_t type, std::initializer_list<uint32_t> fields, uint32_t magic = 0xDEADBEEFu)
{
    // The two zeros hold the length's place, low byte first. The length counts the whole reply,
    // head included: three fields give 7 + 12 = 19.
    std::vector<uint8_t> out = {type, 0, 0};
    AppendU32(out, magic);
    for (uint32_t field : fields)
    {
        AppendU32(out, field);
    }
    out[1] = uint8_t(out.size());
    out[2] = uint8_t(out.size() >> 8);
    return out;
}

} // namespace

std::vector<uint8_t> EncodeAdded(uint32_t token, uint32_t listingId, uint32_t keepAliveSeconds)
{
    return Reply(4, {token, listingId, keepAliveSeconds});
}

std::vector<uint8_t> EncodeRefused(uint32_t token, uint32_t listingId)
{
    return Reply(3, {token, listingId});
}

std::vector<uint8_t> EncodeActivation(uint32_t applicationId, uint32_t listingId, uint32_t token)
{
    return Reply(2, {applicationId, listingId, token});
}

std::vector<uint8_t> EncodeRepublish()
{
    return Reply(5, {});
}

std::vector<uint8_t> EncodeUpdateResult(uint32_t token, uint32_t keyHash, bool success)
{
    std::vector<uint8_t> out = Reply(7, {token, keyHash});
    out.push_back(success ? 1 : 0);
    // The flag byte brings the reply from 15 to 16 bytes, so only the low length byte changes and
    // the high one stays 0.
    out[1] = uint8_t(out.size());
    return out;
}

std::vector<uint8_t> ServerListReplyBody(uint32_t requestId, uint32_t serverFlag,
                                         const MatchmakingPairs& pairs, uint8_t type, uint32_t magic)
{
    std::vector<uint8_t> out = Reply(type, {requestId, serverFlag, uint32_t(pairs.size())}, magic);
    for (const auto& [key, value] : pairs)
    {
        AppendU32(out, uint32_t(key.size()));
        out.insert(out.end(), key.begin(), key.end());
        AppendU32(out, uint32_t(value.size()));
        out.insert(out.end(), value.begin(), value.end());
    }
    // The pairs came after Reply had set the length, so both bytes are stored again.
    out[1] = uint8_t(out.size());
    out[2] = uint8_t(out.size() >> 8);
    return out;
}

std::vector<uint8_t> CompressReply(const std::vector<uint8_t>& body)
{
    // The size goes in as the worst-case capacity and comes back from compress as the bytes used,
    // to which the buffer is then cut.
    uLongf size = compressBound(uLong(body.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, body.data(), uLong(body.size()));
    out.resize(size);
    return out;
}

std::vector<uint8_t> EncodeServerListReply(uint32_t requestId, uint32_t serverFlag,
                                           const MatchmakingPairs& pairs)
{
    return CompressReply(ServerListReplyBody(requestId, serverFlag, pairs));
}

std::vector<uint8_t> EncodePublicAddressEcho(uint32_t address)
{
    // The echo's mark, the address as it stands in memory, two zero bytes.
    std::vector<uint8_t> out = {0x1E, 0xAB, 0x11, 0xCA, 0, 0, 0, 0, 0, 0};
    // The bytes are copied without a swap, so an address in network order stays in that order on
    // any host. It fills bytes 4 to 7.
    std::memcpy(out.data() + 4, &address, sizeof address);
    return out;
}

} // namespace GAME
