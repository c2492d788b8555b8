#pragma once
#include "engine/core/containers.h"
#include "engine/core/timer.h"
#include "net/networkratecounter.h"
#include "net/packettype.h"

#include <cstdint>
#include <string>

namespace GAME
{

class NetPacket;

// The statistics of one packet type; sizes are whole packets in bytes, header included.
struct NetPacketCounterEntry
{
    std::string name;
    uint32_t count = 0;
    uint32_t averageSize = 0;
    uint32_t smallestSize = 0;
    uint32_t largestSize = 0;
    uint32_t totalBytes = 0;
};

using NetPacketCounterMap = mem::map<PACKET_TYPE, NetPacketCounterEntry>;

// What one link sent and received: counts, peak rates, resends, duplicates, socket errors, the
// last ping and per packet type the count and sizes. Nothing resets it; a new link gets a new one.
class NetworkLinkStats
{
public:
    NetworkLinkStats();
    virtual ~NetworkLinkStats() = default;
    NetworkLinkStats(const NetworkLinkStats&) = default;
    NetworkLinkStats& operator=(const NetworkLinkStats&) = default;

    void ProcessReceive(NetPacket& packet);
    void ProcessTransmit(NetPacket& packet);

    void LogPing(unsigned ping) { mPing = ping; }
    void LogRetransmitRequest(int count) { mRetransmitRequests += static_cast<uint32_t>(count); }
    void LogDuplicatePacketReceived(int count) { mDuplicatePackets += static_cast<uint32_t>(count); }
    void LogRetransmit(int count) { mRetransmittedPackets += static_cast<uint32_t>(count); }
    void LogSocketError(int code);

    uint32_t GetReceivePacketCount() const { return mReceive.packets; }
    uint32_t GetReceiveByteCount() const { return mReceive.bytes; }
    uint32_t GetTransmitPacketCount() const { return mTransmit.packets; }
    uint32_t GetTransmitByteCount() const { return mTransmit.bytes; }
    uint32_t GetNumberOfErrors() const { return mErrors; }

    // Merge this link's per-type tables into the caller's.
    void AddReceivePacketCounts(NetPacketCounterMap& into) const { AddPacketCounts(into, mReceive.types); }
    void AddTransmitPacketCounts(NetPacketCounterMap& into) const { AddPacketCounts(into, mTransmit.types); }
    // Counts add up, the extremes widen and the average is the merged total over the merged count.
    static void AddPacketCounts(NetPacketCounterMap& into, const NetPacketCounterMap& from);

    // The report, one line each through the engine's uncategorised log.
    void DumpStats(const std::string& linkName) const;
    // Appends the statistics as comma-separated text.
    void DumpStatsToString(const std::string& linkName, std::string& out) const;

    // Each appends the value(s) followed by ",".
    static void InsertField(std::string& out, int value);
    static void InsertField(std::string& out, const char* text);
    static void InsertField(std::string& out, const std::string& text);
    // Appends text, "/", the value, then ",".
    static void InsertField(std::string& out, const char* text, int value);
    // The quotient, or 0 for a divisor of 0.
    static unsigned SafeDivide(unsigned dividend, unsigned divisor);

private:
    static constexpr unsigned kRateDepths[4] = {5, 10, 50, 100};

    // One direction of the link.
    struct Direction
    {
        uint32_t packets = 0;
        uint32_t bytes = 0;
        SystemTimer timer;
        uint32_t intervalTotal = 0;
        bool any = false;
        NetPacketCounterMap types;
        NetworkRateCounter rates[4] = {NetworkRateCounter(kRateDepths[0]), NetworkRateCounter(kRateDepths[1]),
                                       NetworkRateCounter(kRateDepths[2]),
                                       NetworkRateCounter(kRateDepths[3])};

        void Process(const NetPacket& packet);
        void WriteSummary(std::string& out, uint32_t ping, const char* resendLabel, uint32_t resends) const;
    };

    static void WriteTypeTable(std::string& out, const NetPacketCounterMap& types);

    uint32_t mPing = 0;
    uint32_t mRetransmitRequests = 0;
    uint32_t mDuplicatePackets = 0;
    uint32_t mErrors = 0;
    uint32_t mRetransmittedPackets = 0;
    Direction mReceive;
    Direction mTransmit;
    mem::map<int32_t, int32_t> mSocketErrors;
};

} // namespace GAME
