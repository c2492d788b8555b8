#pragma once

namespace GAME
{

// The clock a video clip shows its frames by: seconds from the clip's start. The manager
// advances it each update unless paused; a player may also set it outright.
class TheoraTimer
{
public:
    TheoraTimer() = default;
    virtual ~TheoraTimer() = default;

    virtual float GetTime() const { return mTime; }
    // Moves the time on by the seconds given, scaled by the speed, unless paused.
    virtual void Update(float seconds);
    virtual void Pause() { mPaused = true; }
    virtual void Play() { mPaused = false; }
    virtual bool IsPaused() const { return mPaused; }
    // Paused at time 0.
    virtual void Stop();
    virtual void SetSpeed(float speed) { mSpeed = speed; }
    virtual float GetSpeed() const { return mSpeed; }
    virtual void Seek(float time) { mTime = time; }

protected:
    float mTime = 0.0f;
    float mSpeed = 1.0f;
    bool mPaused = false;
};

} // namespace GAME
