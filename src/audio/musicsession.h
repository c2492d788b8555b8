#pragma once
// The music the jukebox plays: a playlist of tracks, the three pieces of a boss fight with its
// outcome, and one piece for an event. Every sound here is in the music mVolume set.
#include "audio/sounddescriptor.h"
#include "objects/object.h"

#include <string>
#include <vector>

namespace GAME
{

class MusicSession : public Object
{
    GAME_RTTI_DECLARE(MusicSession)

public:
    // Checked in 250 ms ticks, so a track that ends is followed within a quarter second.
    static constexpr int kTickMs = 250;
    static constexpr int kRetryMs = 5000;
    static constexpr int kLeaveFadeMs = 1500;

    MusicSession();
    // Fades the playing track out and releases every track once silent.
    ~MusicSession() override;
    MusicSession(const MusicSession&) = delete;
    MusicSession& operator=(const MusicSession&) = delete;

    void Load(const LoadTable& table) override;
    // Scales every track; a picked track that no longer plays is started again.
    void SetLevel(float level);
    // Starts the next track once the current one has ended.
    void Update(int ms);
    void AddStatisticText() const;

    float GetLevel() const { return mLevel; }
    const std::string& GetRecordName() const { return mRecordName; }
    void SetRecordName(const std::string& name) { mRecordName = name; }
    void SetDebug(bool flag) { mDebug = flag; }
    bool IsWaiting() const { return mWaiting; }
    void SetWaiting(bool flag) { mWaiting = flag; }
    int GetCurrentTrack() const { return mCurrentTrack; }
    const std::vector<SoundDescriptor>& GetTracks() const { return mTracks; }

private:
    std::vector<SoundDescriptor> mTracks;
    int mCurrentTrack = -1;
    std::string mRecordName;
    bool mDebug = false;
    bool mWaiting = false;
    float mLevel = 0.0f;
    int mTickMs = 0;
    bool mRandomize = true;
    int mNextTrackCountdown = 0;
};

class BossMusicSession : public Object
{
    GAME_RTTI_DECLARE(BossMusicSession)

public:
    enum State : int
    {
        kStateIntro = 0,
        kStateLoop = 1,
        kStateBossDeath = 2,
        kStatePlayerDeath = 3,
    };
    static constexpr int kMinLeaveFadeMs = 1000;

    BossMusicSession();
    // Fades all four pieces over the leave fade and releases them.
    ~BossMusicSession() override;
    BossMusicSession(const BossMusicSession&) = delete;
    BossMusicSession& operator=(const BossMusicSession&) = delete;

    void Load(const LoadTable& table) override;
    // Follows the fight: intro into loop, then the outcome the jukebox's tracked deaths give.
    void Update();

    int GetState() const { return mState; }
    void SetState(int value) { mState = value; }
    SoundDescriptor& GetIntro() { return mIntro; }
    const std::string& GetRecordName() const { return mRecordName; }
    void SetRecordName(const std::string& name) { mRecordName = name; }
    bool GetTrackDeathSpawners() const { return mTrackDeathSpawners; }
    int GetLeaveFadeMs() const { return mLeaveFadeMs; }

private:
    // Plays the outcome and fades the piece it replaces.
    void PlayOutcome(SoundDescriptor& outcome, int newState, const SoundDescriptor& replaced);

    int mState = kStateIntro;
    SoundDescriptor mIntro;
    SoundDescriptor mLoopMusic;
    SoundDescriptor mBossDeath;
    SoundDescriptor mPlayerDeath;
    float mIntroVolume = 1.0f;
    float mLoopVolume = 1.0f;
    float mBossDeathVolume = 1.0f;
    float mPlayerDeathVolume = 1.0f;
    std::string mRecordName;
    int mEndCrossFadeMs = 0;
    int mLeaveFadeMs = kMinLeaveFadeMs;
    bool mTrackDeathSpawners = false;
};

class EventMusicSession : public Object
{
    GAME_RTTI_DECLARE(EventMusicSession)

public:
    static constexpr int kLeaveFadeMs = 2000;

    EventMusicSession();
    // Fades the music out while it plays.
    ~EventMusicSession() override;
    EventMusicSession(const EventMusicSession&) = delete;
    EventMusicSession& operator=(const EventMusicSession&) = delete;

    void Load(const LoadTable& table) override;
    // Once the music has ended, ends the event and hands the jukebox its playlist.
    void Update(int ms);

    SoundDescriptor& GetMusic() { return mMusic; }
    float GetVolume() const { return mVolume; }
    bool IsPlaying() const { return mPlaying; }
    void SetPlaying(bool flag) { mPlaying = flag; }
    const std::string& GetRecordName() const { return mRecordName; }
    void SetRecordName(const std::string& name) { mRecordName = name; }
    int GetDelayMs() const { return mDelayMs; }
    int GetAmbientFadeMs() const { return mAmbientFadeMs; }
    const std::string& GetRandomMusicPak() const { return mRandomMusicPak; }

private:
    SoundDescriptor mMusic;
    int mDelayMs = 0;
    float mVolume = 0.0f;
    int mAmbientFadeMs = 5000;
    bool mPlaying = false;
    std::string mRandomMusicPak;
    std::string mRecordName;
};

} // namespace GAME
