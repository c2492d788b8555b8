/*
 * Runs background music and ambient sound, crossfading from one playlist to the next, and lets
 * event and boss music take over the music side. Music and ambient each have a current and a next
 * session: a load call creates the next one and sets a delay, after which Update fades the current
 * down and the next up until the next takes its place. Event and boss music destroy the playlist
 * music sessions when they start, while ambient sound carries on. Update must be called regularly
 * with the elapsed milliseconds, because the playlist delays and fades advance only there.
 */
#include "audio/jukebox.h"

#include "audio/ambiancemanager.h"
#include "audio/ambientsession.h"
#include "audio/musicsession.h"
#include "audio/soundmanager.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "objects/objectmanager.h"

#include <algorithm>

namespace GAME
{

// Time in ms for a level to go from 0 to 1 or back.
const int Jukebox::kCrossFadePeriod = 3000;
// How long the current playlist holds its level, in ms, before a requested change starts to fade
// it; the ambient delay below works the same way.
const int Jukebox::kMusicSwitchDelay = 5000;
const int Jukebox::kAmbientSwitchDelay = 1000;
// The least time in ms between an ambient load and the next day or night check, counted only while
// no switch is under way.
const int Jukebox::kDayNightChangeDelay = 10000;

namespace
{

// Queues the session for destruction at the end of the frame and forgets it.
template <class T> void DestroySession(T*& session)
{
    // Null is accepted, so callers can clear a slot without testing it first.
    if (session != nullptr)
    {
        ObjectManager::Get()->DestroyObject(session);
        session = nullptr;
    }
}

// Callers check for null, which they treat as a record that could not be loaded.
template <class T> T* CreateSession(const std::string& record)
{
    return ObjectManager::Get()->CreateObjectFromFile<T>(record);
}

// The clamp stops at exactly 1, so a session at full level keeps receiving an equal value.
float Rise(float level, float step)
{
    return std::min(level + step, 1.0f);
}

// The clamp gives exactly 0 at the end of a fade, the value the switch code waits for before it
// drops the old session.
float Fall(float level, float step)
{
    return std::max(level - step, 0.0f);
}

} // namespace

Jukebox::~Jukebox()
{
    // Clean works through ObjectManager::Get(), so it runs only while a manager exists.
    if (ObjectManager::HasInstantiated())
    {
        Clean();
    }
}

void Jukebox::Update(int elapsedMs)
{
    // The share of a full fade covered by this frame: 30 ms gives 0.01, so 100 such frames
    // complete it.
    const float step = float(elapsedMs) / float(kCrossFadePeriod);
    if (mEventMusic != nullptr)
    {
        mEventMusic->Update(elapsedMs);
    }
    if (mBossMusic != nullptr)
    {
        mBossMusic->Update();
    }
    UpdateAmbient(elapsedMs, step);
    UpdateMusic(elapsedMs, step);
}

// With no change pending, the current session rises to full level. Once a next session or an
// ending is set, the current one holds its level until the delay runs out, then falls while the
// next one rises.
void Jukebox::UpdateAmbient(int elapsedMs, float step)
{
    if (mCurrentAmbient != nullptr)
    {
        if (mNextAmbient == nullptr && !mAmbientEnding)
        {
            const AmbianceManager* ambiance = GetEngineAmbianceManager();
            if (mDayNightCountdown > 0)
            {
                // The wait runs down here and is set again by each load that gets past the
                // same-record test. A day or night reload that fails is therefore tried again only
                // after another ten seconds.
                mDayNightCountdown -= elapsedMs;
            }
            else if (ambiance != nullptr && mCurrentAmbient->GetIsDay() != ambiance->GetIsDay())
            {
                // Forced, because the record name is the same and would otherwise be taken as
                // already playing. The new session reads the time of day as it loads and picks its
                // keys from it.
                LoadAmbientPlaylist(std::string(mCurrentAmbient->GetRecordName()), true);
            }
            mCurrentAmbient->SetLevel(Rise(mCurrentAmbient->GetLevel(), step));
        }
        else if (mAmbientSwitchCountdown <= 0)
        {
            mCurrentAmbient->SetLevel(Fall(mCurrentAmbient->GetLevel(), step));
        }
        // Updated during the delay and the fade too, so the old soundscape keeps making sounds
        // until it is replaced.
        mCurrentAmbient->Update(elapsedMs);
    }
    if (mNextAmbient == nullptr && !mAmbientEnding)
    {
        return;
    }
    if (mAmbientSwitchCountdown > 0)
    {
        // The frame that ends the delay still returns here, so the fade starts on the following
        // one. A delay of 1, used when nothing is playing, ends on the first frame of at least 1
        // ms.
        mAmbientSwitchCountdown -= elapsedMs;
        return;
    }
    if (mNextAmbient != nullptr)
    {
        mNextAmbient->SetLevel(Rise(mNextAmbient->GetLevel(), step));
        mNextAmbient->Update(elapsedMs);
    }
    // The swap waits for silence. A current session at 0.5 takes half the fade period, so the next
    // one takes over at about 0.5 and finishes its rise as the current one. When ending, the next
    // session is null and the slot is simply emptied.
    if (mCurrentAmbient == nullptr || mCurrentAmbient->GetLevel() <= 0.0f)
    {
        DestroySession(mCurrentAmbient);
        mCurrentAmbient = mNextAmbient;
        mNextAmbient = nullptr;
        mAmbientEnding = false;
    }
}

// Follows the same steps as UpdateAmbient, without the day and night check and with a next
// playlist that is held waiting until the delay ends.
void Jukebox::UpdateMusic(int elapsedMs, float step)
{
    if (mCurrentMusic != nullptr)
    {
        if (mNextMusic == nullptr && !mMusicEnding)
        {
            mCurrentMusic->SetLevel(Rise(mCurrentMusic->GetLevel(), step));
        }
        else if (mMusicSwitchCountdown <= 0)
        {
            mCurrentMusic->SetLevel(Fall(mCurrentMusic->GetLevel(), step));
        }
        mCurrentMusic->Update(elapsedMs);
    }
    if (mNextMusic == nullptr && !mMusicEnding)
    {
        return;
    }
    if (mMusicSwitchCountdown > 0)
    {
        // The waiting flag is cleared in this branch only, on the frame where the delay runs out;
        // later frames skip the branch.
        mMusicSwitchCountdown -= elapsedMs;
        // Reaching exactly 0 releases the next playlist too: frames that add up to the delay
        // would otherwise leave it waiting for ever.
        if (mMusicSwitchCountdown <= 0 && mNextMusic != nullptr)
        {
            mNextMusic->SetWaiting(false);
        }
        return;
    }
    if (mNextMusic != nullptr)
    {
        mNextMusic->SetLevel(Rise(mNextMusic->GetLevel(), step));
        mNextMusic->Update(elapsedMs);
    }
    // With nothing playing, the next playlist becomes current on the first frame after the delay,
    // whatever its level.
    if (mCurrentMusic == nullptr || mCurrentMusic->GetLevel() <= 0.0f)
    {
        DestroySession(mCurrentMusic);
        mCurrentMusic = mNextMusic;
        mNextMusic = nullptr;
        mMusicEnding = false;
    }
}

void Jukebox::LoadMusicPlaylist(const std::string& record)
{
    // A new request replaces any pending one. Asking for the current record during a switch
    // therefore cancels the switch, and UpdateMusic raises the current playlist again.
    DestroySession(mNextMusic);
    mMusicEnding = false;
    if (mCurrentMusic != nullptr && mCurrentMusic->GetRecordName() == record)
    {
        return;
    }
    // The value 1 rather than 0 makes UpdateMusic pass through its countdown branch once, which is
    // where the next playlist stops waiting.
    mMusicSwitchCountdown = mCurrentMusic != nullptr ? kMusicSwitchDelay : 1;
    if (record.empty())
    {
        // An empty record means fade to nothing: the flag makes UpdateMusic run a switch with no
        // next session.
        mMusicEnding = true;
        if (mDebug)
        {
            LogUncategorised(kLogNever, "Jukebox Command: Ending music session");
        }
        return;
    }
    mNextMusic = CreateSession<MusicSession>(record);
    if (mNextMusic == nullptr)
    {
        // Neither a next session nor the ending flag is set here, so the current playlist goes on
        // playing.
        LogUncategorised(kLogError, "Jukebox: Couldn't load music playlist '%s'", record.c_str());
        return;
    }
    mNextMusic->SetWaiting(true);
    mNextMusic->SetDebug(mDebug);
    mNextMusic->SetRecordName(record);
    if (mDebug)
    {
        LogUncategorised(kLogNever, "Jukebox Command: Load Music Playlist: %s", record.c_str());
    }
}

// Loads nothing itself: AmbianceManager is asked to reset the ambient music, and without one the
// call does nothing.
void Jukebox::StartMusic()
{
    if (AmbianceManager* ambiance = GetEngineAmbianceManager())
    {
        ambiance->ResetAmbientMusic();
    }
}

// Drops both sessions at once, without the level fade that UpdateMusic gives a playlist change.
void Jukebox::StopMusic()
{
    DestroySession(mCurrentMusic);
    DestroySession(mNextMusic);
}

bool Jukebox::ShouldPlayMusic() const
{
    // Event music does not count here; only a boss session makes this false.
    return mBossMusic == nullptr;
}

void Jukebox::LoadAmbientPlaylist(const std::string& record, bool force)
{
    // As with music, this cancels a pending change even if the record turns out to be the current
    // one.
    DestroySession(mNextAmbient);
    mAmbientEnding = false;
    if (!force && mCurrentAmbient != nullptr && mCurrentAmbient->GetRecordName() == record)
    {
        return;
    }
    // Also delays the day and night check after an ordinary load, so the new session is not
    // reloaded straight away.
    mDayNightCountdown = kDayNightChangeDelay;
    mAmbientSwitchCountdown = mCurrentAmbient != nullptr ? kAmbientSwitchDelay : 1;
    if (record.empty())
    {
        // Lets UpdateAmbient fade out and drop the current session without a replacement.
        mAmbientEnding = true;
        if (mDebug)
        {
            LogUncategorised(kLogNever, "Jukebox Command: Ending ambient session");
        }
        return;
    }
    mNextAmbient = CreateSession<AmbientSession>(record);
    if (mNextAmbient == nullptr)
    {
        LogUncategorised(kLogError, "Jukebox: Couldn't load ambient playlist '%s'", record.c_str());
        return;
    }
    mNextAmbient->SetDebug(mDebug);
    mNextAmbient->SetRecordName(record);
    if (mDebug)
    {
        LogUncategorised(kLogNever, "Jukebox Command: Load Ambient Playlist: %s", record.c_str());
    }
}

void Jukebox::StartAmbient()
{
    if (AmbianceManager* ambiance = GetEngineAmbianceManager())
    {
        ambiance->ResetAmbientSound();
    }
}

void Jukebox::StopAmbient()
{
    DestroySession(mCurrentAmbient);
    DestroySession(mNextAmbient);
}

void Jukebox::PlayEventMusic(const std::string& record)
{
    // The old event session goes first, so an empty record just ends event music, and a record
    // that fails to load leaves none.
    DestroySession(mEventMusic);
    if (!record.empty())
    {
        mEventMusic = CreateSession<EventMusicSession>(record);
        if (mEventMusic != nullptr)
        {
            // Done only once the new session exists, so a failed load does not silence the
            // playlist.
            StopMusic();
            mEventMusic->SetRecordName(record);
            // A reference, so the session's own descriptor is the one played; PlayBossMusic later
            // uses its id to fade it.
            SoundDescriptor& music = mEventMusic->GetMusic();
            music.volume = mEventMusic->GetVolume();
            if (SoundManager* sounds = GetEngineSoundManager())
            {
                sounds->Play2D(music, true);
            }
            mEventMusic->SetPlaying(true);
        }
        else
        {
            LogUncategorised(kLogError, "Jukebox: Couldn't play event music '%s'", record.c_str());
        }
    }
    if (mDebug)
    {
        LogUncategorised(kLogNever, "Jukebox Command:  Play Event Music: %s", record.c_str());
    }
}

void Jukebox::StopEventMusic()
{
    // Ends the session only; the playlist is not requested again here, as it is in StopBossMusic.
    DestroySession(mEventMusic);
    if (mDebug)
    {
        LogUncategorised(kLogNever, "Jukebox Command:  Stop Event Music");
    }
}

void Jukebox::PlayBossMusic(const std::string& record)
{
    if (mBossMusic != nullptr)
    {
        // Repeating the request for the record already playing does not restart its intro.
        if (mBossMusic->GetRecordName() == record)
        {
            return;
        }
        DestroySession(mBossMusic);
    }
    // An empty record ends the old boss music without resuming event or playlist music, which
    // StopBossMusic does.
    if (!record.empty())
    {
        mBossMusic = CreateSession<BossMusicSession>(record);
        SoundManager* sounds = GetEngineSoundManager();
        if (mBossMusic != nullptr)
        {
            if (mEventMusic != nullptr)
            {
                if (sounds != nullptr)
                {
                    // Event music is faded out and marked as not playing, but its session is kept
                    // so that StopBossMusic can start it again.
                    sounds->FadeSound(mEventMusic->GetMusic().id, kCrossFadePeriod, 0, false);
                }
                mEventMusic->SetPlaying(false);
            }
            StopMusic();
            mBossMusic->SetRecordName(record);
            // The state is set to match the intro started just below; BossMusicSession::Update is
            // then called on each Jukebox update.
            mBossMusic->SetState(BossMusicSession::kStateIntro);
            if (sounds != nullptr)
            {
                sounds->Play2D(mBossMusic->GetIntro(), true);
            }
        }
        else
        {
            LogUncategorised(kLogError, "Jukebox: Couldn't play boss music '%s'", record.c_str());
        }
    }
    if (mDebug)
    {
        LogUncategorised(kLogNever, "Jukebox Command:  Play Boss Music: %s", record.c_str());
    }
}

void Jukebox::StopBossMusic()
{
    // The boss slot is cleared first, so ShouldPlayMusic is already true when StartMusic asks for
    // the playlist again.
    DestroySession(mBossMusic);
    if (mEventMusic != nullptr)
    {
        SoundDescriptor& music = mEventMusic->GetMusic();
        // Plays at the session's own volume again, after the fade to 0 that PlayBossMusic
        // requested.
        music.volume = mEventMusic->GetVolume();
        if (SoundManager* sounds = GetEngineSoundManager())
        {
            sounds->Play2D(music, true);
        }
        mEventMusic->SetPlaying(true);
    }
    else
    {
        StartMusic();
    }
    if (mDebug)
    {
        LogUncategorised(kLogNever, "Jukebox Command:  Stop Boss Music");
    }
}

bool Jukebox::IsPlayingBossMusic() const
{
    // True from the moment the session is created until it is destroyed, whatever state the music
    // is in.
    return mBossMusic != nullptr;
}

bool Jukebox::TrackBossDeathSpawner() const
{
    return mBossMusic != nullptr && mBossMusic->GetTrackDeathSpawners();
}

// Clears the six session slots only. Countdowns, ending flags and the tracked player and bosses
// keep their values.
void Jukebox::Clean()
{
    DestroySession(mCurrentMusic);
    DestroySession(mNextMusic);
    DestroySession(mCurrentAmbient);
    DestroySession(mNextAmbient);
    DestroySession(mEventMusic);
    DestroySession(mBossMusic);
}

void Jukebox::SetTrackedPlayer(unsigned id)
{
    mTrackedPlayer = id;
    // Cleared even when the same id is set again.
    mTrackedPlayerDead = false;
}

void Jukebox::AddTrackedBoss(unsigned id)
{
    // Adding a boss clears the dead flag even if the id is already in the list.
    mTrackedBossesDead = false;
    // Keeps each id in the list once, which RemoveTrackedBoss relies on because it erases a single
    // match.
    if (!IsTrackedBoss(id))
    {
        mTrackedBosses.push_back(id);
    }
}

void Jukebox::RemoveTrackedBoss(unsigned id)
{
    auto found = std::find(mTrackedBosses.begin(), mTrackedBosses.end(), id);
    // An unknown id is ignored. Removing the last boss leaves the dead flag as it was.
    if (found != mTrackedBosses.end())
    {
        mTrackedBosses.erase(found);
    }
}

bool Jukebox::IsTrackedBoss(unsigned id) const
{
    return std::find(mTrackedBosses.begin(), mTrackedBosses.end(), id) != mTrackedBosses.end();
}

void Jukebox::SetDebug(bool debug)
{
    mDebug = debug;
    // Reaches the sessions that exist now; playlists loaded later take the flag from mDebug.
    for (MusicSession* music : {mCurrentMusic, mNextMusic})
    {
        if (music != nullptr)
        {
            music->SetDebug(debug);
        }
    }
    for (AmbientSession* ambient : {mCurrentAmbient, mNextAmbient})
    {
        if (ambient != nullptr)
        {
            ambient->SetDebug(debug);
        }
    }
}

void Jukebox::AddStatisticText() const
{
    Engine* engine = gEngine;
    if (engine == nullptr)
    {
        return;
    }
    if (mEventMusic != nullptr)
    {
        engine->AddStatisticText("Playing EventMusic: %s", mEventMusic->GetRecordName().c_str());
    }
    if (mBossMusic != nullptr)
    {
        engine->AddStatisticText("Playing BossMusic: %s", mBossMusic->GetRecordName().c_str());
    }
    if (mBossMusic != nullptr || mEventMusic != nullptr)
    {
        engine->AddStatisticText("%s", "");
    }
    if (mCurrentMusic != nullptr)
    {
        engine->AddStatisticText("Playing RandomMusic: %s", mCurrentMusic->GetRecordName().c_str());
        mCurrentMusic->AddStatisticText();
    }
    if (mNextMusic != nullptr)
    {
        engine->AddStatisticText("Next RandomMusic: %s", mNextMusic->GetRecordName().c_str());
    }
    if (mNextMusic != nullptr || mCurrentMusic != nullptr)
    {
        engine->AddStatisticText("%s", "");
    }
    if (mCurrentAmbient != nullptr)
    {
        // The tag shows the time of day when the session was loaded, so it can still say DAY for a
        // while after night falls.
        engine->AddStatisticText(mCurrentAmbient->GetIsDay() ? "Playing AmbientSound: %s (DAY)"
                                                             : "Playing AmbientSound: %s (NIGHT)",
                                 mCurrentAmbient->GetRecordName().c_str());
        mCurrentAmbient->AddStatisticText();
    }
    if (mNextAmbient != nullptr)
    {
        // During a day or night reload this shows the same record as the current session, with the
        // other tag.
        engine->AddStatisticText(mNextAmbient->GetIsDay() ? "Next AmbientSound: %s (DAY)"
                                                          : "Next AmbientSound: %s (NIGHT)",
                                 mNextAmbient->GetRecordName().c_str());
    }
}

} // namespace GAME
