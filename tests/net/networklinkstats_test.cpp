/*
 * Checks the traffic statistics kept for one network link, from single counters up to the finished
 * text. Small helpers build packets that carry only a type and a header size and hand them to a
 * NetworkLinkStats, which sorts them into a receive and a transmit side. Rates depend on time, so
 * tests that expect exact rates first put both clocks under a LinkClock and move it before each
 * packet. The expected strings and log lines are compared in full, so any change to a label, an
 * order or a rounding step in the output shows up here.
 */
#include "net/networklinkstats.h"

#include "engine/core/timer.h"
#include "fixtures/enginefixture.h"
#include "net/netpacket.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GAME;

namespace
{

// The millisecond timer the rate counters read, stepped by the test.
uint32_t gFakeTimerMs = 0;
// The timer hook takes the address of a plain function, which cannot carry an object, so the value
// it returns lives in a global instead of in LinkClock.
uint32_t FakeTimer()
{
    return gFakeTimerMs;
}

// Both clocks a link reads, on the test's hand: the system clock for the intervals and the
// millisecond timer for the peak rates. They move together, as they do in a running game.
class LinkClock
{
public:
    // Hooks the fake timer before setting the time, so from here on both clocks stand at start.
    // Create it before a NetworkLinkStats when the link's own beginning must fall on test time.
    explicit LinkClock(int start) : mStart(start)
    {
        Platform::SetMultimediaTimeSource(&FakeTimer);
        Set(0);
    }
    // Unhooks FakeTimer, otherwise code that runs after the test would go on reading the frozen
    // value in gFakeTimerMs.
    ~LinkClock() { Platform::SetMultimediaTimeSource(nullptr); }
    // A copy would unhook the timer in its destructor while the original was still in use, so
    // copying is ruled out.
    LinkClock(const LinkClock&) = delete;
    LinkClock& operator=(const LinkClock&) = delete;

    // The offset counts from the start time, not from the previous call: Set(20) then Set(40)
    // moves 20 ms, not 40. Both clocks get the same value, so intervals and peak rates agree.
    void Set(int offsetMs)
    {
        UpdateTimeTo(mStart + offsetMs);
        gFakeTimerMs = static_cast<uint32_t>(mStart + offsetMs);
    }

private:
    int mStart;
};

// Feeds one packet to the receive side without any network. The size is written straight into the
// header because that is the number the byte counts and size extremes are expected to follow; no
// payload is built.
void CountReceived(NetworkLinkStats& stats, PACKET_TYPE type, int32_t size)
{
    NetPacket packet(type);
    packet.GetHeader().size = size;
    stats.ProcessReceive(packet);
}

void Transmit(NetworkLinkStats& stats, PACKET_TYPE type, int32_t size)
{
    NetPacket packet(type);
    packet.GetHeader().size = size;
    stats.ProcessTransmit(packet);
}

// The braces fill the entry by position, so this parameter order must follow the struct. It is
// average, smallest, largest, unlike the text table, which prints min, avg, max.
NetPacketCounterEntry LinkEntry(const char* name, uint32_t count, uint32_t average, uint32_t smallest,
                                uint32_t largest, uint32_t total)
{
    return NetPacketCounterEntry{name, count, average, smallest, largest, total};
}

// Compares member by member so that a failure names the number that differs.
void ExpectEntry(const NetPacketCounterEntry& actual, const NetPacketCounterEntry& expected)
{
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.count, expected.count);
    EXPECT_EQ(actual.averageSize, expected.averageSize);
    EXPECT_EQ(actual.smallestSize, expected.smallestSize);
    EXPECT_EQ(actual.largestSize, expected.largestSize);
    EXPECT_EQ(actual.totalBytes, expected.totalBytes);
}

} // namespace

// ---- Peak rates ----

TEST(NetworkRateCounter, RateIsThePeakOverConsecutiveEvents)
{
    // One event: its time in milliseconds and the rate expected right after it is counted.
    struct Step
    {
        unsigned long time;
        unsigned long rate;
    };
    struct Case
    {
        const char* what;
        unsigned depth;
        std::vector<Step> steps;
    };
    // A rate is depth * 1000 divided by the milliseconds from the oldest to the newest event in
    // the window, truncated. In the first case the event at 40 closes 0..40, 5000 / 40 = 125; the
    // one at 41 closes 10..41, 5000 / 31 = 161. In the third, the event at 100 spans 93 ms and
    // would give 53, yet the 0 from the earlier zero-length window stays. In the wrap case the
    // span is 32 ms across the 32-bit limit, 5000 / 32 = 156.
    const std::vector<Case> cases = {
        {"five events over 40 ms, then five within 4 ms; slower ones never lower the peak",
         5,
         {{0, 0},
          {10, 0},
          {20, 0},
          {30, 0},
          {40, 125},
          {41, 161},
          {42, 227},
          {43, 384},
          {44, 1250},
          {1000, 1250},
          {5000, 1250}}},
        {"fewer events than the depth give no rate", 5, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"a full window inside one millisecond gives 0, for good",
         5,
         {{7, 0}, {7, 0}, {7, 0}, {7, 0}, {7, 0}, {100, 0}, {200, 0}, {300, 0}, {400, 0}, {500, 0}}},
        {"the millisecond timer wraps between events",
         5,
         {{0xFFFFFFF0ul, 0}, {0xFFFFFFF8ul, 0}, {0ul, 0}, {8ul, 0}, {16ul, 156}}},
        {"deeper windows divide their own depth",
         10,
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {20, 500}}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        // Each case needs a new counter, because a peak never falls and would leak into the next
        // case.
        NetworkRateCounter counter(test.depth);
        EXPECT_EQ(counter.GetDepth(), test.depth);
        for (const Step& step : test.steps)
        {
            counter.ProcessPacket(step.time);
            EXPECT_EQ(counter.GetRate(), step.rate) << "after " << step.time;
        }
    }
}

// Four events leave a depth-5 window one short. The fifth goes to the copy alone, which then spans
// 0..40 ms and reads 125, while the original still holds four events and reads 0. Shared window
// storage would break this.
TEST(NetworkRateCounter, CopiesKeepTheirOwnWindow)
{
    NetworkRateCounter counter(5);
    for (unsigned long time : {0ul, 10ul, 20ul, 30ul})
    {
        counter.ProcessPacket(time);
    }
    NetworkRateCounter copy = counter;
    copy.ProcessPacket(40);
    EXPECT_EQ(copy.GetRate(), 125u);
    EXPECT_EQ(counter.GetRate(), 0u);
}

// ---- Per-type tables ----

TEST(NetworkLinkStats, PerTypeEntriesKeepCountExtremesAndARunningAverage)
{
    NetworkLinkStats stats;
    for (int32_t size : {10, 20, 40})
    {
        CountReceived(stats, kChatPacket, size);
    }
    CountReceived(stats, kHeartbeatPacket, 16);
    Transmit(stats, kHeartbeatResponsePacket, 24);

    NetPacketCounterMap received;
    stats.AddReceivePacketCounts(received);
    // The size is checked before the lookups, because operator[] on a map adds an entry for a
    // missing key and would hide its absence.
    ASSERT_EQ(received.size(), 2u);
    // The running mean truncates at each step: 10, then (20 + 10) / 2 = 15, then (40 + 30) / 3.
    ExpectEntry(received[kChatPacket], LinkEntry("ChatPacket", 3, 23, 10, 40, 70));
    ExpectEntry(received[kHeartbeatPacket], LinkEntry("HeartbeatPacket", 1, 16, 16, 16, 16));

    NetPacketCounterMap sent;
    stats.AddTransmitPacketCounts(sent);
    ASSERT_EQ(sent.size(), 1u);
    ExpectEntry(sent[kHeartbeatResponsePacket], LinkEntry("HeartbeatResponsePacket", 1, 24, 24, 24, 24));

    // The link totals run across types: 3 + 1 packets and 70 + 16 bytes received. The sent packet
    // must not appear in them.
    EXPECT_EQ(stats.GetReceivePacketCount(), 4u);
    EXPECT_EQ(stats.GetReceiveByteCount(), 86u);
    EXPECT_EQ(stats.GetTransmitPacketCount(), 1u);
    EXPECT_EQ(stats.GetTransmitByteCount(), 24u);
}

// Covers a type found in both tables, one only in the target, which stays as it was, and one only
// in the source, which is copied over. For chat, 10 + 50 bytes over 1 + 2 packets gives 20, where
// a mean of the two averages would give 17.
TEST(NetworkLinkStats, MergingTablesAddsCountsAndWidensExtremes)
{
    NetPacketCounterMap into = {
        {kChatPacket, LinkEntry("ChatPacket", 1, 10, 10, 10, 10)},
        {kHeartbeatPacket, LinkEntry("HeartbeatPacket", 4, 16, 16, 16, 64)},
    };
    const NetPacketCounterMap from = {
        {kChatPacket, LinkEntry("ChatPacket", 2, 25, 5, 45, 50)},
        {kFragmentPacket, LinkEntry("FragmentPacket", 1, 500, 500, 500, 500)},
    };
    NetworkLinkStats::AddPacketCounts(into, from);
    ASSERT_EQ(into.size(), 3u);
    // The merged average is the merged total over the merged count, not a mean of means.
    ExpectEntry(into[kChatPacket], LinkEntry("ChatPacket", 3, 20, 5, 45, 60));
    ExpectEntry(into[kHeartbeatPacket], LinkEntry("HeartbeatPacket", 4, 16, 16, 16, 64));
    ExpectEntry(into[kFragmentPacket], LinkEntry("FragmentPacket", 1, 500, 500, 500, 500));

    // A link merges into a manager's table the same way, twice over for two links.
    NetworkLinkStats link;
    CountReceived(link, kChatPacket, 30);
    NetPacketCounterMap total;
    link.AddReceivePacketCounts(total);
    link.AddReceivePacketCounts(total);
    ExpectEntry(total[kChatPacket], LinkEntry("ChatPacket", 2, 30, 30, 30, 60));
}

// InsertField appends and ends each field with a comma, so calls can be chained to form a row; the
// two-value form joins name and number with a slash. SafeDivide truncates, 70 / 3 = 23, and
// answers 0 for a zero divisor, which suits averages over no packets.
TEST(NetworkLinkStats, FieldsAndDivisions)
{
    std::string out;
    NetworkLinkStats::InsertField(out, -7);
    NetworkLinkStats::InsertField(out, "Ping");
    NetworkLinkStats::InsertField(out, std::string("link 1"));
    NetworkLinkStats::InsertField(out, "rate", 42);
    EXPECT_EQ(out, "-7,Ping,link 1,rate/42,");

    EXPECT_EQ(NetworkLinkStats::SafeDivide(70, 3), 23u);
    EXPECT_EQ(NetworkLinkStats::SafeDivide(70, 0), 0u);
    EXPECT_EQ(NetworkLinkStats::SafeDivide(0, 0), 0u);
}

// ---- Text and report ----

TEST(NetworkLinkStats, NewLinkWritesZerosAndEmptyTables)
{
    NetworkLinkStats stats;
    // The text already in the string must survive, which shows that the dump appends and does not
    // replace.
    std::string out = "kept|";
    stats.DumpStatsToString("host 3", out);
    EXPECT_EQ(out, "kept|"
                   "ReceiveStats,host 3,\n\n"
                   "Ping,0,\n"
                   "Packet Count,0,\n"
                   "Byte Count,0,\n"
                   "Avg. pkt size,0,\n"
                   "Avg. pkt rate,0,\n"
                   "Max rate (5 pkt burst),0,\n"
                   "Max rate (10 pkt burst),0,\n"
                   "Max rate (50 pkt burst),0,\n"
                   "Max rate (100 pkt burst),0,\n"
                   "Retransmit requests,0,\n"
                   "Duplicate packets,0,\n"
                   "\n"
                   "Packet Type,Count,Size(min),Size(avg),Size(max)\n"
                   "\n"
                   "Transmit Stats,host 3,\n\n"
                   "Ping,0,\n"
                   "Packet Count,0,\n"
                   "Byte Count,0,\n"
                   "Avg. pkt size,0,\n"
                   "Avg. pkt rate,0,\n"
                   "Max rate (5 pkt burst),0,\n"
                   "Max rate (10 pkt burst),0,\n"
                   "Max rate (50 pkt burst),0,\n"
                   "Max rate (100 pkt burst),0,\n"
                   "Retransmit requests,0,\n"
                   "\n"
                   "Packet Type,Count,Size(min),Size(avg),Size(max)\n"
                   "\n");
}

// An average rate needs an interval between two packets. The 300 ms between creating the link and
// its first packet do not count as one, so the rate is 0 while the average size is already 40.
TEST(NetworkLinkStats, OneReceivedPacketHasNoRate)
{
    LinkClock clock(50000);
    NetworkLinkStats stats;
    clock.Set(300);
    CountReceived(stats, kChatPacket, 40);
    std::string out;
    stats.DumpStatsToString("x", out);
    EXPECT_NE(out.find("Packet Count,1,\nByte Count,40,\nAvg. pkt size,40,\nAvg. pkt rate,0,\n"),
              std::string::npos)
        << out;
}

// A link that ran on the test clock: six packets received 20 ms apart, then a seventh after a
// pause; five sent 10 ms apart; resends, duplicates, a ping and socket errors.
class BusyLink : public ::testing::Test
{
protected:
    // The clock is local, so the fake timer is unhooked when SetUp returns. The tests dump
    // afterwards, so the rates they expect must come from what was recorded as packets were
    // counted, not from the time of the dump.
    void SetUp() override
    {
        LinkClock clock(200000);
        for (int i = 0; i < 6; ++i)
        {
            clock.Set(i * 20);
            // Even steps are heartbeats of 20, 40 and 60 bytes, odd ones chat of 30, 50 and 70.
            // For example, i = 3 is a 50-byte chat packet at 60 ms.
            CountReceived(mStats, i % 2 ? kChatPacket : kHeartbeatPacket, 20 + 10 * i);
        }
        // The pause adds a 1000 ms interval, which pulls the average down. The last five packets
        // now span 40..1100, about 4 pps, and must leave the peak of 62 alone.
        clock.Set(1100);
        CountReceived(mStats, kChatPacket, 100);
        for (int i = 0; i < 5; ++i)
        {
            // Sending starts 900 ms after the last packet received. The expected 125 pps shows
            // that the transmit side measures only between its own packets.
            clock.Set(2000 + i * 10);
            Transmit(mStats, kHeartbeatResponsePacket, 16);
        }
        mStats.LogPing(57);
        // Repeated calls add up, 3 + 2 = 5, and this sum belongs to the receive section.
        // LogRetransmit feeds the transmit section, where the text uses the same label but the log
        // report says "Retransmitted Packets".
        mStats.LogRetransmitRequest(3);
        mStats.LogRetransmitRequest(2);
        mStats.LogDuplicatePacketReceived(4);
        mStats.LogRetransmit(6);
        // The codes come out of order and one comes twice, to exercise the sorting and the
        // per-code counts in the report.
        mStats.LogSocketError(10054);
        mStats.LogSocketError(10035);
        mStats.LogSocketError(10054);
    }

    NetworkLinkStats mStats;
};

TEST_F(BusyLink, TextCarriesTotalsRatesAndTypes)
{
    // Counts every logged error, not distinct codes: two codes, three errors. The text below has
    // no error section; only the log report lists them.
    EXPECT_EQ(mStats.GetNumberOfErrors(), 3u);
    std::string out;
    mStats.DumpStatsToString("peer", out);
    // Received: 7 packets, 20+30+40+50+60+70+100 = 370 bytes, intervals 5 x 20 + 1000 = 1100 ms:
    // 7000 / 1100 = 6 pps on average; the fastest five came 80 ms apart (62 pps), no window of 10.
    // Chat: 30, 50, 70, 100 (running mean 30, 40, 50, 62); heartbeat: 20, 40, 60 (20, 30, 40).
    // Sent: 5 x 16 bytes 40 ms end to end: 5000 / 40 = 125 pps on average and at the peak.
    EXPECT_EQ(out, "ReceiveStats,peer,\n\n"
                   "Ping,57,\n"
                   "Packet Count,7,\n"
                   "Byte Count,370,\n"
                   "Avg. pkt size,52,\n"
                   "Avg. pkt rate,6,\n"
                   "Max rate (5 pkt burst),62,\n"
                   "Max rate (10 pkt burst),0,\n"
                   "Max rate (50 pkt burst),0,\n"
                   "Max rate (100 pkt burst),0,\n"
                   "Retransmit requests,5,\n"
                   "Duplicate packets,4,\n"
                   "\n"
                   "Packet Type,Count,Size(min),Size(avg),Size(max)\n"
                   "HeartbeatPacket,3,20,40,60,\n"
                   "ChatPacket,4,30,62,100,\n"
                   "\n"
                   "Transmit Stats,peer,\n\n"
                   "Ping,57,\n"
                   "Packet Count,5,\n"
                   "Byte Count,80,\n"
                   "Avg. pkt size,16,\n"
                   "Avg. pkt rate,125,\n"
                   "Max rate (5 pkt burst),125,\n"
                   "Max rate (10 pkt burst),0,\n"
                   "Max rate (50 pkt burst),0,\n"
                   "Max rate (100 pkt burst),0,\n"
                   "Retransmit requests,6,\n"
                   "\n"
                   "Packet Type,Count,Size(min),Size(avg),Size(max)\n"
                   "HeartbeatResponsePacket,5,16,16,16,\n"
                   "\n");
}

TEST_F(BusyLink, ReportGoesToTheUncategorisedLogLineByLine)
{
    // The engine must exist before DumpStats runs, since the report is read back from the records
    // it captures.
    test::CapturingEngine engine;
    mStats.DumpStats("peer");
    std::vector<std::string> lines;
    for (const test::CapturingEngine::Record& record : engine.Records())
    {
        EXPECT_EQ(record.mCategory, test::CapturingEngine::kUncategorised);
        EXPECT_EQ(record.mPriority, kLogNormal);
        lines.push_back(record.mText);
    }
    const std::string rule = "+----------------------------------------------------------------------------";
    // Unlike the text form, the per-type lines give counts without sizes. Error wording comes from
    // FormatNetworkErrorMessage, so only the order and the counts are fixed here. The report
    // closes with an empty line.
    const std::vector<std::string> expected = {
        rule,
        "| Link Stats for link \"peer\"",
        rule,
        "|",
        "| Ping: 57",
        "|",
        "| Receive Stats:",
        "|",
        "| Packets Received: 7",
        "| Bytes Received: 370",
        "| Average Packet Size: 52",
        "| Average Packet Receive Rate: 6 pps",
        "|",
        "| Max. Packet Receive Rate over 5 packets: 62 pps",
        "| Max. Packet Receive Rate over 10 packets: 0 pps",
        "| Max. Packet Receive Rate over 50 packets: 0 pps",
        "| Max. Packet Receive Rate over 100 packets: 0 pps",
        "|",
        "| Retransmit Requests: 5",
        "| Duplicate Packets Received: 4",
        "|",
        "| Packet Reception by type:",
        "| Type HeartbeatPacket: Received: 3",
        "| Type ChatPacket: Received: 4",
        "|",
        rule,
        "| Transmit Stats:",
        "|",
        "| Packets Transmitted: 5",
        "| Bytes Transmitted: 80",
        "| Average Packet Size: 16",
        "| Average Packet Transmit Rate: 125 pps",
        "|",
        "| Max. Packet Transmit Rate over 5 packets: 125 pps",
        "| Max. Packet Transmit Rate over 10 packets: 0 pps",
        "| Max. Packet Transmit Rate over 50 packets: 0 pps",
        "| Max. Packet Transmit Rate over 100 packets: 0 pps",
        "|",
        "| Retransmitted Packets: 6",
        "|",
        "| Packet Transmission by type:",
        "| Type HeartbeatResponsePacket: Transmitted: 5",
        "|",
        rule,
        "| Errors:",
        "|",
        // In code order, each with its count.
        "| Error " + FormatNetworkErrorMessage(10035) + ": Count: 1",
        "| Error " + FormatNetworkErrorMessage(10054) + ": Count: 2",
        "|",
        rule,
        "",
    };
    EXPECT_EQ(lines, expected);
}
