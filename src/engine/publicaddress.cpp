/*
 * Asks a server which address it sees for this socket: sends one datagram, then loops over
 * incoming ones until the server's answer arrives or the time runs out.
 */
#include "engine/publicaddress.h"

#include "platform/clock.h"

namespace GAME
{

uint32_t QueryPublicAddress(SocketHandle socket, uint32_t address, uint16_t port,
                            unsigned int timeoutMilliseconds)
{
    const uint8_t request[4] = {0x1E, 0xAB, 0x11, 0xCA};
    if (SendSocketTo(socket, request, sizeof request, address, port) < static_cast<int>(sizeof request))
    {
        return 0;
    }
    const uint32_t start = Platform::MultimediaTime();
    for (;;)
    {
        // Unsigned subtraction stays correct when the clock wraps. The wait is recomputed on each
        // pass, so stray datagrams use up the time-out instead of restarting it, and testing
        // waited first keeps the remainder from going below zero.
        const uint32_t waited = Platform::MultimediaTime() - start;
        if (waited >= timeoutMilliseconds || WaitSocketReadable(socket, timeoutMilliseconds - waited) != 1)
        {
            return 0;
        }
        uint8_t reply[10];
        uint32_t fromAddress = 0;
        uint16_t fromPort = 0;
        const int received = ReceiveSocketFrom(socket, reply, sizeof reply, fromAddress, fromPort);
        if (received < 0)
        {
            // A non-blocking socket may find the datagram gone; keep waiting for the server.
            if (GetLastSocketError() == kSocketErrorWouldBlock ||
                GetLastSocketError() == kSocketErrorInterrupted)
            {
                continue;
            }
            return 0;
        }
        if (fromAddress != address || fromPort != port)
        {
            continue;
        }
        // Once the sender matches, a wrong length or magic ends the query at once; there is no
        // further waiting.
        if (received != static_cast<int>(sizeof reply))
        {
            return 0;
        }
        const uint32_t magic = static_cast<uint32_t>(reply[0]) | static_cast<uint32_t>(reply[1]) << 8 |
                               static_cast<uint32_t>(reply[2]) << 16 | static_cast<uint32_t>(reply[3]) << 24;
        if (magic != kPublicAddressMagic)
        {
            return 0;
        }
        uint32_t publicAddress = 0;
        for (int i = 0; i < 4; ++i)
        {
            // Copying byte by byte keeps network order in memory on any host.
            reinterpret_cast<uint8_t*>(&publicAddress)[i] = reply[4 + i];
        }
        return publicAddress;
    }
}

} // namespace GAME
