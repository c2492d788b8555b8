/*
 * Runs the jukebox's music on the engine's sound manager: a playlist that goes on track after
 * track, a boss fight that moves from intro to loop to an outcome, and an event piece that hands
 * over when it ends. Each session loads its descriptors from a table; its Update then asks the
 * manager whether the current piece still plays and decides what follows. The boss and event
 * sessions end themselves through the jukebox singleton, so that must exist while they update.
 */
#include "audio/musicsession.h"

#include "audio/ambiancemanager.h"
#include "audio/jukebox.h"
#include "audio/soundmanager.h"
#include "engine/core/milliseconds.h"
#include "engine/core/random.h"
#include "engine/engine.h"
#include "io/loadtable.h"

#include <algorithm>

namespace GAME
{

GAME_RTTI_DEFINE(MusicSession, Object)
GAME_RTTI_DEFINE(BossMusicSession, Object)
GAME_RTTI_DEFINE(EventMusicSession, Object)

namespace
{

// Loads one piece of music into the descriptor; false when the manager cannot.
bool LoadMusic(SoundManager* sounds, const char* file, SoundDescriptor& descriptor)
{
    descriptor.volumeSet = kVolumeSetMusic;
    if (sounds == nullptr || file[0] == '\0' || !sounds->Load(file, descriptor))
    {
        return false;
    }
    descriptor.volumeSet = kVolumeSetMusic;
    return true;
}

} // namespace

MusicSession::MusicSession() = default;

MusicSession::~MusicSession()
{
    SoundManager* sounds = GetEngineSoundManager();
    if (sounds == nullptr)
    {
        return;
    }
    // The fade has to be asked for before the unloads below. Unload only queues a descriptor whose
    // id still holds a slot, so the playing track fades over 1500 ms and its resource is released
    // once the slot is free.
    if (mCurrentTrack != -1 && sounds->IsPlaying(mTracks[size_t(mCurrentTrack)]))
    {
        sounds->FadeSound(mTracks[size_t(mCurrentTrack)].id, kLeaveFadeMs, 0, false);
    }
    mCurrentTrack = -1;
    for (SoundDescriptor& track : mTracks)
    {
        sounds->Unload(track);
    }
    mTracks.clear();
}

void MusicSession::Load(const LoadTable& table)
{
    Object::Load(table);
    SoundManager* sounds = GetEngineSoundManager();
    mem::vector<std::string> files;
    table.GetArrayValue("tracks", files);
    for (const std::string& file : files)
    {
        SoundDescriptor track;
        // Pieces that fail to load are left out, so an index into mTracks names a loaded track.
        // The list may end up empty, which Update checks before it divides by the count.
        if (!LoadMusic(sounds, file.c_str(), track))
        {
            continue;
        }
        track.PreLoad(kResourcePriorityLow);
        mTracks.push_back(track);
    }
    mRandomize = table.GetBool("randomize", true);
}

void MusicSession::SetLevel(float level)
{
    if (level == mLevel)
    {
        return;
    }
    if (SoundManager* sounds = GetEngineSoundManager())
    {
        for (SoundDescriptor& track : mTracks)
        {
            // The level is also stored in the tracks that do not play, so a track picked later
            // starts at it.
            sounds->UpdateVolume(track, level);
        }
        if (mCurrentTrack != -1 && !sounds->IsPlaying(mTracks[size_t(mCurrentTrack)]))
        {
            sounds->Play2D(mTracks[size_t(mCurrentTrack)], true);
        }
    }
    mLevel = level;
}

void MusicSession::Update(int ms)
{
    SoundManager* sounds = GetEngineSoundManager();
    if (mTracks.empty() || mWaiting || sounds == nullptr)
    {
        return;
    }
    // Frame times are gathered until a tick is full: frames of 100 ms give 100, 200, then 300, and
    // the check runs with 300. The whole sum is taken off the countdown, so no time is lost.
    mTickMs += ms;
    if (mTickMs < kTickMs)
    {
        return;
    }
    if (mCurrentTrack != -1 && sounds->IsPlaying(mTracks[size_t(mCurrentTrack)]))
    {
        mTickMs = 0;
        return;
    }
    mNextTrackCountdown -= mTickMs;
    if (mNextTrackCountdown <= 0)
    {
        const int count = int(mTracks.size());
        if (mRandomize)
        {
            // A draw of the current track moves on to its neighbour, so nothing plays twice
            // running: of 4 tracks with 3 current, a draw of 3 gives (3 + 1) % 4 = 0. A lone track
            // does repeat, since (0 + 1) % 1 is 0.
            const int draw = Rand() % count;
            mCurrentTrack = draw == mCurrentTrack ? (draw + 1) % count : draw;
        }
        else
        {
            // Starting from -1, the first pick is track 0.
            mCurrentTrack = (mCurrentTrack + 1) % count;
        }
        // A started track leaves the countdown at 0, so the first tick after its end picks the
        // next one. A refused play waits 5000 ms, and the pick after that moves on from the
        // refused track.
        mNextTrackCountdown = sounds->Play2D(mTracks[size_t(mCurrentTrack)], true) ? 0 : kRetryMs;
    }
    mTickMs = 0;
}

void MusicSession::AddStatisticText() const
{
    if (gEngine == nullptr)
    {
        return;
    }
    SoundManager* sounds = GetEngineSoundManager();
    if (mWaiting)
    {
        gEngine->AddStatisticText("     -=PAUSED=-");
    }
    else if (mCurrentTrack != -1 && sounds != nullptr && sounds->IsPlaying(mTracks[size_t(mCurrentTrack)]))
    {
        gEngine->AddStatisticText("     Music: %s (%i)", mTracks[size_t(mCurrentTrack)].GetFileName(),
                                  mCurrentTrack);
    }
    else
    {
        // Rounded up for display: 4750 ms shows 5, and 0 ms shows 1.
        gEngine->AddStatisticText("     Music: Countdown: %d", mNextTrackCountdown / 1000 + 1);
    }
}

BossMusicSession::BossMusicSession() = default;

BossMusicSession::~BossMusicSession()
{
    SoundManager* sounds = GetEngineSoundManager();
    if (sounds == nullptr)
    {
        return;
    }
    for (SoundDescriptor* piece : {&mIntro, &mLoopMusic, &mBossDeath, &mPlayerDeath})
    {
        // Fading comes first here too: the unload then waits for the slot of a piece that is still
        // heard. For a piece without a slot the fade does nothing.
        sounds->FadeSound(piece->id, mLeaveFadeMs, 0, false);
        sounds->Unload(*piece);
    }
}

void BossMusicSession::Load(const LoadTable& table)
{
    Object::Load(table);
    mTrackDeathSpawners = table.GetBool("TrackDeathSpawners", false);
    mEndCrossFadeMs = table.GetInt("EndXFadeMS", 0);
    // A shorter fade in the record is raised: 300 becomes 1000, and 2500 stays.
    mLeaveFadeMs = std::max(table.GetInt("LeaveFadeMS", 0), kMinLeaveFadeMs);
    SoundManager* sounds = GetEngineSoundManager();
    struct Piece
    {
        const char* fileKey;
        const char* volumeKey;
        SoundDescriptor& descriptor;
        float& volume;
    };
    const Piece pieces[] = {{"IntroMusic", "IntroVolume", mIntro, mIntroVolume},
                            {"LoopMusic", "LoopingVolume", mLoopMusic, mLoopVolume},
                            {"BossDeathMusic", "BossDeathVolume", mBossDeath, mBossDeathVolume},
                            {"PlayerDeathMusic", "PlayerDeathVolume", mPlayerDeath, mPlayerDeathVolume}};
    for (const Piece& piece : pieces)
    {
        piece.volume = table.GetFloat(piece.volumeKey, 1.0f);
        LoadMusic(sounds, table.GetValue(piece.fileKey, ""), piece.descriptor);
        piece.descriptor.volume = piece.volume;
        piece.descriptor.PreLoad(kResourcePriorityHigh);
    }
}

void BossMusicSession::PlayOutcome(SoundDescriptor& outcome, int newState, const SoundDescriptor& replaced)
{
    SoundManager* sounds = GetEngineSoundManager();
    // The outcome starts before the old piece fades, so the two overlap. A play that fails needs
    // no handling: the next Update finds the outcome silent and ends the boss music. Update has
    // already checked the manager, which is used here without a test.
    sounds->Play2D(outcome, true);
    mState = newState;
    sounds->FadeSound(replaced.id, mEndCrossFadeMs, 0, false);
}

void BossMusicSession::Update()
{
    SoundManager* sounds = GetEngineSoundManager();
    if (sounds == nullptr)
    {
        return;
    }
    const Jukebox* jukebox = Singleton<Jukebox>::Get();
    const bool bossesDead = jukebox->AreTrackedBossesDead();
    const bool playerDead = jukebox->IsTrackedPlayerDead();
    switch (mState)
    {
    case kStateIntro:
    case kStateLoop:
    {
        const SoundDescriptor& playing = mState == kStateIntro ? mIntro : mLoopMusic;
        // Dead bosses are asked about first, so when both sides fall the boss death piece plays.
        // Once an outcome has begun, neither flag is looked at again.
        if (bossesDead)
        {
            PlayOutcome(mBossDeath, kStateBossDeath, playing);
        }
        else if (playerDead)
        {
            PlayOutcome(mPlayerDeath, kStatePlayerDeath, playing);
        }
        else if (mState == kStateIntro)
        {
            // The intro is expected to have been started by the session's owner. If it is silent
            // at the first update, the loop begins at once.
            if (!sounds->IsPlaying(mIntro))
            {
                mLoopMusic.loop = true;
                sounds->Play2D(mLoopMusic, true);
                mState = kStateLoop;
            }
        }
        else if (!sounds->IsPlaying(mLoopMusic))
        {
            sounds->Play2D(mLoopMusic, true);
        }
        break;
    }
    case kStateBossDeath:
    case kStatePlayerDeath:
        if (!sounds->IsPlaying(mState == kStateBossDeath ? mBossDeath : mPlayerDeath))
        {
            // This ends the session's part in the fight, and nothing of the session is touched
            // after the call.
            Singleton<Jukebox>::Get()->StopBossMusic();
        }
        break;
    default:
        break;
    }
}

EventMusicSession::EventMusicSession() = default;

EventMusicSession::~EventMusicSession()
{
    SoundManager* sounds = GetEngineSoundManager();
    if (sounds != nullptr && sounds->IsPlaying(mMusic))
    {
        sounds->FadeSound(mMusic.id, kLeaveFadeMs, 0, false);
    }
}

void EventMusicSession::Load(const LoadTable& table)
{
    Object::Load(table);
    mRandomMusicPak = table.GetValue("randomMusicPak", "");
    mVolume = table.GetFloat("volume", 0.0f);
    mDelayMs = SecondsToMilliseconds(table.GetInt("delayTime", 0));
    mAmbientFadeMs = SecondsToMilliseconds(table.GetFloat("AmbientFadeTime", 2.0f));
    LoadMusic(GetEngineSoundManager(), table.GetValue("eventMusicName", ""), mMusic);
}

void EventMusicSession::Update(int ms)
{
    SoundManager* sounds = GetEngineSoundManager();
    if (sounds == nullptr || sounds->IsPlaying(mMusic))
    {
        return;
    }
    // The delay runs only while the music is silent, and it goes on running before the event is
    // marked as playing.
    mDelayMs = AdvancedClock(mDelayMs, -ms);
    // Until the event is marked as playing, silence means that it has not begun, not that it is
    // over.
    if (!mPlaying)
    {
        return;
    }
    // Copied first: ending the event queues this session for destruction.
    const std::string playlist = mRandomMusicPak;
    // Cleared before the jukebox is told, so another Update before the destruction cannot end the
    // event twice.
    mPlaying = false;
    Jukebox* jukebox = Singleton<Jukebox>::Get();
    jukebox->StopEventMusic();
    // Without a playlist the area's own music is asked for; an empty name given to the jukebox
    // would fade the music out instead.
    if (!playlist.empty())
    {
        jukebox->LoadMusicPlaylist(playlist);
    }
    else if (AmbianceManager* ambiance = gEngine->GetAmbianceManager())
    {
        ambiance->ResetAmbientMusic();
    }
}

} // namespace GAME
