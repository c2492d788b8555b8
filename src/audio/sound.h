#pragma once
// The sounds that the sound-system module makes: the engine owns their base classes so that both
// sides share one layout and one order of operations.
#include <cstdint>

namespace GAME
{

class Sound
{
public:
    enum Type : int32_t
    {
        kTypeSample = 0,
        kTypeStream = 1,
    };
    enum State : int32_t
    {
        kStateFinished = 0,
        kStatePlaying = 1,
        kStatePaused = 2,
    };

    Sound(Type type, bool is3D) : mType(type), mIs3D(is3D) {}
    Sound(const Sound&) = default;
    Sound& operator=(const Sound&) = default;

    virtual ~Sound() = default;
    virtual void Update() {}
    virtual bool IsPlaying() const { return mState == kStatePlaying; }
    virtual void SetFinished() { mState = kStateFinished; }
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // 0 silent .. 1 full.
    virtual void SetVolume(float volume) = 0;
    // Hz.
    virtual void SetPlaybackRate(int) {}
    // Relative to the listener's region.
    virtual void Set3dPosition(float, float, float) {}
    virtual void SetFalloffDistances(float, float) {}
    // Milliseconds: the length and the position played.
    virtual void GetTime(int*, int*) {}

    bool IsPaused() const { return mState == kStatePaused; }
    Type GetType() const { return mType; }
    bool Is3d() const { return mIs3D; }
    int GetLoopCount() const { return mLoopCount; }
    // -1 plays endlessly.
    void SetLoopCount(int count) { mLoopCount = count; }
    // The count left; an endless sound stays endless and answers 1.
    int DecLoopCount()
    {
        if (mLoopCount == -1)
        {
            return 1;
        }
        return --mLoopCount;
    }

protected:
    Type mType;
    bool mIs3D;
    int mLoopCount = 1;
    int mState = kStateFinished;
};

class SoundSample : public Sound
{
public:
    explicit SoundSample(bool is3D) : Sound(kTypeSample, is3D) {}
    // Takes the sound file's image; false when it cannot be played.
    virtual bool LoadData(const void* image, unsigned size) = 0;
};

class SoundStream : public Sound
{
public:
    explicit SoundStream(bool is3D) : Sound(kTypeStream, is3D) {}
    void Play() override {}
    void Stop() override {}
    void Pause() override {}
    void Resume() override {}
    void Update() override {}
    void SetVolume(float) override {}
    // Sixteen-bit samples; true when they were taken.
    virtual bool StreamData(const uint8_t*, unsigned, int, int) { return false; }
    virtual bool StreamData(const float*, unsigned, int, int) { return false; }
    // Seconds played since the previous call: how far the stream advanced.
    virtual double GetStreamTime() { return 0.0; }
    virtual unsigned GetBytesWritten() { return 0; }
    virtual unsigned GetBytesPlayed() { return 0; }
};

} // namespace GAME
