#pragma once
#include "engine/core/containers.h"
#include "engine/core/timer.h"
#include "engine/math/color.h"
#include "ui/displaywidget.h"

#include <cstdint>
#include <string>

namespace GAME
{

class ConnectionManager;
struct FontStyle;

// The network traffic overlay: a bar graph of the bytes sent and received in each of the last
// 200 frames with the rates of the last second, and in its fuller mode a table of one frame's
// packet types. Keys: cycle the mode, pause, order the table by name, step through the frames
// (while paused) and scroll the table.
class NetworkStatisticsDisplay : public DisplayWidget
{
public:
    // One packet type of a frame.
    struct TypeRow
    {
        std::string name;
        uint32_t averageSize = 0;
        uint32_t bytesSent = 0;
        uint32_t bytesReceived = 0;
        uint32_t packetsSent = 0;
        uint32_t packetsReceived = 0;
    };

    // One recorded frame.
    struct Sample
    {
        uint32_t frame = 0;
        uint32_t packetsSent = 0;
        uint32_t packetsReceived = 0;
        uint32_t bytesSent = 0;
        uint32_t compressedBytesSent = 0;
        uint32_t bytesReceived = 0;
        uint32_t compressedBytesReceived = 0;
        // The system's millisecond timer when it was taken.
        uint32_t time = 0;
        // Summed over the samples less than a second older than this one, itself included.
        uint32_t lastSecondBytesSent = 0;
        uint32_t lastSecondCompressedBytesSent = 0;
        uint32_t lastSecondBytesReceived = 0;
        uint32_t lastSecondCompressedBytesReceived = 0;
        uint32_t socketErrors = 0;
        // In ascending packet-type order.
        mem::vector<TypeRow> types;
    };

    static constexpr uint32_t kNumSamples = 200;

    NetworkStatisticsDisplay();

    // Records the engine's current connection manager's last frame; see the overload.
    void CollectFrameStatistics();
    // Once per frame: while shown, switches the manager's statistics gathering on and, unless
    // paused, records its last frame as the newest sample and selects it. Nothing without a manager.
    void CollectFrameStatistics(ConnectionManager* manager);
    // The frame count of the newest sample; 0 before the first.
    uint32_t GetNewestSampleFrame() const { return mSamples[mNewest].frame; }
    const Sample& GetSample(uint32_t index) const { return mSamples[index % kNumSamples]; }
    uint32_t GetNewest() const { return mNewest; }
    uint32_t GetSelected() const { return mSelected; }
    int32_t GetTotalSocketErrors() const { return mTotalSocketErrors; }

    // Cycles the mode on each release of the mode key while shown; while a mode is up, steps the
    // selection every 80 ms a frame key is held and scrolls the table while a scroll key is.
    void Update(int ms) override;
    // Mode 1: the table of the selected frame and the graph; mode 2: the graph alone.
    void Render(GraphicsCanvas& canvas) const override;
    // While a mode is up, a press of the pause or order key toggles it; the event always goes on.
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event) override;

    // 0 hidden, 1 table and graph, 2 graph only.
    void SetDisplayMode(int32_t mode) { mDisplayMode = mode; }
    int32_t GetDisplayMode() const { return mDisplayMode; }
    // Gates the mode key and the recording.
    void SetShown(bool shown) { mShown = shown; }
    bool IsShown() const { return mShown; }
    bool IsPaused() const { return mPaused; }
    bool IsOrderedByName() const { return mOrderByName; }
    float GetTableScroll() const { return mTableScroll; }

private:
    void RenderGraph(GraphicsCanvas& canvas, const FontStyle& style, int x, int y, int width) const;
    void RenderTable(GraphicsCanvas& canvas, const FontStyle& style, int width, int height) const;

    uint32_t mPauseKey = 57;
    uint32_t mModeKey = 70;
    uint32_t mOrderKey = 30;
    uint32_t mNextFrameKey = 27;
    uint32_t mPreviousFrameKey = 26;
    uint32_t mScrollUpKey = 122;
    uint32_t mScrollDownKey = 127;
    int32_t mDisplayMode = 0;
    bool mPaused = false;
    bool mShown = false;
    bool mModeKeyLatch = false;
    uint32_t mSelected = 0;
    Color mBackground = Color(0.0f, 0.0f, 0.0f, 0.6f);
    SystemTimer mFrameTimer;
    Sample mSamples[kNumSamples];
    uint32_t mNewest = 0;
    SystemTimer mRepeatTimer;
    uint32_t mRepeatInterval = 80;
    float mTableScroll = 0.0f;
    float mScrollStep = 5.0f;
    int32_t mTotalSocketErrors = 0;
    bool mOrderByName = false;
};

} // namespace GAME
