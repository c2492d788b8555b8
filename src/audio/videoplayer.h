#pragma once
#include <string>

namespace GAME
{

// Plays full-screen videos; the base plays nothing.
class VideoPlayer
{
public:
    VideoPlayer() = default;
    virtual ~VideoPlayer() = default;
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // True when the video opened and waits at its first frame.
    virtual bool Play(const std::string&) { return false; }
    virtual bool IsPlaying() const { return false; }
    virtual void Stop() {}
    virtual void Pause(bool) {}
    virtual void Update(int) {}
    virtual void Render() {}
    // The device is about to be reset: device resources are let go.
    virtual void PreDeviceReset() {}
    virtual void PostDeviceReset() {}
};

} // namespace GAME
