// The datagrams the matchmaking service sends a publishing game, from anyone: a client that has
// published takes a run of them. The input is a list of datagrams, each a length byte and its
// bytes; the first byte of each says whether the token (and for an activation, the application
// id and listing id) is patched in from the client, so that replies reach every state.
#include "online/matchmakingclient.h"
#include "online/matchmakingservice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace GAME;

namespace
{

void Patch(std::vector<uint8_t>& datagram, size_t offset, uint32_t value)
{
    if (offset + 4 <= datagram.size())
    {
        memcpy(datagram.data() + offset, &value, 4);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
    {
        return 0;
    }
    MatchmakingClient client;
    client.SetActive(true);
    uint32_t listingId = 0;
    size_t position = 0;
    while (position < size)
    {
        const size_t length = data[position++];
        if (length == 0 || length > size - position)
        {
            break;
        }
        const bool patch = (data[position] & 1) != 0;
        std::vector<uint8_t> datagram(data + position + 1, data + position + length);
        position += length;
        if (patch && !datagram.empty())
        {
            if (datagram[0] == kMatchmakingActivation)
            {
                Patch(datagram, 7, GetMatchmakingService().applicationId);
                Patch(datagram, 11, listingId);
                Patch(datagram, 15, client.GetToken());
            }
            else
            {
                Patch(datagram, 7, client.GetToken());
            }
            if ((datagram[0] == kMatchmakingAdded || datagram[0] == kMatchmakingRefused) &&
                datagram.size() >= 15)
            {
                listingId = ReadMatchmakingU32(datagram.data() + 11);
            }
        }
        client.HandleReply(datagram.data(), datagram.size());
        if (client.IsActivated() && !client.IsListed())
        {
            abort();
        }
    }
    client.SetActive(false);
    return 0;
}
