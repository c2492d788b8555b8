// The network traffic overlay on a started engine with a window: the frames it records from a
// connection manager, its keys, and the graph and table it draws into the canvas.
#include "net/networkstatisticsdisplay.h"

#include "engine/core/timer.h"
#include "engine/engine.h"
#include "fixtures/overlaykit.h"
#include "net/connectionmanager.h"
#include "platform/clock.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "ui/graphicscanvas.h"
#include "ui/stylemanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME
{
namespace
{

using Kit = test::OverlayKit;
using Item = Kit::Item;
using Display = NetworkStatisticsDisplay;

constexpr uint32_t kPauseKey = 57;
constexpr uint32_t kModeKey = 70;
constexpr uint32_t kOrderKey = 30;
constexpr uint32_t kNextFrameKey = 27;
constexpr uint32_t kPreviousFrameKey = 26;
constexpr uint32_t kScrollUpKey = 122;
constexpr uint32_t kScrollDownKey = 127;

// Record and the installed time source share this value, so a sample's time moves only when a test
// moves it. SetUp puts it back to 50000 before each test, which is why the tests can name exact
// times.
uint32_t gMultimediaTime = 0;
uint32_t ReadMultimediaTime()
{
    return gMultimediaTime;
}

// A manager whose last frame the test writes.
class TrafficManager : public StubConnectionManager
{
public:
    // The reference goes to the manager's own counters. What a test writes there stays for later
    // records until it is written again, since nothing here clears it: error counts and type
    // entries set once come back in each following sample.
    NetworkFrameStats& Frame() { return mFrameStats; }
    NetworkFrameStats& Totals() { return mTotalStats; }
    bool IsGathering() const { return mStatisticsGathering; }
};

// The average is passed in and not worked out from count and total, so a test can tell a stored
// average from one computed later.
NetPacketCounterEntry DisplayEntry(const char* name, uint32_t count, uint32_t average, uint32_t total)
{
    NetPacketCounterEntry entry;
    entry.name = name;
    entry.count = count;
    entry.averageSize = average;
    entry.totalBytes = total;
    return entry;
}

class NetworkStatisticsDisplayTest : public ::testing::Test
{
protected:
    // Leaves a shown overlay in mode 1 with an empty ring. Tests that need another mode or a
    // hidden overlay change it themselves.
    void SetUp() override
    {
        gMultimediaTime = 50000;
        Platform::SetMultimediaTimeSource(&ReadMultimediaTime);
        mKit.Start();
        // A fatal failure inside Start returns from Start alone. Without this check SetUp would go
        // on to use an engine that never came up.
        ASSERT_FALSE(HasFatalFailure());
        mEngine = &mKit.GetEngine();
        mStyle = mEngine->GetUtilityFontStyleObject();
        ASSERT_NE(mStyle, nullptr);
        // This overlay belongs to the fixture and is a different object from the one the engine
        // keeps, so only calls made here feed it and move it.
        mDisplay = new Display;
        mDisplay->SetShown(true);
        mDisplay->SetDisplayMode(1);
    }
    // Members are destroyed after TearDown, so the overlay goes while the engine in mKit still
    // stands, and the time source is cleared only after that. If SetUp stopped early, mDisplay is
    // still null and the delete does nothing.
    void TearDown() override
    {
        delete mDisplay;
        Platform::SetMultimediaTimeSource(nullptr);
    }

    // One frame of the manager's traffic, ms after the previous one.
    void Record(uint32_t bytesSent, uint32_t bytesReceived, uint32_t ms = 16)
    {
        gMultimediaTime += ms;
        // Nothing runs the engine's loop here, so the frame number a sample stores has to be
        // raised by hand. It goes up on each call, even one that the overlay does not record.
        mEngine->SetFrameCount(mEngine->GetFrameCount() + 1);
        NetworkFrameStats& frame = mManager.Frame();
        frame.bytesSent = bytesSent;
        // Sent bytes are halved and received bytes quartered, both cut to whole numbers, so a
        // sample that mixed up the two directions or the compressed and plain counts would show a
        // wrong sum. For example, 10 received bytes give 2 compressed.
        frame.compressedBytesSent = bytesSent / 2;
        frame.bytesReceived = bytesReceived;
        frame.compressedBytesReceived = bytesReceived / 4;
        frame.packetsSent = bytesSent / 100;
        frame.packetsReceived = bytesReceived / 100;
        mDisplay->CollectFrameStatistics(&mManager);
    }

    Kit mKit{"networkstatisticsdisplay"};
    Engine* mEngine = nullptr;
    Display* mDisplay = nullptr;
    FontStyle* mStyle = nullptr;
    TrafficManager mManager;
};

TEST_F(NetworkStatisticsDisplayTest, FramesFillTheRingFromIndexOneAndSumTheLastSecond)
{
    // Hidden, or without a manager, nothing is recorded and gathering stays off.
    mDisplay->SetShown(false);
    // This call still moves the clock to 50016 and the frame count to 1. The first recorded sample
    // therefore carries frame 2 and, 400 ms later, time 50416.
    Record(100, 10);
    EXPECT_FALSE(mManager.IsGathering());
    mDisplay->SetShown(true);
    mDisplay->CollectFrameStatistics(nullptr);
    // The ring starts with its newest index at 0 and steps on before it writes, so 0 here means
    // that neither of the two calls stored anything.
    EXPECT_EQ(mDisplay->GetNewest(), 0u);

    mManager.Totals().errors = 7;
    mManager.Frame().errors = 2;
    Record(100, 10, 400);
    EXPECT_TRUE(mManager.IsGathering());
    EXPECT_EQ(mDisplay->GetNewest(), 1u);
    EXPECT_EQ(mDisplay->GetSelected(), 1u);
    // The overlay's total comes from the manager's running totals, 7, while the sample below keeps
    // the 2 errors of its own frame.
    EXPECT_EQ(mDisplay->GetTotalSocketErrors(), 7);
    const Display::Sample& first = mDisplay->GetSample(1);
    EXPECT_EQ(first.frame, 2u);
    EXPECT_EQ(first.socketErrors, 2u);
    EXPECT_EQ(first.time, 50416u);

    // Each frame sums the frames less than 1000 ms before it, itself included.
    const struct
    {
        // Received bytes are a tenth of the sent ones and compressed to a quarter: 200 sent gives
        // 20 received and 5 compressed, 400 gives 10, 800 gives 20. The first record's 10 bytes
        // gave 2. The last row adds 200 + 400 + 800 = 1400, without the 100 of the first.
        uint32_t ms;
        uint32_t sent;
        uint32_t lastSecondSent;
        uint32_t lastSecondCompressedReceived;
    } frames[] = {
        {500, 200, 300, 2 + 5},      // 500 ms after the first
        {499, 400, 700, 2 + 5 + 10}, // 999 ms after it
        {1, 800, 1400, 5 + 10 + 20}, // 1000 ms: the first drops out
    };
    for (const auto& frame : frames)
    {
        Record(frame.sent, frame.sent / 10, frame.ms);
        const Display::Sample& sample = mDisplay->GetSample(mDisplay->GetNewest());
        EXPECT_EQ(sample.lastSecondBytesSent, frame.lastSecondSent) << frame.sent;
        EXPECT_EQ(sample.lastSecondCompressedBytesSent, frame.lastSecondSent / 2) << frame.sent;
        EXPECT_EQ(sample.lastSecondCompressedBytesReceived, frame.lastSecondCompressedReceived) << frame.sent;
    }

    // The 200th frame lands at index 0; the 201st overwrites the first.
    for (int i = 4; i < 200; ++i)
    {
        // Four samples lie at indices 1 to 4 by now, and 196 more make 200, whose index wraps to
        // 0. The test goes on to index 1 to see the oldest sample replaced.
        Record(0, 0, 2000);
    }
    EXPECT_EQ(mDisplay->GetNewest(), 0u);
    Record(0, 0);
    EXPECT_EQ(mDisplay->GetNewest(), 1u);
    // The hidden call took frame 1 and the 200 samples took 2 to 201, so the sample that
    // overwrites index 1 carries 202.
    EXPECT_EQ(mDisplay->GetSample(1).frame, 202u);
    EXPECT_EQ(mDisplay->GetSample(1).socketErrors, 2u);

    // Paused, the ring stands still.
    EXPECT_FALSE(mDisplay->HandleKeyEvent(Kit::Key(kPauseKey)));
    ASSERT_TRUE(mDisplay->IsPaused());
    // The engine's frame count goes on to 203 here, so the 202 expected below shows that the
    // newest sample's own frame is reported, not the engine's.
    Record(0, 0);
    EXPECT_EQ(mDisplay->GetNewest(), 1u);
    EXPECT_EQ(mDisplay->GetNewestSampleFrame(), 202u);
}

TEST_F(NetworkStatisticsDisplayTest, TypeRowsJoinTheSentAndReceivedTablesInTypeOrder)
{
    NetworkFrameStats& frame = mManager.Frame();
    // Type 40 is entered before type 5, so the order of the rows must come from the type number
    // and not from the order of entry.
    frame.transmitTypes[PACKET_TYPE(40)] = DisplayEntry("Move", 3, 30, 90);
    frame.transmitTypes[PACKET_TYPE(5)] = DisplayEntry("Chat", 1, 21, 21);
    frame.receiveTypes[PACKET_TYPE(40)] = DisplayEntry("Move", 2, 45, 90);
    frame.receiveTypes[PACKET_TYPE(12)] = DisplayEntry("Ping", 4, 8, 32);
    // Zero bytes for the frame leave the type tables untouched: the rows are built from those
    // entries and not from the frame's byte counts.
    Record(0, 0);
    const mem::vector<Display::TypeRow>& rows = mDisplay->GetSample(1).types;
    const struct
    {
        const char* name;
        uint32_t average, bytesSent, bytesReceived, packetsSent, packetsReceived;
    } expected[] = {
        {"Chat", 21, 21, 0, 1, 0},
        {"Ping", 8, 0, 32, 0, 4},   // only received: its own average
        {"Move", 37, 90, 90, 3, 2}, // (30 + 45) / 2, truncated
    };
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].averageSize, expected[i].average);
        EXPECT_EQ(rows[i].bytesSent, expected[i].bytesSent);
        EXPECT_EQ(rows[i].bytesReceived, expected[i].bytesReceived);
        EXPECT_EQ(rows[i].packetsSent, expected[i].packetsSent);
        EXPECT_EQ(rows[i].packetsReceived, expected[i].packetsReceived);
    }
}

TEST_F(NetworkStatisticsDisplayTest, TheGraphShowsTheLast200FramesNewestAtTheRight)
{
    // The three records lie within 200 ms, so all of them count toward the rates of the last
    // second. The heights expected below run from the newest, 9000 sent, back to this one.
    Record(1000, 4000, 100);
    Record(4000, 1000, 100);
    Record(9000, 0, 100);
    mDisplay->SetDisplayMode(2);
    const mem::vector<Item> graph = Kit::Panel(mKit.Draw(*mDisplay), 600.0f - 110.0f);
    // One background, a sent and a received bar for each of the 200 slots, and two lines of text.
    // Slots that were never filled still give bars, of height 0, so an item's index does not
    // depend on how many frames were recorded.
    ASSERT_EQ(graph.size(), 1u + 400u + 2u);
    EXPECT_EQ(graph[0].rect, Rect(10, 490, 780, 100));
    EXPECT_EQ(graph[0].color, Color(0.0f, 0.0f, 0.0f, 0.6f));
    EXPECT_EQ(graph[0].clip, Rect(10, 490, 780, 100));
    // The full height of a bar is 46 less the font size, which leaves room for the text in each 50
    // pixel half. A frame of 1000 bytes reaches half of it, while 4000 and 9000 both reach the
    // whole, so large frames are capped and stay inside their half.
    const int t = 46 - static_cast<int>(mStyle->size);
    // The division is between integers: 580 / 200 gives 2. The 200 pixels taken off first are the
    // one pixel gaps between the bars.
    const float barWidth = (780 - 200) / 200; // 2 pixels, a step of 3
    const int sentHeights[] = {t, t, t / 2};
    const int receivedHeights[] = {0, t / 2, t};
    for (uint32_t i = 0; i < 200; ++i)
    {
        SCOPED_TRACE(i);
        const Item& sent = graph[1 + 2 * i];
        const Item& received = graph[2 + 2 * i];
        // The newest bar starts at 199 * 3 + 10 = 607 and the oldest slot at 10, the graph's left
        // edge.
        const float x = static_cast<float>((199 - i) * 3 + 10);
        const float sentHeight = static_cast<float>(i < 3 ? sentHeights[i] : 0);
        const float receivedHeight = static_cast<float>(i < 3 ? receivedHeights[i] : 0);
        // Sent bars stand on the middle line at 540 and received bars on the bottom edge at 590.
        // The top of each moves up with its height.
        EXPECT_EQ(sent.rect, Rect(x, 490.0f + 50.0f - sentHeight, barWidth, sentHeight));
        EXPECT_EQ(received.rect, Rect(x, 490.0f + 100.0f - receivedHeight, barWidth, receivedHeight));
        EXPECT_EQ(sent.style, Name::Create("normal"));
        // The selected (newest) frame in yellow, others blue and red.
        EXPECT_EQ(sent.color, i == 0 ? Color(1, 1, 0, 1) : Color(0, 0, 1, 1));
        EXPECT_EQ(received.color, i == 0 ? Color(1, 1, 0, 1) : Color(1, 0, 0, 1));
    }
    // The rates of the last second: 14000 bytes sent, 7000 compressed; 5000 received, 1250.
    EXPECT_EQ(graph[401].text, "09000 Bytes sent, (090 packets), 112.000 kbps - 56.000 kbps (comp)");
    EXPECT_EQ(graph[401].x, 15);
    EXPECT_EQ(graph[401].y, 492);
    EXPECT_EQ(graph[402].text, "00000 Bytes recv, (000 packets), 40.000 kbps - 10.000 kbps (comp)");
    EXPECT_EQ(graph[402].y, 542);
    EXPECT_EQ(graph[402].color, Color(1, 1, 1, 1));

    // A font too large for the graph leaves bars of no height, never negative ones.
    const uint32_t size = mStyle->size;
    // With size 60 the full height would be 46 - 60 = -14, so it has to be held at zero. The style
    // is the engine's own object, which is why its size is put back straight after the draw.
    mStyle->size = 60;
    const mem::vector<Item> flat = Kit::Panel(mKit.Draw(*mDisplay), 490.0f);
    mStyle->size = size;
    for (size_t i = 1; i < 401; ++i)
    {
        EXPECT_EQ(flat[i].rect.height, 0.0f) << i;
    }
}

TEST_F(NetworkStatisticsDisplayTest, ANarrowDeviceGetsBarsOfNoWidth)
{
    RenderDevice* device = RenderDevice::Create("headless", false);
    ASSERT_NE(device, nullptr);
    RenderDeviceSettings settings;
    // Narrower than the graph's margins: (10 - 20 - 200) / 200 would be a bar width of -1.
    settings.width = 10;
    settings.height = 400;
    RenderSurface* surface = device->CreatePrimarySurface(nullptr, settings);
    Record(4000, 4000);
    const mem::vector<Item> graph = Kit::Panel(mKit.Draw(*mDisplay, device), 400.0f - 110.0f);
    ASSERT_EQ(graph.size(), 403u);
    for (uint32_t i = 0; i < 200; ++i)
    {
        EXPECT_EQ(graph[1 + 2 * i].rect.width, 0.0f) << i;
        // The step is the bar's width plus the gap of one, so bars of no width still lie one pixel
        // apart, from 209 for the newest down to 10.
        EXPECT_EQ(graph[1 + 2 * i].rect.x, static_cast<float>(199 - i + 10)) << i;
    }
    // The surface is given back before the device that created it is destroyed.
    device->DestroySurface(&surface);
    RenderDevice::Destroy(device);
}

TEST_F(NetworkStatisticsDisplayTest, TheTableListsTheSelectedFramesTypesByTrafficOrName)
{
    NetworkFrameStats& frame = mManager.Frame();
    frame.transmitTypes[PACKET_TYPE(1)] = DisplayEntry("beta", 2, 10, 20);
    frame.transmitTypes[PACKET_TYPE(2)] = DisplayEntry("Alpha", 1, 5, 5);
    // This entry has no bytes in either direction. It is here to show that such a type is left out
    // of the table.
    frame.transmitTypes[PACKET_TYPE(3)] = DisplayEntry("Idle", 0, 0, 0);
    frame.receiveTypes[PACKET_TYPE(2)] = DisplayEntry("Alpha", 3, 10, 30);
    frame.errors = 3;
    mManager.Totals().errors = 9;
    Record(0, 0);

    const int L = static_cast<int>(mStyle->size);
    // The overlay is still in the mode SetUp chose, 1, which draws the table.
    const mem::vector<Item> items = mKit.Draw(*mDisplay);
    ASSERT_FALSE(items.empty());
    // The panel first, unclipped; then the rows clipped inside it.
    EXPECT_EQ(items[0].rect, Rect(10, 10, 780, 470));
    EXPECT_EQ(items[0].color, Color(0.0f, 0.0f, 0.0f, 0.6f));
    const mem::vector<Item> table = Kit::Panel(items, 15.0f);
    // Two types give a sent bar, a received bar and a text each, and the socket error line is the
    // seventh item. Texts therefore sit at indices 2, 5 and 6.
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table[0].clip, Rect(15, 15, 770, 460));
    // Largest traffic first; a type without bytes takes no line.
    EXPECT_EQ(table[0].rect, Rect(15, 15, 5, static_cast<float>(L)));
    EXPECT_EQ(table[0].color, Color(0, 0, 1, 1));
    // The received bar starts where the sent one ends, at 15 + 5 = 20. Here a byte is one pixel
    // wide: 5 sent and 30 received.
    EXPECT_EQ(table[1].rect, Rect(20, 15, 30, static_cast<float>(L)));
    EXPECT_EQ(table[1].color, Color(1, 0, 0, 1));
    // The number in brackets is the joined bytes over the joined packets, 35 / 4 cut to 8. The
    // row's stored average would be (5 + 10) / 2, which gives 7.
    EXPECT_EQ(table[2].text, "Alpha (8): 35 bytes 4 packets");
    EXPECT_EQ(table[2].y, 15);
    EXPECT_EQ(table[5].text, "beta (10): 20 bytes 2 packets");
    EXPECT_EQ(table[5].y, L + 2 + 15);
    EXPECT_EQ(table[6].text, "Frame 1, 3 socket errors (out of 9 total socket errors)");
    // The clip ends at 15 + 460 = 475, so this line sits exactly on the bottom of the clipped area
    // however tall the font is.
    EXPECT_EQ(table[6].y, 470 - L + 5);

    // By name, without regard to case: "zeta" moves from first to last.
    frame.transmitTypes[PACKET_TYPE(4)] = DisplayEntry("zeta", 1, 50, 50);
    // The entries made earlier are still in the manager's frame, so this second sample holds them
    // together with the new one.
    Record(0, 0);
    EXPECT_EQ(Kit::Texts(Kit::Panel(mKit.Draw(*mDisplay), 15.0f)),
              (std::vector<std::string>{"zeta (50): 50 bytes 1 packets", "Alpha (8): 35 bytes 4 packets",
                                        "beta (10): 20 bytes 2 packets",
                                        "Frame 2, 3 socket errors (out of 9 total socket errors)"}));
    mDisplay->HandleKeyEvent(Kit::Key(kOrderKey));
    EXPECT_TRUE(mDisplay->IsOrderedByName());
    EXPECT_EQ(Kit::Texts(Kit::Panel(mKit.Draw(*mDisplay), 15.0f))[2], "zeta (50): 50 bytes 1 packets");
}

TEST_F(NetworkStatisticsDisplayTest, TheModeKeyCyclesOnReleaseAndOtherKeysNeedAMode)
{
    // Released keys of the modes: 1 -> 2 -> 0 -> 1, each on the release.
    for (int32_t mode : {2, 0, 1})
    {
        mKit.PostKey(kModeKey, true);
        mKit.Poll(*mDisplay, 1);
        EXPECT_NE(mDisplay->GetDisplayMode(), mode);
        mKit.PostKey(kModeKey, false);
        mKit.Poll(*mDisplay, 1);
        EXPECT_EQ(mDisplay->GetDisplayMode(), mode);
    }
    // Nothing is drawn in mode 0, and there a pause or order key does nothing.
    mDisplay->SetDisplayMode(0);
    EXPECT_TRUE(mKit.Draw(*mDisplay).empty());
    EXPECT_FALSE(mDisplay->HandleKeyEvent(Kit::Key(kPauseKey)));
    mDisplay->HandleKeyEvent(Kit::Key(kOrderKey));
    EXPECT_FALSE(mDisplay->IsPaused());
    EXPECT_FALSE(mDisplay->IsOrderedByName());
    // Not shown, the mode key is ignored.
    mDisplay->SetShown(false);
    mKit.PostKey(kModeKey, true);
    mKit.Poll(*mDisplay, 1);
    mKit.PostKey(kModeKey, false);
    mKit.Poll(*mDisplay, 1);
    EXPECT_EQ(mDisplay->GetDisplayMode(), 0);
    // A released key event does not toggle either.
    mDisplay->SetDisplayMode(2);
    // The second argument makes this the event of a released key. Were it taken as a press, one
    // tap would pause and at once resume.
    mDisplay->HandleKeyEvent(Kit::Key(kPauseKey, 1));
    EXPECT_FALSE(mDisplay->IsPaused());
}

TEST_F(NetworkStatisticsDisplayTest, HeldFrameKeysStepOncePer80MillisecondsAndScrollStaysAtTheTop)
{
    // Paused with nothing recorded, the selection starts at index 0 and only the keys below move
    // it.
    mDisplay->HandleKeyEvent(Kit::Key(kPauseKey));
    mKit.PostKey(kNextFrameKey, true);
    const struct
    {
        int ms;
        uint32_t selected;
    } steps[] = {{50, 0}, {31, 1}, {40, 1}, {40, 1}, {1, 2}};
    for (const auto& step : steps)
    {
        mKit.Poll(*mDisplay, step.ms);
        EXPECT_EQ(mDisplay->GetSelected(), step.selected) << step.ms;
    }
    mKit.PostKey(kNextFrameKey, false);
    mKit.PostKey(kPreviousFrameKey, true);
    // Stepping back from 2 goes through 0 to 199, the last index of the ring. Each poll of 81 ms
    // is just long enough for one step.
    for (uint32_t expected : {1u, 0u, 199u})
    {
        mKit.Poll(*mDisplay, 81);
        EXPECT_EQ(mDisplay->GetSelected(), expected);
    }
    mKit.PostKey(kPreviousFrameKey, false);

    mKit.PostKey(kScrollUpKey, true);
    mKit.Poll(*mDisplay, 1);
    // The table is at its top already, so scrolling up must not take the offset below zero.
    EXPECT_EQ(mDisplay->GetTableScroll(), 0.0f);
    mKit.PostKey(kScrollUpKey, false);
    mKit.PostKey(kScrollDownKey, true);
    mKit.Poll(*mDisplay, 1);
    mKit.Poll(*mDisplay, 1);
    EXPECT_EQ(mDisplay->GetTableScroll(), 10.0f);
    mKit.PostKey(kScrollDownKey, false);
    // A frame step puts the table back at its top.
    mKit.PostKey(kNextFrameKey, true);
    // 100 ms is past the 80 a step needs, so this poll does move the selection, and the scroll of
    // 10 goes with it.
    mKit.Poll(*mDisplay, 100);
    EXPECT_EQ(mDisplay->GetTableScroll(), 0.0f);
    mKit.PostKey(kNextFrameKey, false);
}

TEST_F(NetworkStatisticsDisplayTest, TheEngineSwitchesItsOverlayAndFeedsItTheCurrentManager)
{
    // This is the engine's own overlay with a ring of its own; the fixture's mDisplay plays no
    // part here.
    Display* display = mEngine->GetNetworkStatisticsDisplay();
    ASSERT_NE(display, nullptr);
    mEngine->ShowNetworkDisplay(true);
    EXPECT_EQ(display->GetDisplayMode(), 1);
    // One engine update collects one frame from the manager the engine holds, with no call to
    // CollectFrameStatistics by the test.
    mEngine->Update(nullptr, nullptr, true, nullptr);
    EXPECT_EQ(display->GetNewest(), 1u);
    mEngine->ShowNetworkDisplay(false);
    EXPECT_EQ(display->GetDisplayMode(), 0);
    EXPECT_FALSE(display->IsShown());
    // The overlay is hidden by now, so this update must leave the newest index at 1.
    mEngine->Update(nullptr, nullptr, true, nullptr);
    EXPECT_EQ(display->GetNewest(), 1u);
}

} // namespace
} // namespace GAME
