// Video clips over any bytes: the header checks of clip creation, then the first decoded frames
// and sound blocks on the clip's own decoder.
#include "platform/video/theoraaudiointerface.h"
#include "platform/video/theoradatasource.h"
#include "platform/video/theoratimer.h"
#include "platform/video/theoravideoclip.h"
#include "platform/video/theoravideomanager.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace
{

// Plays a clip held in memory without a sound device or a real-time clock. The factory gives the
// manager an audio sink that adds up the samples it receives, and the loop moves a hand-driven
// timer forward, updates the manager and reads from whatever frame is ready. It ends when the clip
// is done or the deadline passes, and the clip is then destroyed.
class SumAudio : public GAME::TheoraAudioInterface
{
public:
    using TheoraAudioInterface::TheoraAudioInterface;
    void InsertData(const float* samples, int count) override
    {
        for (int i = 0; i < count; ++i)
        {
            sum += samples[i];
        }
    }
    float sum = 0.0f;
};

class SumFactory : public GAME::TheoraAudioInterfaceFactory
{
public:
    GAME::TheoraAudioInterface* CreateInstance(GAME::TheoraVideoClip* clip, int channels,
                                               int frequency) override
    {
        return new SumAudio(clip, channels, frequency);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Declared before the manager, which is given its address, so it is destroyed after the
    // manager.
    SumFactory factory;
    GAME::TheoraVideoManager manager;
    manager.SetAudioInterfaceFactory(&factory);
    GAME::TheoraVideoClip* clip =
        manager.CreateVideoClip(new GAME::TheoraMemoryDataSource(data, size, "fuzz.ogv"));
    if (clip == nullptr)
    {
        return 0;
    }
    GAME::TheoraTimer timer;
    clip->SetTimer(&timer);
    // A few frames' worth, bounded in time: the decoder runs on its own thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    unsigned checksum = 0;
    while (!clip->IsDone() && std::chrono::steady_clock::now() < deadline)
    {
        // Clip time moves 0.04 s a pass whatever the real time, so 25 passes ask for one second of
        // video.
        timer.Seek(timer.GetTime() + 0.04f);
        manager.Update(0.0f);
        if (GAME::TheoraVideoFrame* frame = clip->GetNextFrame())
        {
            const uint8_t* pixels = frame->GetBuffer();
            // Widened before multiplying so that the product is formed in size_t. A 32 x 16 frame
            // at 4 bytes a pixel gives 2048, and the reads below touch bytes 0 and 2047, both ends
            // of the picture.
            const size_t bytes =
                size_t(frame->GetWidth()) * size_t(frame->GetHeight()) * size_t(frame->GetBpp());
            checksum += pixels[0] + pixels[bytes - 1];
        }
        std::this_thread::yield();
    }
    volatile unsigned sink = checksum;
    (void)sink;
    // Done while the timer the clip was given is still in scope.
    manager.DestroyVideoClip(clip);
    return 0;
}
