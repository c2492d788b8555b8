#pragma once
// Chooses which music and which ambient soundscape play: one current and one next playlist of
// each, cross-faded, plus event music and boss music over them.
#include "engine/core/containers.h"
#include "engine/core/singleton.h"

#include <string>

namespace GAME
{

class AmbientSession;
class BossMusicSession;
class EventMusicSession;
class MusicSession;

class Jukebox
{
public:
    static const int kCrossFadePeriod;
    static const int kMusicSwitchDelay;
    static const int kAmbientSwitchDelay;
    static const int kDayNightChangeDelay;

    Jukebox() = default;
    virtual ~Jukebox();
    // Copies would share, and destroy twice, the sessions.
    Jukebox(const Jukebox&) = delete;
    Jukebox& operator=(const Jukebox&) = delete;

    // Runs the sessions and the cross-fades; called every frame after the ambiance manager.
    void Update(int elapsedMs);
    // Switches to the playlist after the switch delay; an empty name fades the music out.
    void LoadMusicPlaylist(const std::string& record);
    // Asks the ambiance manager to hand over the area's music again.
    void StartMusic();
    void StopMusic();
    // True while no boss music plays.
    bool ShouldPlayMusic() const;
    // Without force, the playlist that plays already is kept.
    void LoadAmbientPlaylist(const std::string& record, bool force);
    void StartAmbient();
    void StopAmbient();
    void PlayEventMusic(const std::string& record);
    void StopEventMusic();
    void PlayBossMusic(const std::string& record);
    // Resumes the event music, else asks for the area's music again.
    void StopBossMusic();
    bool IsPlayingBossMusic() const;
    bool TrackBossDeathSpawner() const;
    void Stop() { Clean(); }
    // Destroys all six sessions; the tracked ids and flags stay.
    void Clean();

    void SetTrackedPlayer(unsigned id);
    unsigned GetTrackedPlayer() const { return mTrackedPlayer; }
    void SetTrackedPlayerDead(bool dead) { mTrackedPlayerDead = dead; }
    bool IsTrackedPlayerDead() const { return mTrackedPlayerDead; }
    void AddTrackedBoss(unsigned id);
    void RemoveTrackedBoss(unsigned id);
    bool IsTrackedBoss(unsigned id) const;
    const mem::vector<unsigned>& GetTrackedBosses() const { return mTrackedBosses; }
    void SetTrackedBossesDead(bool dead) { mTrackedBossesDead = dead; }
    bool AreTrackedBossesDead() const { return mTrackedBossesDead; }
    void SetDebug(bool debug);
    void AddStatisticText() const;

    MusicSession* GetCurrentMusic() const { return mCurrentMusic; }
    MusicSession* GetNextMusic() const { return mNextMusic; }
    AmbientSession* GetCurrentAmbient() const { return mCurrentAmbient; }
    AmbientSession* GetNextAmbient() const { return mNextAmbient; }
    EventMusicSession* GetEventMusic() const { return mEventMusic; }
    BossMusicSession* GetBossMusic() const { return mBossMusic; }

private:
    void UpdateAmbient(int elapsedMs, float step);
    void UpdateMusic(int elapsedMs, float step);

    MusicSession* mCurrentMusic = nullptr;
    MusicSession* mNextMusic = nullptr;
    int mMusicSwitchCountdown = 0;
    bool mMusicEnding = true;
    AmbientSession* mCurrentAmbient = nullptr;
    AmbientSession* mNextAmbient = nullptr;
    int mAmbientSwitchCountdown = 0;
    int mDayNightCountdown = 0;
    bool mAmbientEnding = true;
    EventMusicSession* mEventMusic = nullptr;
    BossMusicSession* mBossMusic = nullptr;
    unsigned mTrackedPlayer = 0;
    mem::vector<unsigned> mTrackedBosses;
    bool mTrackedPlayerDead = false;
    bool mTrackedBossesDead = false;
    bool mDebug = false;
};

} // namespace GAME
