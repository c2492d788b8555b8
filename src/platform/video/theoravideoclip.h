#pragma once
// A Theora video with optional Vorbis sound, decoded ahead on its own worker thread into a queue
// of BGRA frames and blocks of float samples that the owner's thread takes as the clock moves.
#include "engine/core/criticalsection.h"
#include "engine/core/event.h"
#include "engine/core/workerthread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

class TheoraAudioInterface;
class TheoraAudioInterfaceFactory;
class TheoraDataSource;
class TheoraTimer;

// One decoded picture: width x height pixels of 4 bytes, blue, green, red, 255.
class TheoraVideoFrame
{
public:
    const uint8_t* GetBuffer() const { return mPixels.get(); }
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    int GetBpp() const { return kBytesPerPixel; }
    // Counted from 0 at the clip's first frame.
    int GetFrameNumber() const { return mFrameNumber; }
    // Seconds from the clip's start at which it is due.
    float GetTimeToDisplay() const { return mTime; }

    static constexpr int kBytesPerPixel = 4;

private:
    friend class TheoraVideoClip;
    // Left uninitialised when made: the colour conversion writes every byte of every frame, and
    // clearing a 720p frame first costs as much as converting into it.
    std::unique_ptr<uint8_t[]> mPixels;
    size_t mBytes = 0;
    int mWidth = 0;
    int mHeight = 0;
    int mFrameNumber = 0;
    float mTime = 0.0f;
};

class TheoraVideoClip
{
public:
    // Frames decoded ahead unless the creator asks for more.
    static constexpr int kDefaultPrecachedFrames = 24;
    // Pictures larger than this are refused as corrupt or hostile.
    static constexpr uint32_t kMaxDimension = 8192;

    ~TheoraVideoClip();
    TheoraVideoClip(const TheoraVideoClip&) = delete;
    TheoraVideoClip& operator=(const TheoraVideoClip&) = delete;

    // Reads the headers and starts decoding; null (logged) when the stream is not a sane Theora
    // video. Takes the source.
    static TheoraVideoClip* Create(TheoraDataSource* source, TheoraAudioInterfaceFactory* factory,
                                   int precachedFrames);

    const std::string& GetName() const { return mName; }
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    // Never: our clips carry no alpha picture beside the colour one.
    bool HasAlphaChannel() const { return false; }
    float GetDuration() const { return mDuration; }
    float GetFps() const { return mFps; }
    int GetNumPrecachedFrames() const { return mCapacity; }
    int GetNumReadyFrames() const;
    bool IsSeekPending() const;
    // True once every frame of the stream has been decoded.
    bool IsDone() const;
    int GetAudioChannels() const { return mChannels; }
    int GetAudioFrequency() const { return mFrequency; }
    TheoraAudioInterface* GetAudioInterface() const { return mAudio.get(); }

    void SetTimer(TheoraTimer* timer);
    TheoraTimer* GetTimer() const { return mTimer; }
    // Pauses the clock at 0, empties the queues and schedules a seek to the first frame.
    void Stop();
    // The latest frame whose time has come, dropping the ones it passes; null while none is due.
    // Valid until the next call on this thread.
    TheoraVideoFrame* GetNextFrame();
    // The manager's per-frame step: advances the clock and hands sound due by then to the audio
    // interface.
    void Update(float seconds);

private:
    struct AudioBlock
    {
        std::vector<float> samples;
    };
    class DecodeThread;
    struct Codec;

    explicit TheoraVideoClip(TheoraDataSource* source);
    bool ReadHeaders();
    bool ReadPage();
    void ScanDuration();
    bool Rewind();
    // One frame decoded into the queue; false at the end of the stream.
    bool DecodeNextFrame();
    void DecodeAudio();
    void RunDecoder();

    std::unique_ptr<TheoraDataSource> mSource;
    std::unique_ptr<Codec> mCodec;
    std::unique_ptr<TheoraAudioInterface> mAudio;
    std::unique_ptr<DecodeThread> mThread;
    std::string mName;
    int mWidth = 0;
    int mHeight = 0;
    float mFps = 0.0f;
    float mDuration = 0.0f;
    int mChannels = 0;
    int mFrequency = 0;
    int mCapacity = kDefaultPrecachedFrames;
    TheoraTimer* mTimer = nullptr;

    mutable CriticalSection mLock;
    std::deque<std::unique_ptr<TheoraVideoFrame>> mFrames;
    std::deque<AudioBlock> mAudioBlocks;
    std::unique_ptr<TheoraVideoFrame> mShown;
    // Frames shown and passed, whose pictures the decoder fills again: a fresh picture of a large
    // clip costs more in zeroed pages than its decoding.
    std::vector<std::unique_ptr<TheoraVideoFrame>> mSpare;
    bool mSeekPending = false;
    bool mDone = false;
    Event mWake;
    std::atomic<bool> mQuit{false};
};

} // namespace GAME
