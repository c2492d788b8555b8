#pragma once

namespace GAME
{

class TheoraVideoClip;

// Where a clip's decoded sound goes: blocks of interleaved 32-bit float samples, handed over on
// the thread that updates the manager, in stream order.
class TheoraAudioInterface
{
public:
    TheoraAudioInterface(TheoraVideoClip* clip, int channels, int frequency)
        : mClip(clip), mNumChannels(channels), mFrequency(frequency)
    {
    }
    virtual ~TheoraAudioInterface() = default;
    TheoraAudioInterface(const TheoraAudioInterface&) = delete;
    TheoraAudioInterface& operator=(const TheoraAudioInterface&) = delete;

    // `count` is the number of floats (frames x channels).
    virtual void InsertData(const float* samples, int count) = 0;

    TheoraVideoClip* GetClip() const { return mClip; }
    int GetNumChannels() const { return mNumChannels; }
    int GetFrequency() const { return mFrequency; }

protected:
    TheoraVideoClip* mClip;
    int mNumChannels;
    int mFrequency;
};

// Makes the audio interface of each clip that has sound; the clip owns what it returns.
class TheoraAudioInterfaceFactory
{
public:
    TheoraAudioInterfaceFactory() = default;
    virtual ~TheoraAudioInterfaceFactory() = default;
    TheoraAudioInterfaceFactory(const TheoraAudioInterfaceFactory&) = delete;
    TheoraAudioInterfaceFactory& operator=(const TheoraAudioInterfaceFactory&) = delete;

    virtual TheoraAudioInterface* CreateInstance(TheoraVideoClip* clip, int channels, int frequency) = 0;
};

} // namespace GAME
