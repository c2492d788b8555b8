#pragma once
// Routes a video clip's decoded sound into the sound manager's video stream, and the clock the
// player drives from that stream.
#include "platform/video/theoraaudiointerface.h"
#include "platform/video/theoratimer.h"

namespace GAME
{

class VideoAudioInterface : public TheoraAudioInterface
{
public:
    using TheoraAudioInterface::TheoraAudioInterface;
    void InsertData(const float* samples, int count) override;
};

class VideoAudioInterfaceFactory : public TheoraAudioInterfaceFactory
{
public:
    TheoraAudioInterface* CreateInstance(TheoraVideoClip* clip, int channels, int frequency) override;
};

// A clock that moves only when the player sets it.
class VideoTimer : public TheoraTimer
{
public:
    void Update(float) override {}
};

} // namespace GAME
