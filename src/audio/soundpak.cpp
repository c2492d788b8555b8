/*
 * Plays one sound out of a small set, chosen by weighted random draw and given a random pitch,
 * through the engine's sound manager. Load fills the descriptors, moves the loaded ones to the
 * front and sums their weights; picking, IsPlaying and tracking depend on that packing, as they
 * stop at the loaded count. Each play changes a copy of the chosen descriptor, so the stored one
 * stays ready for the next play. Stopping, tracking and fading later find the playing sound
 * through the id that the copy shares with it.
 */
#include "audio/soundpak.h"

#include "audio/soundmanager.h"
#include "engine/core/random.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/loadtable.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

namespace GAME
{

GAME_RTTI_DEFINE(SoundPak, Object)

namespace
{

constexpr int64_t kBaseRate = 44100;
// The sound module takes any positive rate an int holds.
constexpr int64_t kMinRate = 1;
// The upper limit also lets the clamped 64-bit rate go back into an int without loss.
constexpr int64_t kMaxRate = INT32_MAX;

// The base rate moved by a draw's pitch steps. Record values are unbounded, so the arithmetic is
// done in 64 bits (a draw and a spread each fit 32 bits, a step count 33, a rate change 64) and
// the rate is held to what the module takes.
int PitchedRate(int draw, int pitchUp, int pitchDown, int pitchStep, bool bothWays)
{
    // The 1 counts the unchanged rate as an outcome: 2 up and 2 down give 5 of them.
    const int64_t spread = int64_t(pitchUp) + pitchDown + 1;
    // A spread of 0, as from -1 up and 0 down, would divide by zero, so it counts as no steps.
    // With 2 up, 2 down and a draw of 7, 7 % 5 is 2: both ways that is 2 - 2 = 0 steps, otherwise
    // 2 steps up.
    const int64_t steps = (spread != 0 ? draw % spread : 0) - (bothWays ? pitchDown : 0);
    // Two steps of 2000 give 48100. Steps of -23 would give -1900, which is held to 1.
    return int(std::clamp(kBaseRate + steps * pitchStep, kMinRate, kMaxRate));
}

// Weights are record values too: their sum is held to what an int holds.
int SaturatedSum(const int* values, int count)
{
    int64_t sum = 0;
    for (int i = 0; i < count; ++i)
    {
        sum += values[i];
    }
    return int(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

VolumeSet VolumeSetFromText(const char* text)
{
    // Exact names only: any other text, "music" among them, is the effects set.
    static constexpr std::pair<const char*, VolumeSet> kSets[] = {{"Effects", kVolumeSetEffects},
                                                                  {"Ambient", kVolumeSetAmbient},
                                                                  {"Music", kVolumeSetMusic},
                                                                  {"Dialog", kVolumeSetDialog}};
    for (const auto& [name, set] : kSets)
    {
        if (std::strcmp(text, name) == 0)
        {
            return set;
        }
    }
    return kVolumeSetEffects;
}

} // namespace

SoundPak::SoundPak() = default;

SoundPak::~SoundPak()
{
    SoundManager* sounds = GetEngineSoundManager();
    if (sounds == nullptr)
    {
        return;
    }
    for (SoundDescriptor& sound : mSounds)
    {
        // The sound handed to an unloading fade is left to that fade.
        if (sound.id == mFadingId && sound.id != -1)
        {
            continue;
        }
        // A loop would not end by itself, so it is stopped first. A one-shot may play out, since
        // Unload puts off the release while the sound still plays.
        if (mLastPlayLooping)
        {
            sounds->StopPlaying(sound);
        }
        sounds->Unload(sound);
    }
}

void SoundPak::Load(const LoadTable& table)
{
    Object::Load(table);
    mForce2d = table.GetBool("force2d", false);
    mSpawnAtCameraY = table.GetBool("spawnAtCameraY", false);
    mPitchUp = table.GetInt("pitchUp", 0);
    mPitchDown = table.GetInt("pitchUp", 0);
    mPitchStep = table.GetInt("pitchStep", 0);
    // A step of 0 in the record cannot switch the variation off, as it becomes 2000. Pitch counts
    // of 0 do: the spread is then 1, the steps 0 and the rate the base rate.
    if (mPitchStep == 0)
    {
        mPitchStep = 2000;
    }
    mVolume = table.GetFloat("volume", 0.0f);
    mFallOff = table.GetFloat("fallOff", 0.0f);
    SoundManager* sounds = GetEngineSoundManager();
    char key[32];
    for (int i = 0; i < kMaxSounds; ++i)
    {
        // Record keys count from 1, so entry 0 reads "soundName1".
        std::snprintf(key, sizeof key, "soundName%d", i + 1);
        const char* name = table.GetValue(key, "");
        if (sounds != nullptr && name[0] != '\0')
        {
            sounds->Load(name, mSounds[i]);
        }
    }
    SetVolumeSet(VolumeSetFromText(table.GetValue("volumeSet", "")));
    for (const SoundDescriptor& sound : mSounds)
    {
        mNumLoaded += sound.id != -1 ? 1 : 0;
    }
    for (int i = 0; i < kMaxSounds; ++i)
    {
        // Weights must be read before the packing below, while entry i still belongs to the sound
        // of the same number. A missing weight counts as 25.
        std::snprintf(key, sizeof key, "weight%d", i + 1);
        mWeights[i] = table.GetInt(key, 25);
    }
    // Packs the loaded sounds to the front, in order and with their weights. If only entries 1 and
    // 3 loaded, entry 1 swaps with 0 and then 3 with 1, leaving the empty ones behind.
    if (mNumLoaded != kMaxSounds)
    {
        int front = 0;
        for (int i = 0; i < kMaxSounds; ++i)
        {
            if (mSounds[i].id != -1)
            {
                std::swap(mSounds[front], mSounds[i]);
                std::swap(mWeights[front], mWeights[i]);
                ++front;
            }
        }
    }
    // Only the packed front part is summed, so the weight of a sound that failed to load does not
    // count.
    mTotalWeight = SaturatedSum(mWeights, mNumLoaded);
}

unsigned SoundPak::CalculateMemoryUsage() const
{
    return CalculateAllocatedMemory() + unsigned(sizeof(*this));
}

unsigned SoundPak::CalculateAllocatedMemory() const
{
    unsigned bytes = Object::CalculateAllocatedMemory();
    for (const SoundDescriptor& sound : mSounds)
    {
        bytes += unsigned(sound.fileName.capacity());
    }
    return bytes;
}

int SoundPak::PickSound() const
{
    // Avoids a remainder by zero; the first entry is then used, which is a loaded one because both
    // plays return early when nothing is loaded.
    if (mTotalWeight <= 0)
    {
        return 0;
    }
    const int draw = Rand() % mTotalWeight;
    int64_t sum = 0;
    for (int i = 0; i < mNumLoaded; ++i)
    {
        sum += mWeights[i];
        if (sum >= draw)
        {
            return i;
        }
    }
    // After Load the loop returns before this point, since the full sum is no less than the total
    // and the draw is below it.
    return 0;
}

void SoundPak::Play2D(bool loadNow, bool loop)
{
    SoundManager* sounds = GetEngineSoundManager();
    if (mNumLoaded == 0 || sounds == nullptr)
    {
        return;
    }
    const int draw = Rand();
    const int index = PickSound();
    // Streams are refused before anything is changed, so the last played id keeps its earlier
    // value.
    if (mSounds[index].stream)
    {
        LogUncategorised(kLogWarning, "SoundPak %s tried to play sound stream!", GetObjectName());
        return;
    }
    SoundDescriptor sound = mSounds[index];
    sound.volume = mVolume;
    sound.sampleRate = PitchedRate(draw, mPitchUp, mPitchDown, mPitchStep, true);
    sound.falloff = mFallOff;
    sound.loop = loop;
    sound.pauseHack = mPauseHack;
    // A failed play stores -1, so a later FadeLastPlayedSound does not act on an older sound.
    mLastPlayedId = sounds->Play2D(sound, loadNow) ? sound.id : -1;
}

void SoundPak::Play3D(const WorldVec3& position, bool loop, bool loadNow)
{
    // Set ahead of the early returns, so even a call that plays nothing changes what the
    // destructor does.
    mLastPlayLooping = loop;
    SoundManager* sounds = GetEngineSoundManager();
    if (mNumLoaded == 0 || sounds == nullptr)
    {
        return;
    }
    const int index = PickSound();
    if (mSounds[index].stream)
    {
        LogUncategorised(kLogWarning, "SoundPak %s tried to play an .ogg stream!", GetObjectName());
        return;
    }
    // The position only decides whether to play at all. Play2D makes its own pick, so the index
    // drawn above serves just the stream test.
    if (mForce2d)
    {
        if (sounds->IsValidPositionInFrustum(position))
        {
            Play2D(loadNow, loop);
        }
        return;
    }
    if (!CouldPossiblyHear(position, mFallOff))
    {
        return;
    }
    mLastPlayLocation = GetPlayLocation(position);
    const int draw = Rand();
    SoundDescriptor sound = mSounds[index];
    sound.volume = mVolume;
    // Without the both-ways shift the rate starts at the base and only moves by steps from 0 up to
    // the sum of both counts.
    sound.sampleRate = PitchedRate(draw, mPitchUp, mPitchDown, mPitchStep, false);
    sound.loop = loop;
    sound.position = mLastPlayLocation;
    sound.falloff = mFallOff;
    mLastPlayedId = sounds->Play3D(sound, loadNow) ? sound.id : -1;
}

WorldVec3 SoundPak::GetPlayLocation(const WorldVec3& position) const
{
    SoundManager* sounds = GetEngineSoundManager();
    if (!mSpawnAtCameraY || sounds == nullptr)
    {
        return position;
    }
    const WorldVec3 ears = sounds->GetEarsPosition();
    if (position.GetRegion() == nullptr || ears.GetRegion() == nullptr)
    {
        return position;
    }
    Vec3 at = position.GetRegionPosition();
    // The listener may be in another region, so its position is first converted to this region's
    // coordinates; x and z stay those of the request.
    at.y = position.GetRegion()->GetRelativePosition(ears).y;
    return WorldVec3(position.GetRegion(), at);
}

bool SoundPak::CouldPossiblyHear(const WorldVec3& position, float fallOff) const
{
    if (!mDoFalloffCheck)
    {
        return true;
    }
    SoundManager* sounds = GetEngineSoundManager();
    if (sounds == nullptr)
    {
        return false;
    }
    const WorldVec3 ears = sounds->GetEarsPosition();
    if (ears.GetRegion() == nullptr || position.GetRegion() == nullptr)
    {
        return false;
    }
    const float range = kHearingScale * fallOff;
    // Compares squares to save a root: a range of 30 against a distance of 25 is 900 > 625, so it
    // is heard. The test is strict, so a falloff of 0 is out of range everywhere.
    return range * range > World::GetDistanceSquared(GetPlayLocation(position), ears);
}

void SoundPak::Stop()
{
    if (SoundManager* sounds = GetEngineSoundManager())
    {
        for (const SoundDescriptor& sound : mSounds)
        {
            sounds->StopPlaying(sound);
        }
    }
}

bool SoundPak::IsPlaying() const
{
    SoundManager* sounds = GetEngineSoundManager();
    if (sounds == nullptr)
    {
        return false;
    }
    for (int i = 0; i < mNumLoaded; ++i)
    {
        if (sounds->IsPlaying(mSounds[i]))
        {
            return true;
        }
    }
    return false;
}

void SoundPak::SetVolume(float volume, bool applyNow)
{
    mVolume = volume;
    SoundManager* sounds = GetEngineSoundManager();
    if (!applyNow || sounds == nullptr)
    {
        return;
    }
    for (SoundDescriptor& sound : mSounds)
    {
        sounds->UpdateVolume(sound, volume);
    }
}

void SoundPak::SetVolumeSet(VolumeSet set)
{
    for (SoundDescriptor& sound : mSounds)
    {
        // Playing sounds hold their own copy of the descriptor, so the new set counts for plays
        // started after this.
        sound.volumeSet = set;
    }
}

void SoundPak::Track(int objectId)
{
    SoundManager* sounds = GetEngineSoundManager();
    for (int i = 0; sounds != nullptr && i < mNumLoaded; ++i)
    {
        // Only sounds playing at this moment are registered, so this has to follow the play.
        if (sounds->IsPlaying(mSounds[i]))
        {
            sounds->RegisterMovingObject(mSounds[i], objectId);
        }
    }
}

void SoundPak::StopTracking()
{
    SoundManager* sounds = GetEngineSoundManager();
    for (int i = 0; sounds != nullptr && i < mNumLoaded; ++i)
    {
        // Removing the record stops the sound too.
        sounds->RemoveMovingObject(mSounds[i]);
    }
}

void SoundPak::FadeLastPlayedSound(int ms, bool unload)
{
    SoundManager* sounds = GetEngineSoundManager();
    // The id is noted only when the fade was accepted and will unload the sound. Noting it
    // otherwise would make the destructor skip a sound that no fade releases.
    if (sounds != nullptr && sounds->FadeSound(mLastPlayedId, ms, 0, unload) && unload)
    {
        mFadingId = mLastPlayedId;
    }
}

void SoundPak::PreLoad(ResourcePriority priority)
{
    for (const SoundDescriptor& sound : mSounds)
    {
        sound.PreLoad(priority);
    }
}

} // namespace GAME
