/*
 * Sends a burst of packets into a loopback link, then pumps the link and checks that they come
 * back complete and in sequence. Statistics are switched on before connecting and dumped at the
 * end.
 */
#include "demonetwork.h"

#include "net/linkpackets.h"
#include "net/loopbacknetworkconnection.h"
#include "net/netpacket.h"

#include <cstdio>
#include <memory>
#include <string>

bool RunDemoNetwork()
{
    constexpr int kBurst = 200;
    GAME::LoopbackNetworkConnection link;
    link.SetNetworkStats(true);
    link.Connect(GAME::LoopbackNetworkAddress());
    for (int i = 0; i < kBurst; ++i)
    {
        // Filler packets the game program could send; every 50th is past the MTU and leaves as
        // fragments.
        GAME::LinkMTUTestPacket packet;
        // Packets 49, 99, 149 and 199 carry 3000 bytes; the others carry 40 to 99.
        packet.payload.assign(i % 50 == 49 ? 3000 : 40 + i % 60, uint8_t(i));
        link.SendPacket(packet);
    }
    int delivered = 0;
    bool inOrder = true;
    uint32_t previous = 0;
    for (int update = 0; update < 3; ++update)
    {
        link.Update();
        while (GAME::NetPacket* packet = link.GetNextPacket())
        {
            // The caller owns a received packet, so it is freed at the end of each turn.
            const std::unique_ptr<GAME::NetPacket> owned(packet);
            const uint32_t sequence = uint32_t(packet->GetHeader().sequence);
            // Sequences are expected to start at 1. One gap, repeat or swap clears the flag for
            // good.
            inOrder &= sequence == previous + 1;
            previous = sequence;
            ++delivered;
        }
    }
    std::printf("demo: loopback link delivered %d of %d packets%s, ping %d ms\n", delivered, kBurst,
                inOrder ? " in order" : " OUT OF ORDER", link.GetPing());
    std::string text;
    link.GetLinkStats().DumpStatsToString("loopback", text);
    std::printf("demo: link statistics\n%s", text.c_str());
    link.GetLinkStats().DumpStats("loopback");
    return delivered == kBurst && inOrder;
}
