/*
 * Plays a background soundscape read from one record: a loop with randomly chosen one-shots of
 * three kinds over it. Load reads the keys and sounds, so it has to run before Update has anything
 * to play. Update gathers frame time into ticks of at least 250 ms, and on each tick refreshes the
 * loop and advances every kind. A kind keeps its own countdown and a working copy of the sound it
 * last started. The owner moves the level through SetLevel, and the destructor fades what is
 * playing before it unloads the descriptors.
 */
#include "audio/ambientsession.h"

#include "audio/ambiancemanager.h"
#include "audio/soundmanager.h"
#include "engine/core/milliseconds.h"
#include "engine/core/random.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/loadtable.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace GAME
{

GAME_RTTI_DEFINE(AmbientSession, Object)

namespace
{

// The night form of a key: "night" and the key with a capital ("uniqueVolume" ->
// "nightUniqueVolume").
std::string KeyName(bool night, const std::string& key)
{
    if (!night)
    {
        return key;
    }
    std::string name = "night" + key;
    // Index 5 is the first letter after the five of "night". The cast matters because toupper is
    // undefined for a negative char.
    name[5] = char(std::toupper(static_cast<unsigned char>(name[5])));
    return name;
}

// The wait before the first sound of a kind, in ms. Record times are any int: the seconds are
// taken in 64 bits.
int FirstCountdown(int minTime, int maxTime)
{
    const int64_t spread = int64_t(maxTime) - minTime;
    // With 5 and 10 the spread is 5 and the remainder at most 4, so the longest wait is 9 s and
    // the maximum itself is not drawn. An equal or reversed pair gives the minimum, which also
    // avoids a remainder by zero.
    return SecondsToMilliseconds(minTime + (spread > 0 ? Rand() % spread : 0));
}

// The wait drawn while a sound plays: the remainder is taken against the difference's magnitude,
// so a reversed range still waits at least its minimum.
int NextCountdown(int minTime, int maxTime)
{
    const int64_t spread = std::abs(int64_t(maxTime) - minTime);
    // With 10 and 4 the magnitude is 6, so the wait is at most 15 s.
    return SecondsToMilliseconds(minTime + (spread != 0 ? Rand() % spread : 0));
}

// Sample rates, one drawn for each start; against 44100 they are about 0.89, 0.94, 1 and 1.06.
constexpr int kRates[4] = {39293, 41630, 44100, 46701};
// Degrees to radians as the soundscape has always placed its sounds.
constexpr float kSoundscapeDegreesToRadians = 0.017444445f;

} // namespace

AmbientSession::AmbientSession()
{
    mKinds[kFrequent].label = "Frequent";
    mKinds[kModerate].label = "Moderate";
    mKinds[kUnique].label = "Unique";
}

AmbientSession::~AmbientSession()
{
    SoundManager* sounds = GetEngineSoundManager();
    if (sounds == nullptr)
    {
        return;
    }
    // The fades are requested by id before the descriptors are unloaded. Each kind's current sound
    // is a copy of an entry, so only the loop and the entries are unloaded.
    sounds->FadeSound(mLoopSound.id, kLeaveFadeMs, 0, false);
    for (int index : {kUnique, kModerate, kFrequent})
    {
        sounds->FadeSound(mKinds[index].current.id, kLeaveFadeMs, 0, false);
    }
    sounds->Unload(mLoopSound);
    for (Kind& kind : mKinds)
    {
        for (Entry& entry : kind.sounds)
        {
            sounds->Unload(entry.descriptor);
        }
    }
}

// For "unique" at night the first file key is "nightUniqueSound1" and its 2D flag
// "nightForce2dUnique1".
void AmbientSession::LoadKind(const LoadTable& table, bool night, const char* name, Kind& kind)
{
    SoundManager* sounds = GetEngineSoundManager();
    const std::string lower(name);
    std::string capital(name);
    capital[0] = char(std::toupper(static_cast<unsigned char>(capital[0])));
    kind.volume = table.GetFloat(KeyName(night, lower + "Volume"), 0.0f);
    kind.minTime = table.GetInt(KeyName(night, lower + "MinTime"), 0);
    kind.maxTime = table.GetInt(KeyName(night, lower + "MaxTime"), 0);
    for (int n = 1; n <= kMaxSounds; ++n)
    {
        const char* file = table.GetValue(KeyName(night, lower + "Sound" + std::to_string(n)), "");
        // The first empty number ends the list: with Sound3 missing, Sound4 is not read. A file
        // that fails to load is only skipped, and the later ones keep their numbers.
        if (file[0] == '\0')
        {
            break;
        }
        Entry entry;
        if (sounds == nullptr || !sounds->Load(file, entry.descriptor))
        {
            continue;
        }
        entry.force2d = table.GetBool(KeyName(night, "force2d" + capital + std::to_string(n)), false);
        entry.descriptor.PreLoad(kResourcePriorityLow);
        // Set before the entry is copied into the list, because each play starts from a copy of
        // that entry.
        entry.descriptor.volumeSet = kVolumeSetAmbient;
        kind.sounds.push_back(entry);
    }
    kind.countdown = FirstCountdown(kind.minTime, kind.maxTime);
}

void AmbientSession::Load(const LoadTable& table)
{
    Object::Load(table);
    const bool nightSounds = table.GetBool("enableNightSounds", false);
    AmbianceManager* ambiance = gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr;
    // Holds the real time of day even when the night keys are not enabled, since Jukebox compares
    // it with AmbianceManager to notice a change. Without a manager it counts as day.
    mIsDay = ambiance == nullptr || ambiance->GetIsDay();
    const bool night = !mIsDay && nightSounds;
    mLoopName = table.GetValue(KeyName(night, "ambientLoop"), "");
    mLoopVolume = table.GetFloat(KeyName(night, "ambientLoopVolume"), 0.0f);
    LoadKind(table, night, "unique", mKinds[kUnique]);
    LoadKind(table, night, "moderate", mKinds[kModerate]);
    LoadKind(table, night, "frequent", mKinds[kFrequent]);
    SoundManager* sounds = GetEngineSoundManager();
    if (!mLoopName.empty() && sounds != nullptr && sounds->Load(mLoopName.c_str(), mLoopSound))
    {
        mLoopSound.loop = true;
        mLoopSound.volumeSet = kVolumeSetAmbient;
        mLoopSound.PreLoad(kResourcePriorityLow);
    }
}

void AmbientSession::SetLevel(float level)
{
    // Jukebox passes a level every frame, and it stays the same once a fade has reached its limit.
    if (level == mLevel)
    {
        return;
    }
    if (SoundManager* sounds = GetEngineSoundManager())
    {
        for (Kind& kind : mKinds)
        {
            sounds->UpdateVolume(kind.current, level * kind.volume);
        }
    }
    UpdateLoop();
    mLevel = level;
}

// Starts the loop whenever it is not playing, at volume 0; a later call finds it playing and
// raises it to its share of the level.
void AmbientSession::UpdateLoop()
{
    SoundManager* sounds = GetEngineSoundManager();
    if (sounds == nullptr || mLoopSound.id == -1)
    {
        return;
    }
    if (sounds->IsPlaying(mLoopSound))
    {
        sounds->UpdateVolume(mLoopSound, mLevel * mLoopVolume);
        return;
    }
    mLoopSound.volume = 0.0f;
    sounds->Play2D(mLoopSound, true);
}

// Kinds get the whole gathered time, not a fixed 250: frames of 100 ms give a tick of 300 on the
// third frame, so clearing the sum loses nothing.
void AmbientSession::Update(int ms)
{
    mTickMs += ms;
    if (mTickMs < kTickMs)
    {
        return;
    }
    UpdateLoop();
    UpdateKind(mKinds[kUnique], mTickMs, false, true);
    UpdateKind(mKinds[kModerate], mTickMs, false, true);
    UpdateKind(mKinds[kFrequent], mTickMs, true, false);
    mTickMs = 0;
}

void AmbientSession::UpdateKind(Kind& kind, int ms, bool rateFirst, bool loadNow)
{
    SoundManager* sounds = GetEngineSoundManager();
    if (kind.sounds.empty() || sounds == nullptr)
    {
        return;
    }
    if (kind.current.id != -1 && sounds->IsPlaying(kind.current))
    {
        // Zero marks a wait not yet drawn. It is drawn while the sound plays but counts down only
        // after the sound ends, so it measures the silence between sounds.
        if (kind.countdown == 0)
        {
            kind.countdown = NextCountdown(kind.minTime, kind.maxTime);
        }
        return;
    }
    if (kind.countdown > 0)
    {
        // May pass below zero: 500 with ticks of 300 goes to 200, then -100, and the tick after
        // that starts a sound.
        kind.countdown -= ms;
        return;
    }
    const Entry& entry = kind.sounds[size_t(Rand() % int(kind.sounds.size()))];
    // A copy, so the position, rate and volume set below leave the loaded entry unchanged.
    kind.current = entry.descriptor;
    const auto placeNearListener = [&]
    {
        // A point one unit from the ears at their own height: 90 degrees leaves x almost unchanged
        // and adds about 1 to z.
        const WorldVec3 ears = sounds->GetEarsPosition();
        const float angle = float(Rand() % 360) * kSoundscapeDegreesToRadians;
        const Vec3& at = ears.GetRegionPosition();
        kind.current.position =
            WorldVec3(ears.GetRegion(), Vec3(at.x + std::cos(angle), at.y, at.z + std::sin(angle)));
    };
    const auto pickRate = [&] { kind.current.sampleRate = kRates[Rand() % 4]; };
    // Both branches make the same two random draws; only their order differs.
    if (rateFirst)
    {
        pickRate();
        placeNearListener();
    }
    else
    {
        placeNearListener();
        pickRate();
    }
    kind.current.volume = kind.volume;
    if (mDebug)
    {
        LogUncategorised(kLogError, "%s: %s         Volume: %f", kind.label, kind.current.GetFileName(),
                         double(kind.volume));
    }
    const bool played =
        entry.force2d ? sounds->Play2D(kind.current, loadNow) : sounds->Play3D(kind.current, loadNow);
    // A failed start leaves the countdown at or below zero, so the next tick draws a sound again
    // and retries.
    if (played)
    {
        kind.countdown = 0;
    }
}

void AmbientSession::AddStatisticText() const
{
    if (gEngine == nullptr)
    {
        return;
    }
    SoundManager* sounds = GetEngineSoundManager();
    gEngine->AddStatisticText("     Loop: %s", mLoopName.c_str());
    for (int index : {kUnique, kModerate, kFrequent})
    {
        const Kind& kind = mKinds[index];
        if (kind.current.id != -1 && sounds != nullptr && sounds->IsPlaying(kind.current))
        {
            gEngine->AddStatisticText("     %s: %s", kind.label, kind.current.GetFileName());
        }
        else
        {
            // Whole seconds, counted from 1: 2500 ms shows as 3, and 999 or less as 1.
            gEngine->AddStatisticText("     %s: Countdown %d", kind.label, kind.countdown / 1000 + 1);
        }
    }
}

} // namespace GAME
