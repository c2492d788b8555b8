#pragma once
// A record-defined set of up to 30 interchangeable sounds with weights, a volume, a pitch spread
// and a hearing range; each play picks one at random.
#include "audio/sounddescriptor.h"
#include "objects/object.h"

namespace GAME
{

// Hearing range in multiples of the fall-off.
inline constexpr float kHearingScale = 8.0f;

class SoundPak : public Object
{
    GAME_RTTI_DECLARE(SoundPak)

public:
    static constexpr int kMaxSounds = 30;

    SoundPak();
    ~SoundPak() override;
    // Copies would release the same resources twice.
    SoundPak(const SoundPak&) = delete;
    SoundPak& operator=(const SoundPak&) = delete;

    void Load(const LoadTable& table) override;
    unsigned CalculateMemoryUsage() const override;
    unsigned CalculateAllocatedMemory() const override;
    virtual void Play2D(bool loadNow, bool loop);
    virtual void Play3D(const WorldVec3& position, bool loop, bool loadNow);

    void Stop();
    bool IsPlaying() const;
    void SetVolume(float volume, bool applyNow);
    void SetVolumeSet(VolumeSet set);
    // The position, at the listener's height when the pak asks for it.
    WorldVec3 GetPlayLocation(const WorldVec3& position) const;
    // Within eight times the fall-off of the listener (always, without the check).
    bool CouldPossiblyHear(const WorldVec3& position, float fallOff) const;
    void Track(int objectId);
    void StopTracking();
    void FadeLastPlayedSound(int ms, bool unload);
    void PreLoad(ResourcePriority priority);
    float GetFalloff() const { return mFallOff; }
    bool GetForce2D() const { return mForce2d; }
    int GetNumLoaded() const { return mNumLoaded; }
    int GetLastPlayedId() const { return mLastPlayedId; }
    int GetTotalWeight() const { return mTotalWeight; }
    const SoundDescriptor& GetSound(int index) const { return mSounds[index]; }
    int GetWeight(int index) const { return mWeights[index]; }
    void EnablePauseHack() { mPauseHack = true; }
    void DoFalloffCheck(bool check) { mDoFalloffCheck = check; }

protected:
    int PickSound() const;

private:
    SoundDescriptor mSounds[kMaxSounds];
    int mWeights[kMaxSounds] = {};
    int mTotalWeight = 0;
    int mNumLoaded = 0;
    int mPitchUp = 0;
    int mPitchDown = 0;
    int mPitchStep = 0;
    float mVolume = 0.0f;
    float mFallOff = 0.0f;
    bool mForce2d = false;
    bool mSpawnAtCameraY = false;
    bool mPauseHack = false;
    bool mDoFalloffCheck = true;
    int mLastPlayedId = -1;
    bool mLastPlayLooping = false;
    int mFadingId = -1;
    WorldVec3 mLastPlayLocation;
};

} // namespace GAME
