/*
 * Plays a sound pack at an entity's place in the world. StartPlaying and StopPlaying mostly record
 * a wish; UpdateSelf carries it out, so nothing is heard until the entity is updated. The same
 * update fades the pack when the listener is too far off and destroys the entity once its sound is
 * over, if that was asked for.
 */
#include "audio/soundentity.h"

#include "audio/soundmanager.h"
#include "audio/soundpak.h"
#include "engine/engine.h"
#include "objects/objectmanager.h"
#include "world/world.h"

namespace GAME
{

GAME_RTTI_DEFINE(SoundEntity, Entity)

namespace
{

// The listener leaving the hearing range fades a playing pack out over this long.
constexpr int kLeaveFadeMs = 500;

} // namespace

SoundEntity::SoundEntity() = default;

SoundEntity::~SoundEntity()
{
    OnDestroy();
}

void SoundEntity::OnDestroy()
{
    // The pointer is cleared, so the destructor may call this again after an earlier destruction.
    if (mPak != nullptr)
    {
        ObjectManager::Get()->DestroyObject(mPak);
        mPak = nullptr;
    }
}

bool SoundEntity::PreLoad(bool flag)
{
    const bool loaded = Entity::PreLoad(flag);
    if (loaded && mPak != nullptr)
    {
        mPak->PreLoad(kResourcePriorityLow);
    }
    return loaded;
}

void SoundEntity::SetSoundPak(const std::string& file)
{
    OnDestroy();
    mPak = ObjectManager::Get()->CreateObjectFromFile<SoundPak>(file);
}

void SoundEntity::AddToWorld(const WorldCoords& coords, bool removeWhenDone)
{
    mRemoveWhenDone = removeWhenDone;
    if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
    {
        world->AddEntity(this, coords, true);
    }
}

void SoundEntity::StartPlaying(bool loop)
{
    mPlayRequested = true;
    mLoop = loop;
}

void SoundEntity::StopPlaying(int fadeMs)
{
    mPlayRequested = false;
    if (mPak == nullptr || !mPak->IsPlaying())
    {
        return;
    }
    SoundManager* sounds = gEngine != nullptr ? gEngine->GetSoundManager() : nullptr;
    if (fadeMs <= 0 || sounds == nullptr)
    {
        mPak->Stop();
    }
    else
    {
        sounds->FadeSound(mPak->GetLastPlayedId(), fadeMs, 0, false);
    }
}

void SoundEntity::UpdateSelf(int ms)
{
    Entity::UpdateSelf(ms);
    SoundManager* sounds = gEngine != nullptr ? gEngine->GetSoundManager() : nullptr;
    if (mPak == nullptr || sounds == nullptr)
    {
        return;
    }
    const WorldVec3 position = GetCoords().origin;
    if (mPlayRequested && !mPak->IsPlaying())
    {
        mPak->Play3D(position, mLoop, true);
        // A single play uses the request up. A looping one keeps it, so a pack that was faded out
        // or stopped is started again by a later update.
        mPlayRequested = mLoop;
    }
    else if (mPak->IsPlaying())
    {
        const float range = kHearingScale * mPak->GetFalloff();
        if (World::GetDistanceSquared(position, sounds->GetEarsPosition()) > range * range)
        {
            // Asked again in each update out of range; the manager refuses a second fade of the
            // same id, so the first runs on undisturbed.
            sounds->FadeSound(mPak->GetLastPlayedId(), kLeaveFadeMs, 0, false);
        }
    }
    // This also holds for a pack that never started: if the play above was refused, the entity
    // goes in this same update.
    if (mRemoveWhenDone && !mPak->IsPlaying())
    {
        mRemoveWhenDone = false;
        if (World* world = gEngine->GetWorld())
        {
            world->RemoveEntity(this, true);
        }
        ObjectManager::Get()->DestroyObject(this);
    }
    else if (mSelfDeletingChild && !mPak->IsPlaying())
    {
        mSelfDeletingChild = false;
        if (Entity* parent = GetParent())
        {
            parent->Detach(this);
        }
        ObjectManager::Get()->DestroyObject(this);
    }
}

} // namespace GAME
