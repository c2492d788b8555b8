/*
 * Gathers traffic figures for a network link and reports them as comma-separated text or as log
 * lines. Received and sent packets go to separate Direction records, each with its own totals,
 * interval timer, burst rates and table by packet type. Both reports read the same counters and
 * work out the overall averages only when called, so they change nothing and can be repeated.
 * Socket errors are counted apart from the packets, by code.
 */
#include "net/networklinkstats.h"

#include "engine/uncategorisedlog.h"
#include "net/netpacket.h"

#include <algorithm>

namespace GAME
{

namespace
{

const char kRule[] = "+----------------------------------------------------------------------------";
const char kTypeHeading[] = "Packet Type,Count,Size(min),Size(avg),Size(max)\n";

// The counters are unsigned but both reports print int, so a value above 2147483647 shows as
// negative.
int Signed(uint32_t value)
{
    return static_cast<int>(value);
}

// InsertField puts a comma after each field, so a row also ends in one: a ping of 42 gives
// "Ping,42,".
void InsertLine(std::string& out, const char* label, uint32_t value)
{
    NetworkLinkStats::InsertField(out, label);
    NetworkLinkStats::InsertField(out, Signed(value));
    out += "\n";
}

} // namespace

NetworkLinkStats::NetworkLinkStats() = default;

void NetworkLinkStats::Direction::Process(const NetPacket& packet)
{
    // The first packet has no predecessor to measure an interval from.
    if (any)
    {
        // Must be read before the Reset below, which starts the next interval. With n packets the
        // total covers n - 1 intervals.
        intervalTotal += static_cast<uint32_t>(timer.GetTotalElapsedTime());
    }
    else
    {
        any = true;
    }
    timer.Reset();

    const uint32_t size = static_cast<uint32_t>(packet.GetHeader().size);
    ++packets;
    bytes += size;

    // One timestamp serves all the rate counters, so their different burst depths are measured
    // against the same moment.
    const uint32_t now = Timer::GetTime();
    for (NetworkRateCounter& rate : rates)
    {
        rate.ProcessPacket(now);
    }

    const PACKET_TYPE type = packet.GetType();
    const auto found = types.find(type);
    if (found == types.end())
    {
        // The first packet of a type is its own minimum, maximum, total and average, so all four
        // sizes start equal. A minimum starting at zero would stay there, since std::min could
        // never raise it.
        types.emplace(type, NetPacketCounterEntry{GetPacketTypeAsText(type), 1, size, size, size, size});
        return;
    }
    NetPacketCounterEntry& entry = found->second;
    entry.smallestSize = std::min(entry.smallestSize, size);
    entry.largestSize = std::max(entry.largestSize, size);
    entry.totalBytes += size;
    // A running mean in whole bytes: it drifts from total / count, as links have always reported.
    entry.averageSize = (size + entry.count * entry.averageSize) / (entry.count + 1);
    // Raised last because the mean above needs the count of earlier packets. Sizes 10, 11 and 12
    // give 10, then 21 / 2 = 10, then 32 / 3 = 10, while total / count is 33 / 3 = 11.
    ++entry.count;
}

void NetworkLinkStats::ProcessReceive(NetPacket& packet)
{
    mReceive.Process(packet);
}

void NetworkLinkStats::ProcessTransmit(NetPacket& packet)
{
    mTransmit.Process(packet);
}

void NetworkLinkStats::LogSocketError(int code)
{
    ++mSocketErrors[code];
    ++mErrors;
}

// Merges one table into another by packet type and leaves `from` as it was. A type new to `into`
// is copied whole, with its running mean; a type in both gets its average recomputed.
void NetworkLinkStats::AddPacketCounts(NetPacketCounterMap& into, const NetPacketCounterMap& from)
{
    for (const auto& [type, entry] : from)
    {
        const auto found = into.find(type);
        if (found == into.end())
        {
            into.emplace(type, entry);
            continue;
        }
        NetPacketCounterEntry& merged = found->second;
        merged.count += entry.count;
        merged.totalBytes += entry.totalBytes;
        merged.smallestSize = std::min(merged.smallestSize, entry.smallestSize);
        merged.largestSize = std::max(merged.largestSize, entry.largestSize);
        // Needs the sums already merged above, which weight each side by its packets: one packet
        // of 100 bytes and three of 20 give 160 / 4 = 40, where the mean of the two averages would
        // be 60.
        merged.averageSize = SafeDivide(merged.totalBytes, merged.count);
    }
}

void NetworkLinkStats::InsertField(std::string& out, int value)
{
    out += std::to_string(value);
    out += ",";
}

void NetworkLinkStats::InsertField(std::string& out, const char* text)
{
    out += text;
    out += ",";
}

void NetworkLinkStats::InsertField(std::string& out, const std::string& text)
{
    out += text;
    out += ",";
}

// Text and number share one column: "a" and 3 give "a/3,".
void NetworkLinkStats::InsertField(std::string& out, const char* text, int value)
{
    out += text;
    out += "/";
    out += std::to_string(value);
    out += ",";
}

// Yields 0 where there is nothing to average: no packets yet, or a single packet and therefore no
// interval.
unsigned NetworkLinkStats::SafeDivide(unsigned dividend, unsigned divisor)
{
    return divisor == 0 ? 0 : dividend / divisor;
}

void NetworkLinkStats::Direction::WriteSummary(std::string& out, uint32_t ping, const char* resendLabel,
                                               uint32_t resends) const
{
    InsertLine(out, "Ping", ping);
    InsertLine(out, "Packet Count", packets);
    InsertLine(out, "Byte Count", bytes);
    InsertLine(out, "Avg. pkt size", SafeDivide(bytes, packets));
    // The intervals are in milliseconds, so the factor 1000 gives packets per second: 50 packets
    // over 2000 ms report 25.
    InsertLine(out, "Avg. pkt rate", SafeDivide(packets * 1000u, intervalTotal));
    for (const NetworkRateCounter& rate : rates)
    {
        const std::string label = "Max rate (" + std::to_string(rate.GetDepth()) + " pkt burst)";
        InsertLine(out, label.c_str(), static_cast<uint32_t>(rate.GetRate()));
    }
    InsertLine(out, resendLabel, resends);
}

// The fields must stay in the column order of kTypeHeading: name, count, minimum, average,
// maximum.
void NetworkLinkStats::WriteTypeTable(std::string& out, const NetPacketCounterMap& types)
{
    out += kTypeHeading;
    for (const auto& [type, entry] : types)
    {
        InsertField(out, entry.name);
        InsertField(out, Signed(entry.count));
        InsertField(out, Signed(entry.smallestSize));
        InsertField(out, Signed(entry.averageSize));
        InsertField(out, Signed(entry.largestSize));
        out += "\n";
    }
}

// Only appends to `out`, so a caller can collect several links in one string and must empty it
// first for a fresh report.
void NetworkLinkStats::DumpStatsToString(const std::string& linkName, std::string& out) const
{
    InsertField(out, "ReceiveStats");
    InsertField(out, linkName);
    out += "\n\n";
    mReceive.WriteSummary(out, mPing, "Retransmit requests", mRetransmitRequests);
    InsertLine(out, "Duplicate packets", mDuplicatePackets);
    out += "\n";
    WriteTypeTable(out, mReceive.types);

    out += "\n";
    InsertField(out, "Transmit Stats");
    InsertField(out, linkName);
    out += "\n\n";
    mTransmit.WriteSummary(out, mPing, "Retransmit requests", mRetransmittedPackets);
    out += "\n";
    WriteTypeTable(out, mTransmit.types);
    out += "\n";
}

void NetworkLinkStats::DumpStats(const std::string& linkName) const
{
    const auto line = [](const char* text) { LogUncategorised(kLogNormal, "%s", text); };
    // The format must hold exactly one %d; the one given to `rates` below needs two, burst depth
    // first and then rate.
    const auto value = [](const char* format, uint32_t number)
    { LogUncategorised(kLogNormal, format, Signed(number)); };
    const auto rates = [](const char* format, const Direction& direction)
    {
        for (const NetworkRateCounter& rate : direction.rates)
        {
            LogUncategorised(kLogNormal, format, Signed(rate.GetDepth()),
                             Signed(static_cast<uint32_t>(rate.GetRate())));
        }
    };

    line(kRule);
    LogUncategorised(kLogNormal, "| Link Stats for link \"%s\"", linkName.c_str());
    line(kRule);
    line("|");
    value("| Ping: %d", mPing);
    line("|");
    line("| Receive Stats:");
    line("|");
    value("| Packets Received: %d", mReceive.packets);
    value("| Bytes Received: %d", mReceive.bytes);
    value("| Average Packet Size: %d", SafeDivide(mReceive.bytes, mReceive.packets));
    value("| Average Packet Receive Rate: %d pps",
          SafeDivide(mReceive.packets * 1000u, mReceive.intervalTotal));
    line("|");
    rates("| Max. Packet Receive Rate over %d packets: %d pps", mReceive);
    line("|");
    value("| Retransmit Requests: %d", mRetransmitRequests);
    value("| Duplicate Packets Received: %d", mDuplicatePackets);
    line("|");
    line("| Packet Reception by type:");
    for (const auto& [type, entry] : mReceive.types)
    {
        LogUncategorised(kLogNormal, "| Type %s: Received: %d", entry.name.c_str(), Signed(entry.count));
    }
    line("|");
    line(kRule);
    line("| Transmit Stats:");
    line("|");
    value("| Packets Transmitted: %d", mTransmit.packets);
    value("| Bytes Transmitted: %d", mTransmit.bytes);
    value("| Average Packet Size: %d", SafeDivide(mTransmit.bytes, mTransmit.packets));
    value("| Average Packet Transmit Rate: %d pps",
          SafeDivide(mTransmit.packets * 1000u, mTransmit.intervalTotal));
    line("|");
    rates("| Max. Packet Transmit Rate over %d packets: %d pps", mTransmit);
    line("|");
    value("| Retransmitted Packets: %d", mRetransmittedPackets);
    line("|");
    line("| Packet Transmission by type:");
    for (const auto& [type, entry] : mTransmit.types)
    {
        LogUncategorised(kLogNormal, "| Type %s: Transmitted: %d", entry.name.c_str(), Signed(entry.count));
    }
    line("|");
    line(kRule);
    line("| Errors:");
    line("|");
    // Errors have one section for both directions because LogSocketError receives only a code.
    // They appear in this log and not in DumpStatsToString.
    for (const auto& [code, count] : mSocketErrors)
    {
        LogUncategorised(kLogNormal, "| Error %s: Count: %d", FormatNetworkErrorMessage(code).c_str(), count);
    }
    line("|");
    line(kRule);
    line("");
}

} // namespace GAME
