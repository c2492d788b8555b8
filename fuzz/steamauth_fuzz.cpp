// The player login packets from any bytes: each read without leaving the buffer; what reads is
// described, written back and reads back into the same bytes; what does not read holds nothing
// half-read.
#include "net/steamauthpackets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace GAME;

namespace
{

template <class T> void RoundTrip(T& packet)
{
    packet.GetPacketDescription(true);
    const uint32_t written = packet.PrepareOutBuffer();
    if (written == 0)
    {
        return;
    }
    T again;
    if (!again.CopyInbound(packet.GetOutBuffer(), int32_t(written)) || again.PrepareOutBuffer() != written ||
        memcmp(again.GetOutBuffer(), packet.GetOutBuffer(), written) != 0)
    {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x10000)
    {
        return 0;
    }
    {
        SteamAuthRequestPacket request;
        if (request.CopyInbound(data, int32_t(size)))
        {
            if (request.ticket.size() > size)
            {
                abort();
            }
            RoundTrip(request);
        }
        else if (!request.ticket.empty())
        {
            abort();
        }
    }
    {
        SteamAuthResponsePacket response;
        if (response.CopyInbound(data, int32_t(size)))
        {
            if (response.reason.size() > size)
            {
                abort();
            }
            RoundTrip(response);
        }
        else if (!response.reason.empty())
        {
            abort();
        }
    }
    return 0;
}
