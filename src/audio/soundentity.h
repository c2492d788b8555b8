#pragma once
// A sound emitter placed in the world: plays its pack at its own position, optionally looping,
// fades it when the listener moves away and can remove itself when done.
#include "objects/entity.h"

#include <string>

namespace GAME
{

class SoundPak;

class SoundEntity : public Entity
{
    GAME_RTTI_DECLARE(SoundEntity)

public:
    SoundEntity();
    ~SoundEntity() override;

    bool IsSavedByEditor() const override { return false; }
    bool PreLoad(bool flag) override;
    void OnDestroy() override;
    void UpdateSelf(int ms) override;

    // Replaces the pack with the one the record file makes; none when it is not a pack.
    void SetSoundPak(const std::string& file);
    SoundPak* GetSoundPak() const { return mPak; }
    void AddToWorld(const WorldCoords& coords, bool removeWhenDone);
    void SetSelfRemove(bool remove) { mRemoveWhenDone = remove; }
    void StartPlaying(bool loop);
    void StopPlaying(int fadeMs);
    void MakeSelfDeletingChild() { mSelfDeletingChild = true; }
    void DestroySoundPak() { OnDestroy(); }

private:
    SoundPak* mPak = nullptr;
    bool mRemoveWhenDone = false;
    bool mSelfDeletingChild = false;
    bool mPlayRequested = false;
    bool mLoop = false;
};

} // namespace GAME
