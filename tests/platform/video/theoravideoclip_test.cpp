/*
 * Builds small Ogg Theora videos in memory and plays them through a manager, checking pictures,
 * sound, stopping and the refusal of bad streams. Decoding runs on its own thread while the tests
 * move a timer by hand, so they poll with WaitFor until the decoder has caught up before examining
 * a frame. Sound takes another path: the manager's update passes it to the recording interface
 * that the factory made when the clip was created.
 */
#include "lib/videowriter.h"
#include "platform/video/theoraaudiointerface.h"
#include "platform/video/theoradatasource.h"
#include "platform/video/theoratimer.h"
#include "platform/video/theoravideoclip.h"
#include "platform/video/theoravideomanager.h"

#include <ogg/ogg.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace GAME;

namespace
{

// Keeps every block of sound a clip hands over.
class RecordingAudio : public TheoraAudioInterface
{
public:
    using TheoraAudioInterface::TheoraAudioInterface;
    // Appends, so the total length reveals lost or repeated blocks. The count is in single floats
    // with both channels included, not in stereo frames.
    void InsertData(const float* samples, int count) override
    {
        received.insert(received.end(), samples, samples + count);
    }
    std::vector<float> received;
};

class RecordingFactory : public TheoraAudioInterfaceFactory
{
public:
    TheoraAudioInterface* CreateInstance(TheoraVideoClip* clip, int channels, int frequency) override
    {
        made.push_back({channels, frequency});
        last = new RecordingAudio(clip, channels, frequency);
        // The factory keeps a plain pointer and never deletes the object, so last may be read only
        // while the object lives.
        return last;
    }
    std::vector<std::pair<int, int>> made;
    RecordingAudio* last = nullptr;
};

const std::string& Fixture()
{
    // Encoded once, on first use, and shared by the tests; a test that needs a damaged stream
    // changes a copy.
    static const std::string bytes = BuildOgv(VideoSpec());
    return bytes;
}

TheoraDataSource* Source(const std::string& bytes)
{
    // The tests pass the new source straight to CreateVideoClip and never delete it themselves.
    return new TheoraMemoryDataSource(bytes.data(), bytes.size(), "fixture.ogv");
}

// Waits, bounded, for the decoder to reach a state; the decoder runs on its own thread.
template <class Condition> bool WaitFor(Condition condition)
{
    // A steady clock keeps changes to the system time from shortening or stretching the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Blue, green, red of the frame's pixel.
void ExpectPixel(const TheoraVideoFrame& frame, int x, int y, const uint8_t rgb[3])
{
    // Four bytes per pixel and no padding between rows: with a width of 64, pixel (2, 2) starts at
    // byte (2 * 64 + 2) * 4 = 520.
    const uint8_t* pixel = frame.GetBuffer() + (size_t(y) * size_t(frame.GetWidth()) + size_t(x)) * 4;
    // The expected colour is in red, green, blue order, hence the crossed indices. The tolerance
    // of 10 leaves room for lossy coding and colour conversion.
    EXPECT_NEAR(pixel[0], rgb[2], 10) << x << "," << y;
    EXPECT_NEAR(pixel[1], rgb[1], 10) << x << "," << y;
    EXPECT_NEAR(pixel[2], rgb[0], 10) << x << "," << y;
    EXPECT_EQ(pixel[3], 255);
}

TEST(TheoraVideoClip, AFixtureDecodesItsPictureFramesAndSoundInOrder)
{
    // Declared before the manager, so it is destroyed after it.
    RecordingFactory factory;
    TheoraVideoManager manager;
    manager.SetAudioInterfaceFactory(&factory);
    TheoraVideoClip* clip = manager.CreateVideoClip(Source(Fixture()), 0, 0);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetWidth(), 64);
    EXPECT_EQ(clip->GetHeight(), 48);
    EXPECT_NEAR(clip->GetDuration(), 1.0f, 1e-4);
    EXPECT_EQ(factory.made, (std::vector<std::pair<int, int>>{{2, 44100}}));
    // The waits below ask for 16 ready frames, which a shorter queue could never hold.
    ASSERT_GE(clip->GetNumPrecachedFrames(), 16);

    TheoraTimer timer;
    // Paused before the clip gets it, so time moves only where the test seeks.
    timer.Pause();
    clip->SetTimer(&timer);
    ASSERT_TRUE(WaitFor([&] { return clip->GetNumReadyFrames() >= 16; }));
    // Nothing is handed over while the clock stands.
    manager.Update(0.1f);
    EXPECT_TRUE(factory.last->received.empty());
    struct Step
    {
        float time;
        int frame;
    };
    // At 25 frames a second a frame lasts 0.04 s: 0.5 / 0.04 = 12.5 shows frame 12, 0.52 is
    // exactly where 13 begins, and 0.99 / 0.04 = 24.75 shows 24, the last one.
    for (const Step& step : {Step{0.0f, 0}, Step{0.5f, 12}, Step{0.52f, 13}, Step{0.99f, 24}})
    {
        timer.Seek(step.time);
        ASSERT_TRUE(WaitFor(
            [&]
            {
                TheoraVideoFrame* frame = clip->GetNextFrame();
                // Accepting a later frame ends the wait at once on an overshoot, which the exact
                // comparison below then reports instead of a timeout.
                return frame != nullptr && frame->GetFrameNumber() >= step.frame;
            }))
            << step.time;
        TheoraVideoFrame* frame = clip->GetNextFrame();
        EXPECT_EQ(frame->GetFrameNumber(), step.frame) << step.time;
        EXPECT_NEAR(frame->GetTimeToDisplay(), step.frame / 25.0f, 1e-4);
        // The two points lie near opposite corners of the 64 x 48 picture, so swapped sides would
        // show.
        ExpectPixel(*frame, 2, 2, kVideoLeftRgb);
        ExpectPixel(*frame, 61, 45, kVideoRightRgb);
    }
    ASSERT_TRUE(WaitFor([&] { return clip->IsDone(); }));
    // Sound is handed over only while the clock runs; an update of zero seconds is then enough to
    // deliver it.
    timer.Play();
    manager.Update(0.0f);
    // One second of stereo sound, in blocks of whole frames, none lost.
    EXPECT_EQ(factory.last->received.size() % 2, 0u);
    // 44100 frames of 2 channels make 88200 floats; the margin of 2048 is 1024 stereo frames.
    EXPECT_NEAR(double(factory.last->received.size()), 88200.0, 2048.0);
    float peak = 0.0f;
    for (float sample : factory.last->received)
    {
        peak = std::max(peak, std::fabs(sample));
    }
    // Catches silence and wrong scaling, which the length alone would miss.
    EXPECT_NEAR(peak, 0.3f, 0.05f);
    manager.DestroyVideoClip(clip);
    EXPECT_EQ(manager.GetNumClips(), 0);
}

TEST(TheoraVideoClip, StopReturnsToTheFirstFrameWithTheClockPausedAtZero)
{
    TheoraVideoManager manager;
    TheoraVideoClip* clip = manager.CreateVideoClip(Source(Fixture()));
    ASSERT_NE(clip, nullptr);
    TheoraTimer timer;
    clip->SetTimer(&timer);
    // 0.7 s * 25 = 17.5, so frame 17 is the one to show. The clock stays there because no update
    // runs before the stop.
    timer.Seek(0.7f);
    ASSERT_TRUE(WaitFor(
        [&]
        {
            TheoraVideoFrame* frame = clip->GetNextFrame();
            return frame != nullptr && frame->GetFrameNumber() == 17;
        }));
    clip->Stop();
    EXPECT_TRUE(timer.IsPaused());
    EXPECT_EQ(timer.GetTime(), 0.0f);
    // Frames queued before the stop could satisfy the count alone, so the wait also requires the
    // seek to have finished.
    ASSERT_TRUE(WaitFor([&] { return !clip->IsSeekPending() && clip->GetNumReadyFrames() >= 16; }));
    TheoraVideoFrame* frame = clip->GetNextFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetFrameNumber(), 0);
    // The manager's update moves a playing clock; a paused one stays.
    manager.Update(0.25f);
    EXPECT_EQ(timer.GetTime(), 0.0f);
    timer.Play();
    manager.Update(0.25f);
    EXPECT_FLOAT_EQ(timer.GetTime(), 0.25f);
}

TEST(TheoraVideoClip, AVideoWithoutSoundGetsNoAudioInterface)
{
    RecordingFactory factory;
    TheoraVideoManager manager;
    manager.SetAudioInterfaceFactory(&factory);
    VideoSpec spec;
    spec.channels = 0;
    spec.frames = 5;
    TheoraVideoClip* clip = manager.CreateVideoClip(Source(BuildOgv(spec)));
    ASSERT_NE(clip, nullptr);
    // A factory is installed, so the missing interface is due to the silent stream and not to a
    // lack of anything to make one.
    EXPECT_TRUE(factory.made.empty());
    EXPECT_EQ(clip->GetAudioInterface(), nullptr);
    EXPECT_NEAR(clip->GetDuration(), 0.2f, 1e-4);
    // A clip shorter than the queue still reaches its end.
    ASSERT_TRUE(WaitFor([&] { return clip->IsDone(); }));
    // Done refers to decoding, not display: nothing has taken a frame, so all five are still
    // queued.
    EXPECT_EQ(clip->GetNumReadyFrames(), 5);
}

// The first page with its Theora info header changed to claim a picture of the size given; the
// page's checksum is made again so only the size is wrong.
std::string WithPictureSize(const std::string& video, uint32_t width, uint32_t height)
{
    std::string bytes = video;
    // Byte 26 of an Ogg page header is the segment count. One length byte per segment follows, so
    // the header takes 27 bytes plus that count, and the body is as long as those lengths added
    // up.
    const size_t segments = uint8_t(bytes[26]);
    const size_t headerLength = 27 + segments;
    size_t bodyLength = 0;
    for (size_t i = 0; i < segments; ++i)
    {
        bodyLength += uint8_t(bytes[27 + i]);
    }
    uint8_t* body = reinterpret_cast<uint8_t*>(&bytes[headerLength]);
    // Theora also stores the size in 16-pixel macroblocks, rounded up: a width of 9000 gives 563,
    // a height of 48 gives 3. Both forms are changed so that they agree.
    const uint32_t blocksWide = (width + 15) / 16;
    const uint32_t blocksHigh = (height + 15) / 16;
    body[10] = uint8_t(blocksWide >> 8);
    body[11] = uint8_t(blocksWide);
    body[12] = uint8_t(blocksHigh >> 8);
    body[13] = uint8_t(blocksHigh);
    for (int i = 0; i < 3; ++i)
    {
        // Three bytes each, highest first: 9000 is 0x002328, written as 0x00, 0x23, 0x28.
        body[14 + i] = uint8_t(width >> (16 - 8 * i));
        body[17 + i] = uint8_t(height >> (16 - 8 * i));
    }
    ogg_page page;
    page.header = reinterpret_cast<unsigned char*>(&bytes[0]);
    page.header_len = long(headerLength);
    page.body = body;
    page.body_len = long(bodyLength);
    // libogg drops a page whose checksum does not match, so the stream would otherwise fail before
    // its size was considered. The page points into the string, so the sum is written in place.
    ogg_page_checksum_set(&page);
    return bytes;
}

TEST(TheoraVideoClip, StreamsThatAreNotSaneVideosAreRefused)
{
    const std::string& good = Fixture();
    std::string flipped = good;
    // Inside the setup header's page.
    for (size_t i = 200; i < 400 && i < flipped.size(); ++i)
    {
        // XOR with a nonzero value is certain to change each byte it touches.
        flipped[i] = char(flipped[i] ^ 0x5A);
    }
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not ogg", std::string(5000, 'x')},
        {"headers cut short", good.substr(0, 120)},
        {"picture too large", WithPictureSize(good, 9000, 48)},
        {"corrupt headers", flipped},
    };
    for (const Case& c : cases)
    {
        // A fresh manager for each case keeps one refusal from affecting the next clip count.
        TheoraVideoManager manager;
        EXPECT_EQ(manager.CreateVideoClip(Source(c.bytes)), nullptr) << c.name;
        EXPECT_EQ(manager.GetNumClips(), 0) << c.name;
    }
    // The size patch alone, at a sane size, still opens: only the limit refused it above.
    TheoraVideoManager manager;
    TheoraVideoClip* clip = manager.CreateVideoClip(Source(WithPictureSize(good, 32, 48)));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetWidth(), 32);
}

TEST(TheoraVideoClip, AMissingFileIsRefused)
{
    TheoraVideoManager manager;
    EXPECT_EQ(manager.CreateVideoClip(new TheoraFileDataSource("/nonexistent/intro.ogv")), nullptr);
}

} // namespace
