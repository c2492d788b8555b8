/*
 * Records the network traffic of each frame in a ring of samples and draws it as a graph and a
 * table over the game. CollectFrameStatistics fills the next slot from the manager's frame
 * statistics, Update and HandleKeyEvent change the mode, selection, pause and order, and Render
 * reads the result without altering it. The graph walks the whole ring, while the table and the
 * text lines show the sample at mSelected. Pausing stops the ring from advancing, which lets an
 * older sample stay selected.
 */
#include "net/networkstatisticsdisplay.h"

#include "engine/engine.h"
#include "engine/math/colorconstants.h"
#include "engine/overlaykeys.h"
#include "net/connectionmanager.h"
#include "render/renderdevice.h"
#include "render/stylenames.h"
#include "ui/graphicscanvas.h"
#include "ui/stylemanager.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace GAME
{

namespace
{

constexpr Color kSentBar(0.0f, 0.0f, 1.0f, 1.0f);
constexpr Color kReceivedBar(1.0f, 0.0f, 0.0f, 1.0f);
constexpr Color kSelectedSampleBar(1.0f, 1.0f, 0.0f, 1.0f);
constexpr uint32_t kLastSecond = 1000;

// The fallback is static because a reference to it is returned; it serves when there is no engine
// or the engine has no utility style.
const FontStyle& DefaultStyle()
{
    static const FontStyle fallback;
    const FontStyle* style = gEngine != nullptr ? gEngine->GetUtilityFontStyleObject() : nullptr;
    return style != nullptr ? *style : fallback;
}

void NetworkText(GraphicsCanvas& canvas, const FontStyle& style, int x, int y, const char* text)
{
    canvas.RenderText2dBox(x, y, kClear, text, style.font, static_cast<int>(style.size), false, &kWhite,
                           style.flags, kFontLayoutDefault);
}

void Bar(GraphicsCanvas& canvas, float x, float y, float width, float height, const Color& color)
{
    canvas.RenderStyledRect(Rect(x, y, width, height), kNormalStyle, color);
}

// Clips to the rectangle, cut on the right and bottom where it leaves the canvas.
void ClipTo(GraphicsCanvas& canvas, int x, int y, int width, int height)
{
    const int right = std::min(x + width, canvas.GetWidth());
    const int bottom = std::min(y + height, canvas.GetHeight());
    canvas.SetClippingRect(Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(right - x),
                                static_cast<float>(bottom - y)),
                           true);
}

// The bar of a frame's bytes in a graph row of the given height: 2000 bytes fill half of it.
int BarHeight(uint32_t bytes, int ceiling)
{
    // With a ceiling of 30, 1000 bytes give a bar of 15, and from 2000 bytes on it stays at 30.
    const float height = static_cast<float>(bytes) * 0.0005f * static_cast<float>(ceiling);
    return static_cast<int>(std::min(height, static_cast<float>(ceiling)));
}

uint32_t Traffic(const NetworkStatisticsDisplay::TypeRow& row)
{
    return row.bytesSent + row.bytesReceived;
}

} // namespace

NetworkStatisticsDisplay::NetworkStatisticsDisplay() = default;

void NetworkStatisticsDisplay::CollectFrameStatistics()
{
    CollectFrameStatistics(gEngine != nullptr ? gEngine->GetNetworkConnectionManager() : nullptr);
}

void NetworkStatisticsDisplay::CollectFrameStatistics(ConnectionManager* manager)
{
    if (!mShown || manager == nullptr)
    {
        return;
    }
    // Gathering is requested and the frame timer updated before the pause check, so both go on
    // while the samples stand still.
    manager->SetNetworkStatisticsGathering(true);
    mFrameTimer.Update(false);
    if (mPaused)
    {
        return;
    }
    mTotalSocketErrors = static_cast<int32_t>(manager->GetNetworkTotalFrameStats().errors);
    // The slot after the newest holds the oldest sample, which is overwritten. The selection
    // follows the newest one on every collected frame, so a sample picked by key is kept only
    // while paused.
    mNewest = (mNewest + 1) % kNumSamples;
    mSelected = mNewest;

    const NetworkFrameStats& frame = manager->GetNetworkFrameStats();
    Sample& sample = mSamples[mNewest];
    sample.frame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
    sample.packetsSent = static_cast<uint32_t>(frame.packetsSent);
    sample.packetsReceived = static_cast<uint32_t>(frame.packetsReceived);
    sample.bytesSent = static_cast<uint32_t>(frame.bytesSent);
    sample.compressedBytesSent = static_cast<uint32_t>(frame.compressedBytesSent);
    sample.bytesReceived = static_cast<uint32_t>(frame.bytesReceived);
    sample.compressedBytesReceived = static_cast<uint32_t>(frame.compressedBytesReceived);
    sample.socketErrors = frame.errors;
    sample.time = Timer::GetTime();

    // The slot still holds the sums of the sample it replaces, so they are cleared first. The loop
    // meets this sample too, at a time difference of 0, and therefore needs its byte counts and
    // time set beforehand.
    sample.lastSecondBytesSent = 0;
    sample.lastSecondCompressedBytesSent = 0;
    sample.lastSecondBytesReceived = 0;
    sample.lastSecondCompressedBytesReceived = 0;
    for (const Sample& other : mSamples)
    {
        // At time 5000 a sample taken at 4001 counts and one taken at 4000 does not. The sums can
        // reach back no further than the ring's kNumSamples frames.
        if (sample.time - other.time < kLastSecond)
        {
            sample.lastSecondBytesSent += other.bytesSent;
            sample.lastSecondCompressedBytesSent += other.compressedBytesSent;
            sample.lastSecondBytesReceived += other.bytesReceived;
            sample.lastSecondCompressedBytesReceived += other.compressedBytesReceived;
        }
    }

    // Sent and received entries of one packet type are merged into a single row. Keying by type
    // lets the second loop find what the first one made.
    mem::map<PACKET_TYPE, TypeRow> rows;
    for (const auto& [type, entry] : frame.transmitTypes)
    {
        TypeRow& row = rows[type];
        row.name = entry.name;
        row.averageSize = entry.averageSize;
        row.bytesSent = entry.totalBytes;
        row.packetsSent = entry.count;
    }
    for (const auto& [type, entry] : frame.receiveTypes)
    {
        // added is true for a type that was received but not sent this frame; its row then has no
        // name or average yet.
        const auto [found, added] = rows.try_emplace(type);
        TypeRow& row = found->second;
        if (added)
        {
            row.name = entry.name;
            row.averageSize = entry.averageSize;
        }
        else
        {
            // This is the plain mean of the two averages, whatever the packet counts: 100 and 201
            // give 150. The sum is taken in 64 bits so that it cannot overflow.
            row.averageSize = static_cast<uint32_t>((uint64_t(row.averageSize) + entry.averageSize) / 2);
        }
        row.bytesReceived = entry.totalBytes;
        row.packetsReceived = entry.count;
    }
    sample.types.clear();
    for (auto& [type, row] : rows)
    {
        sample.types.push_back(std::move(row));
    }
}

void NetworkStatisticsDisplay::Update(int)
{
    if (mShown)
    {
        // The mode changes when the key is let go, so holding it over many updates counts as one
        // step. The modes run 0 for nothing, 1 for table and graph, 2 for the graph alone, then 0
        // again.
        if (IsOverlayKeyDown(mModeKey))
        {
            mModeKeyLatch = true;
        }
        else if (mModeKeyLatch)
        {
            mModeKeyLatch = false;
            mDisplayMode = (mDisplayMode + 1) % 3;
        }
    }
    if (mDisplayMode == 0)
    {
        return;
    }
    UpdateOverlayKeys({mNextFrameKey, mPreviousFrameKey, mScrollUpKey, mScrollDownKey}, mRepeatTimer,
                      mRepeatInterval, kNumSamples, mSelected, mTableScroll, mScrollStep);
}

bool NetworkStatisticsDisplay::HandleKeyEvent(const InputDevice::ButtonEvent& event)
{
    // Only a press counts, and only while something is displayed. Every path returns false, also
    // after a key was acted on.
    if (mDisplayMode <= 0 || event.released != 0)
    {
        return false;
    }
    if (event.button == mPauseKey)
    {
        mPaused = !mPaused;
    }
    else if (event.button == mOrderKey)
    {
        mOrderByName = !mOrderByName;
    }
    return false;
}

void NetworkStatisticsDisplay::Render(GraphicsCanvas& canvas) const
{
    const RenderDevice* device = canvas.GetRenderDevice();
    if (mDisplayMode < 1 || device == nullptr)
    {
        return;
    }
    const int width = device->GetWidth();
    const int height = device->GetHeight();
    const FontStyle& style = DefaultStyle();
    // On an 800 by 600 device the table's background spans 10 to 480 vertically and the graph 490
    // to 590, which leaves 10 between them and below the graph. A change to one of these sizes has
    // to be matched in the other.
    if (mDisplayMode == 1)
    {
        RenderTable(canvas, style, width - 20, height - 130);
    }
    RenderGraph(canvas, style, 10, height - 110, width - 20);
}

void NetworkStatisticsDisplay::RenderGraph(GraphicsCanvas& canvas, const FontStyle& style, int x, int y,
                                           int width) const
{
    // The 100 units of height are two rows of 50, sent above and received below, each with its
    // text line at the top.
    ClipTo(canvas, x, y, width, 100);
    Bar(canvas, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), 100.0f, mBackground);
    // A large font or a narrow device leaves no room rather than bars of negative size.
    const int ceiling = std::max(46 - static_cast<int>(style.size), 0);
    const int barWidth = std::max((width - 200) / static_cast<int>(kNumSamples), 0);
    for (uint32_t i = 0; i < kNumSamples; ++i)
    {
        // i counts back from the newest sample, which takes the rightmost column. Adding
        // kNumSamples first keeps the unsigned subtraction from going below zero when i is larger
        // than mNewest.
        const uint32_t index = (mNewest + kNumSamples - i) % kNumSamples;
        const Sample& sample = mSamples[index];
        const float column =
            static_cast<float>((kNumSamples - 1 - i) * static_cast<uint32_t>(barWidth + 1) + 10);
        const bool selected = index == mSelected;
        const int sent = BarHeight(sample.bytesSent, ceiling);
        const int received = BarHeight(sample.bytesReceived, ceiling);
        // Bars grow upwards from the bottom of their row, so the top is the baseline less the
        // height: a sent bar of 20 starts at y + 30.
        Bar(canvas, column, static_cast<float>(y + 50 - sent), static_cast<float>(barWidth),
            static_cast<float>(sent), selected ? kSelectedSampleBar : kSentBar);
        Bar(canvas, column, static_cast<float>(y + 100 - received), static_cast<float>(barWidth),
            static_cast<float>(received), selected ? kSelectedSampleBar : kReceivedBar);
    }
    const Sample& shown = mSamples[mSelected];
    // The argument is a sum over one second, so 12500 bytes come out as 100 kbps.
    const auto kbps = [](uint32_t bytes) { return static_cast<double>(bytes) * 8.0 * 0.001; };
    char text[256];
    // The byte and packet counts are those of the selected frame alone, while both rates cover the
    // second up to it.
    std::snprintf(text, sizeof text, "%05d Bytes sent, (%03d packets), %0.3f kbps - %0.3f kbps (comp)",
                  static_cast<int>(shown.bytesSent), static_cast<int>(shown.packetsSent),
                  kbps(shown.lastSecondBytesSent), kbps(shown.lastSecondCompressedBytesSent));
    NetworkText(canvas, style, 15, y + 2, text);
    std::snprintf(text, sizeof text, "%05d Bytes recv, (%03d packets), %0.3f kbps - %0.3f kbps (comp)",
                  static_cast<int>(shown.bytesReceived), static_cast<int>(shown.packetsReceived),
                  kbps(shown.lastSecondBytesReceived), kbps(shown.lastSecondCompressedBytesReceived));
    NetworkText(canvas, style, 15, y + 52, text);
    canvas.ClearClippingRect();
}

void NetworkStatisticsDisplay::RenderTable(GraphicsCanvas& canvas, const FontStyle& style, int width,
                                           int height) const
{
    const Sample& sample = mSamples[mSelected];
    // Sorting works on a copy, since this method is const and the stored sample keeps its order by
    // type.
    mem::vector<TypeRow> rows = sample.types;
    if (mOrderByName)
    {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const TypeRow& a, const TypeRow& b)
                         {
                             // Names compare without regard to case, and rows of equal name put
                             // the larger traffic first. The stable sort leaves full ties in the
                             // sample's order, so they do not swap places between draws.
                             const int order = strcasecmp(a.name.c_str(), b.name.c_str());
                             return order != 0 ? order < 0 : Traffic(a) > Traffic(b);
                         });
    }
    else
    {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const TypeRow& a, const TypeRow& b) { return Traffic(a) > Traffic(b); });
    }
    Bar(canvas, 10.0f, 10.0f, static_cast<float>(width), static_cast<float>(height), mBackground);
    ClipTo(canvas, 15, 15, width - 10, height - 10);
    const int lineHeight = static_cast<int>(style.size);
    int line = 0;
    for (const TypeRow& row : rows)
    {
        const uint32_t bytes = Traffic(row);
        // A skipped row must not advance line, or it would leave a gap in the table.
        if (bytes == 0)
        {
            continue;
        }
        // With a style size of 12 the rows are 14 apart: the second one drawn is at 29, less the
        // scroll.
        const float y = static_cast<float>((lineHeight + 2) * line + 15) - mTableScroll;
        ++line;
        // The bars use one unit per byte, with received following sent: 300 and 100 bytes cover 15
        // to 315 and 315 to 415. The clipping rectangle cuts off what is longer than the table.
        Bar(canvas, 15.0f, y, static_cast<float>(row.bytesSent), static_cast<float>(lineHeight), kSentBar);
        Bar(canvas, 15.0f + static_cast<float>(row.bytesSent), y, static_cast<float>(row.bytesReceived),
            static_cast<float>(lineHeight), kReceivedBar);
        const uint32_t packets = row.packetsSent + row.packetsReceived;
        char text[256];
        // The size in brackets is computed over both directions, not taken from averageSize: 400
        // bytes in 3 packets show 133. The test for 0 packets guards the division.
        std::snprintf(text, sizeof text, "%s (%u): %u bytes %u packets", row.name.c_str(),
                      packets != 0 ? bytes / packets : 0u, bytes, packets);
        NetworkText(canvas, style, 15, static_cast<int>(y), text);
    }
    char text[128];
    std::snprintf(text, sizeof text, "Frame %d, %d socket errors (out of %d total socket errors)",
                  static_cast<int>(sample.frame), static_cast<int>(sample.socketErrors), mTotalSocketErrors);
    // The summary ignores the scroll and is drawn after the rows, so it lies on top of them. At
    // height 470 and size 12 it starts at 463 and ends at 475, the lower edge of the clipping
    // rectangle.
    NetworkText(canvas, style, 15, height - lineHeight + 5, text);
    canvas.ClearClippingRect();
}

} // namespace GAME
