/*
 * Turns sound descriptors into playing sounds of a loadable sound-system module and looks after
 * them frame by frame. Load gives a descriptor its id; a play copies the descriptor into a pooled
 * instance and puts that into one of a fixed number of slots, and an index from id to slots lets
 * volume, position, stop and fade calls find it again. Update is the heartbeat: it starts what
 * other threads queued, moves the fades and frees finished slots. Load and the plays refuse while
 * the state is off, which a successful Initialize with a window changes to running.
 */
#include "audio/soundmanager.h"

#include "audio/sound.h"
#include "audio/soundresource.h"
#include "engine/core/profile.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/options.h"
#include "io/resourcemanager.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "platform/thread.h"
#include "world/region.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <strings.h>
#include <thread>

namespace GAME
{

namespace
{

// Below this a level counts as silence: a play is refused, and a slot whose multiplier falls under
// it is stopped. The distance check uses the same bound on falloffHelp.
constexpr float kSilentMultiplier = 0.0001f;
// Sounds just outside the view still count as visible, so the copy is pushed out a little.
constexpr float kFrustumSlack = 20.0f;
// Fades advance at most this much per frame, so one long frame does not cut them short.
constexpr int kMaxFadeStepMs = 100;
// Both work on squared distance. 5000 is about 70.7 units, where falloffHelp begins to rise; (7500
// - 5000) * 0.0004 = 1, so it is full at about 86.6 units.
constexpr float kDistanceCheckStart = 5000.0f;
constexpr float kDistanceCheckScale = 0.0004f;
constexpr int kInstancePool = 128;

Options* SoundOptions()
{
    return gEngine != nullptr ? gEngine->GetOptions() : nullptr;
}

bool IsMainThread()
{
    return uint32_t(Platform::CurrentThreadId()) == Profile::GetMainThreadId();
}

bool IsOggName(const char* fileName)
{
    // The last dot decides and case does not matter: "theme.OGG" is a stream, "theme.ogg.wav" is
    // not.
    const char* dot = std::strrchr(fileName, '.');
    return dot != nullptr && strcasecmp(dot, ".ogg") == 0;
}

} // namespace

SoundManager* GetEngineSoundManager()
{
    return gEngine != nullptr ? gEngine->GetSoundManager() : nullptr;
}

SoundManager::SoundManager(ResourceLoader* loader)
    : mLoader(loader), mResourceManager(new ResourceManager<SoundResource>("- SoundResourceManager", loader))
{
    // The pool is filled up front; GetFreeInstance allocates further instances when it runs dry.
    for (int i = 0; i < kInstancePool; ++i)
    {
        ReturnInstance(new SoundInstance);
    }
}

SoundManager::~SoundManager()
{
    // The engine deletes its manager without shutting it down: the module must not outlive it.
    Shutdown();
    // Shutdown frees the pool itself when there is a sound system, but returns early without one,
    // so the instances made in the constructor are freed here.
    while (mFreeList != nullptr)
    {
        SoundInstance* next = mFreeList->next;
        delete mFreeList;
        mFreeList = next;
    }
    // Queued descriptors point at resources of the resource manager, so they are dropped before it
    // is deleted.
    mPendingUnloads.clear();
    delete mResourceManager;
    mResourceManager = nullptr;
    // The module stays loaded: sounds it made may still be released by their owners.
}

bool SoundManager::LoadModule()
{
    if (mModule == nullptr)
    {
        char name[512];
        std::snprintf(name, sizeof name, "%s.dll", mModuleName.c_str());
        // The qualified name reaches the free function; unqualified, it would be this member.
        mModule = GAME::LoadModule(name);
    }
    mCreate = reinterpret_cast<CreateSoundSystemFunction>(GetModuleEntry(mModule, "CreateSoundSystem"));
    mDestroy = reinterpret_cast<DestroySoundSystemFunction>(GetModuleEntry(mModule, "DestroySoundSystem"));
    // The two entries are kept together or not at all, since a system that could be made but not
    // destroyed would be left over at shutdown.
    if (mCreate == nullptr || mDestroy == nullptr)
    {
        mCreate = nullptr;
        mDestroy = nullptr;
        return false;
    }
    // Started twice without a shutdown between: the system made first is kept.
    if (mSoundSystem == nullptr)
    {
        mSoundSystem = mCreate();
    }
    return mSoundSystem != nullptr;
}

bool SoundManager::Initialize(EWindow* window, const std::string& moduleName)
{
    mWindow = window;
    mModuleName = moduleName;
    // Without a window the call succeeds without touching the module, so there is no sound system
    // and the state stays as it was.
    if (window == nullptr)
    {
        return true;
    }
    if (!LoadModule())
    {
        return false;
    }
    if (Options* options = SoundOptions())
    {
        mSoundDevice = options->GetInt(Options::kSoundDevice);
        mCaptureDevice = options->GetInt(Options::kCaptureDevice);
    }
    const bool initialized = mSoundSystem->Initialize(window, mSoundDevice, 16, 44100, 2);
    if (!mSoundSystem->Has3DSupport())
    {
        LogUncategorised(kLogNormal, "DirectSound reports no 3d sound support!");
    }
    if (initialized)
    {
        // The state has to change before the test sound below is loaded, because Load refuses
        // while it is off.
        mState = kStateRunning;
        mSoundSystem->InitializeCapture(mCaptureDevice);
    }
    Load("sound/enemies/vocalizations/zombie/zombie_alert01.wav", mTestDescriptor);
    return initialized;
}

// Takes everything down in order of dependence: slots first, then queued unloads, external
// streams, the system itself and last the module's object. The module handle is kept, so a later
// Initialize only fetches the entries again. Without a sound system just the state is set.
void SoundManager::Shutdown()
{
    if (mSoundSystem == nullptr)
    {
        mState = kStateOff;
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const int pending = int(mPendingUnloads.size());
    StopAll();
    Unload(mTestDescriptor);
    for (int i = 0; i < kMaxConcurrentSounds; ++i)
    {
        if (SoundInstance* instance = mSlots[i])
        {
            // Vacate reads the id from the instance in the slot, so it comes before the instance
            // goes back to the pool. With the slots empty, the queued unloads below find no sound
            // in their way and are released.
            Vacate(i);
            ReleaseInstanceSound(instance);
            ReturnInstance(instance);
        }
    }
    UnloadPendingDescriptors();
    // The wait is bounded: a module that never lets go must not hold the game's exit.
    while (GetNumPlaying() > 0 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
    {
        std::this_thread::yield();
    }
    for (auto& [source, stream] : mExternalStreams)
    {
        // External streams hold no slot, so the loop above does not reach them; they must go back
        // while the system still exists.
        mSoundSystem->ReleaseSound(stream);
    }
    mExternalStreams.clear();
    mSoundSystem->Shutdown();
    // After a restart the pool is empty, and GetFreeInstance allocates instances as they are
    // needed.
    while (mFreeList != nullptr)
    {
        SoundInstance* next = mFreeList->next;
        delete mFreeList;
        mFreeList = next;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    LogUncategorised(kLogNormal, "SoundManager Shutdown Time: %d ms (%d items)", int(elapsed), pending);
    mState = kStateOff;
    // Destroyed last, as the calls above still go through the system. The pointers are cleared so
    // that later calls see there is none.
    mDestroy(&mSoundSystem);
    mSoundSystem = nullptr;
    mCreate = nullptr;
    mDestroy = nullptr;
}

void SoundManager::GetSoundDeviceNames(std::vector<std::string>& names)
{
    if (mSoundSystem != nullptr)
    {
        mSoundSystem->GetSoundDeviceNames(names);
    }
}

void SoundManager::GetCaptureDeviceNames(std::vector<std::string>& names)
{
    if (mSoundSystem != nullptr)
    {
        mSoundSystem->GetCaptureDeviceNames(names);
    }
}

void SoundManager::ReinitializeCapture()
{
    if (Options* options = SoundOptions())
    {
        mCaptureDevice = options->GetInt(Options::kCaptureDevice);
    }
    if (mSoundSystem != nullptr)
    {
        mSoundSystem->InitializeCapture(mCaptureDevice);
    }
}

void SoundManager::SetCaptureEnabled(bool enabled)
{
    if (mSoundSystem != nullptr)
    {
        mSoundSystem->SetCaptureEnabled(enabled);
    }
}

unsigned SoundManager::GetCapturedAudioData(unsigned char* buffer)
{
    return mSoundSystem != nullptr ? mSoundSystem->GetCapturedAudioData(buffer) : 0;
}

// Prepares the descriptor for playing and gives it a new id at each successful call, so two loads
// of the same file are stopped, faded and set apart from each other. The descriptor's volume and
// loop settings are left alone.
bool SoundManager::Load(const char* fileName, SoundDescriptor& descriptor)
{
    if (GetState() == kStateOff || fileName == nullptr || fileName[0] == '\0')
    {
        return false;
    }
    if (IsOggName(fileName))
    {
        descriptor.stream = true;
        descriptor.fileName = fileName;
        // A stream joins the music set whatever the caller chose before; another set has to be
        // written after the load.
        descriptor.volumeSet = kVolumeSetMusic;
    }
    else
    {
        // When no resource comes back the call still gives an id and answers true; PlaySample then
        // refuses the descriptor.
        descriptor.resource = static_cast<SoundResource*>(mResourceManager->LoadResource(fileName));
        // Read in the background; a play that cannot wait for it asks with loadNow.
        if (descriptor.resource != nullptr && mLoader != nullptr)
        {
            mLoader->EnqueueResource(descriptor.resource, kResourcePriorityLow, true, false);
        }
    }
    descriptor.id = mDescriptorCounter++;
    return true;
}

// Releases the resource at once, or later when a slot still carries the id, because the playing
// sample was made from that resource's image. The queue holds a copy, so the caller may drop its
// own descriptor straight away. A stream loaded by name has no resource and nothing to release.
void SoundManager::Unload(SoundDescriptor& descriptor)
{
    if (descriptor.resource == nullptr)
    {
        return;
    }
    if (GetState() != kStateOff && GetInstanceFromIndex(descriptor.id) != nullptr)
    {
        mPendingUnloads.push_back(descriptor);
        return;
    }
    InternalUnload(descriptor);
}

void SoundManager::InternalUnload(SoundDescriptor& descriptor)
{
    if (descriptor.resource != nullptr)
    {
        mResourceManager->UnloadResource(descriptor.resource);
    }
    descriptor.resource = nullptr;
}

void SoundManager::UnloadPendingDescriptors()
{
    const bool off = GetState() == kStateOff;
    for (size_t i = 0; i < mPendingUnloads.size();)
    {
        if (off || GetInstanceFromIndex(mPendingUnloads[i].id) == nullptr)
        {
            InternalUnload(mPendingUnloads[i]);
            // The last entry takes the place of the released one, and the index stays put so that
            // the moved entry is checked as well. The order of the queue carries no meaning.
            mPendingUnloads[i] = std::move(mPendingUnloads.back());
            mPendingUnloads.pop_back();
        }
        else
        {
            ++i;
        }
    }
}

void SoundManager::UnloadUnreferencedResources()
{
    mResourceManager->UnloadUnreferencedResources();
}

void SoundManager::EvictOldResources(unsigned count)
{
    mResourceManager->EvictOldResources(count, 0xFFFFFFFFu, 0, 0);
}

void SoundManager::WriteResourceLog(FILE* file)
{
    mResourceManager->WriteResourceLog("Sounds", file);
}

// Works out the level a sound starts with. A music sound with multiplier 0.5, volume 0.8 and music
// level 0.5 gives 0.2. The flag says whether the pause level applies: it is 1 while running and 0
// while paused, so the result is 0.2 or 0.
float SoundManager::PlayVolume(const SoundDescriptor& descriptor, bool paused) const
{
    float volume = BaseMultiplier(descriptor) * descriptor.volume;
    if (descriptor.volumeSet == kVolumeSetMusic)
    {
        volume *= mMusicLevel;
    }
    return paused ? volume * mPauseLevel : volume;
}

// Decides whether a play may go ahead. On a thread other than the main one it queues the sound and
// answers true with queued set, and the caller must then return without playing. True from Play2D
// or Play3D on such a thread therefore means accepted, not started.
bool SoundManager::AcceptPlay(SoundType type, const SoundDescriptor& descriptor, bool loadNow, bool& queued)
{
    queued = false;
    const bool disabled = type == kSoundType2D ? mDisable2D.load() : mDisable3D.load();
    if (GetState() == kStateOff || disabled)
    {
        return false;
    }
    // As an unsigned number a negative set becomes huge, so the one comparison with the master set
    // keeps both ends of the array.
    const unsigned set = unsigned(descriptor.volumeSet);
    if (set > kVolumeSetMaster || mMultipliers[set] < kSilentMultiplier ||
        mMultipliers[kVolumeSetMaster] < kSilentMultiplier)
    {
        return false;
    }
    if (!IsMainThread())
    {
        AddBackgroundThreadSound(type, descriptor, loadNow);
        queued = true;
    }
    return true;
}

bool SoundManager::Play2D(const SoundDescriptor& descriptor, bool loadNow)
{
    bool queued = false;
    if (!AcceptPlay(kSoundType2D, descriptor, loadNow, queued))
    {
        return false;
    }
    if (queued)
    {
        return true;
    }
    if (descriptor.stream)
    {
        // The start of a stream is not reported back: the answer is true even if no slot was free.
        StartStream(descriptor);
        return true;
    }
    return PlaySample(descriptor, loadNow, false);
}

bool SoundManager::Play3D(const SoundDescriptor& descriptor, bool loadNow)
{
    bool queued = false;
    if (!AcceptPlay(kSoundType3D, descriptor, loadNow, queued))
    {
        return false;
    }
    if (queued)
    {
        return true;
    }
    // Positions are given to the module relative to the listener's region, so without one there is
    // nothing to place the sound against.
    if (mEars.GetRegion() == nullptr)
    {
        return false;
    }
    if (descriptor.stream)
    {
        StartStream(descriptor);
        return true;
    }
    return PlaySample(descriptor, loadNow, true);
}

bool SoundManager::PlaySample(const SoundDescriptor& descriptor, bool loadNow, bool threeD)
{
    SoundResource* resource = descriptor.resource;
    if (descriptor.id == -1 || resource == nullptr)
    {
        return false;
    }
    // With loadNow the caller waits for the resource. Without it, a sound that has not been read
    // yet is refused, not put off until it is.
    if (loadNow)
    {
        resource->EnsureAvailable();
    }
    const void* image = resource->IsAvailable() ? resource->GetSoundImage(false) : nullptr;
    if (image == nullptr)
    {
        return false;
    }
    // The slot is looked for before a sample is made, and an instance is taken only after the last
    // step that can fail, so a refusal has at most the sample to give back.
    const int index = GetEmptyCurrentPlayingIndex();
    if (index < 0)
    {
        return false;
    }
    SoundSample* sample = mSoundSystem->CreateSound(threeD);
    if (sample == nullptr)
    {
        return false;
    }
    if (!sample->LoadData(image, resource->GetDataSize()))
    {
        mSoundSystem->ReleaseSound(sample);
        return false;
    }
    SoundInstance* instance = GetFreeInstance();
    instance->sound = sample;
    // The slot works on its own copy. Later changes to the caller's descriptor reach the sound
    // through UpdateVolume and UpdatePosition, not by themselves.
    instance->descriptor = descriptor;
    instance->playId = GetPlayCounter();
    if (descriptor.loop)
    {
        // A falloffHelp of 1 means silence to SetSlotVolume for a 3D sound, and it holds until
        // UpdateDistanceCheck works out the real value.
        instance->descriptor.falloffHelp = 1.0f;
        // A loop count of -1 makes UpdateFinishedSounds start the sample again whenever it ends.
        sample->SetLoopCount(-1);
    }
    // A two-dimensional pauseHack sound plays at full level through a pause.
    const float volume = PlayVolume(descriptor, threeD || !descriptor.pauseHack);
    sample->SetVolume(volume);
    sample->SetPlaybackRate(descriptor.sampleRate);
    if (threeD)
    {
        // Distances and position are set before Play, so the sound is in its place from the first
        // moment.
        sample->SetFalloffDistances(descriptor.falloff, 100.0f);
        SetPositionInListenerRegion(sample, descriptor.position);
        sample->Play();
        Occupy(index, instance);
    }
    else
    {
        Occupy(index, instance);
        sample->Play();
    }
    return true;
}

void SoundManager::StartStream(const SoundDescriptor& descriptor)
{
    if (GetState() == kStateOff)
    {
        return;
    }
    const int index = GetEmptyCurrentPlayingIndex();
    if (index < 0)
    {
        return;
    }
    // A descriptor with a resource streams that resource's file; otherwise its own file name is
    // used.
    const std::string path =
        descriptor.resource != nullptr ? descriptor.resource->GetFileName() : descriptor.fileName;
    Sound* stream = mSoundSystem->CreateFileStream(path.c_str(), false);
    if (stream == nullptr)
    {
        return;
    }
    SoundInstance* instance = GetFreeInstance();
    instance->descriptor = descriptor;
    instance->sound = stream;
    instance->playId = GetPlayCounter();
    if (descriptor.loop)
    {
        stream->SetLoopCount(-1);
    }
    // The pause level applies to streams with the pause hack too, unlike to 2D samples.
    stream->SetVolume(PlayVolume(descriptor, true));
    stream->Play();
    Occupy(index, instance);
}

inline void SoundManager::SetPositionInListenerRegion(Sound* sound, const WorldVec3& position) const
{
    // If either side has no region the offset cannot be worked out, and the default vector is
    // passed.
    Vec3 relative;
    if (mEars.GetRegion() != nullptr && position.GetRegion() != nullptr)
    {
        relative = mEars.GetRegion()->GetRelativePosition(position);
    }
    sound->Set3dPosition(relative.x, relative.y, relative.z);
}

// Stops each slot that carries the id. The slots stay taken until UpdateFinishedSounds frees them
// in a later step, so IsPlaying still answers true right after this call. Sounds with the pause
// hack are left to run out.
void SoundManager::StopPlaying(const SoundDescriptor& descriptor)
{
    if (GetState() == kStateOff || descriptor.id == -1 ||
        (descriptor.resource == nullptr && !descriptor.stream) || descriptor.pauseHack)
    {
        return;
    }
    mSlotsById.ForEach(descriptor.id,
                       [this](int index)
                       {
                           // The count goes to 0 before the stop; left at -1, UpdateFinishedSounds
                           // would take the stopped loop for one that ended and play it again.
                           mSlots[index]->sound->SetLoopCount(0);
                           mSlots[index]->sound->Stop();
                           return true;
                       });
}

void SoundManager::StopAll()
{
    if (GetState() == kStateOff)
    {
        return;
    }
    for (SoundInstance* slot : mSlots)
    {
        if (slot != nullptr && !slot->descriptor.pauseHack)
        {
            StopPlaying(slot->descriptor);
        }
    }
    // Every fade is dropped, including one that belongs to a pause hack sound that plays on.
    mFades.clear();
    mMovingObjects.clear();
}

// Counts taken slots, so paused sounds and finished ones not yet cleared are included.
int SoundManager::GetNumPlaying() const
{
    return int(std::count_if(std::begin(mSlots), std::end(mSlots),
                             [](const SoundInstance* s) { return s != nullptr; }));
}

// Gives the length in milliseconds of the sound playing under that id, or -1 when there is none; a
// loaded sound that is not playing has no length here.
int SoundManager::GetPlayLength(const SoundDescriptor& descriptor) const
{
    if (GetState() == kStateOff)
    {
        return -1;
    }
    SoundInstance* instance = GetInstanceFromIndex(descriptor.id);
    if (instance == nullptr)
    {
        return -1;
    }
    int length = 0;
    int position = 0;
    instance->sound->GetTime(&length, &position);
    return length;
}

// True means that the id holds a slot: a paused sound counts, and so does one that has ended but
// has not been cleared by Update yet.
bool SoundManager::IsPlaying(const SoundDescriptor& descriptor) const
{
    return GetState() != kStateOff && GetInstanceFromIndex(descriptor.id) != nullptr;
}

bool SoundManager::IsDialogPlaying() const
{
    return std::any_of(std::begin(mSlots), std::end(mSlots),
                       [](const SoundInstance* s)
                       { return s != nullptr && s->descriptor.volumeSet == kVolumeSetDialog; });
}

// Occupy and Vacate are the pair that keeps the slot array and the id index in step. The id of an
// instance must not change while it sits in a slot, or Vacate would look for the wrong index entry
// and leave a stale one behind.
void SoundManager::Occupy(int index, SoundInstance* instance)
{
    mSlots[index] = instance;
    mSlotsById.Add(instance->descriptor.id, index);
}

void SoundManager::Vacate(int index)
{
    mSlotsById.Remove(mSlots[index]->descriptor.id, index);
    mSlots[index] = nullptr;
}

int SoundManager::GetEmptyCurrentPlayingIndex() const
{
    for (int i = 0; i < kMaxConcurrentSounds; ++i)
    {
        if (mSlots[i] == nullptr)
        {
            return i;
        }
    }
    return -1;
}

SoundInstance* SoundManager::GetFreeInstance()
{
    SoundInstance* instance = mFreeList;
    if (instance != nullptr)
    {
        mFreeList = instance->next;
        ReleaseInstanceSound(instance);
    }
    else
    {
        instance = new SoundInstance;
    }
    instance->next = nullptr;
    instance->playId = 0;
    // FadeSound switches this off on the instance, so a reused one needs it switched on again.
    instance->doDistanceCheck = true;
    return instance;
}

void SoundManager::ReturnInstance(SoundInstance* instance)
{
    instance->next = mFreeList;
    mFreeList = instance;
}

void SoundManager::ReleaseInstanceSound(SoundInstance* instance)
{
    // Cleared at every release: the pool hands the instance out again and must not release the
    // module's sound a second time.
    if (instance->sound != nullptr && mSoundSystem != nullptr)
    {
        mSoundSystem->ReleaseSound(instance->sound);
    }
    instance->sound = nullptr;
}

// A sound of the pause hack keeps the level it was started with, and with the engine off nothing
// plays.
inline bool SoundManager::TakesVolume(const SoundDescriptor& descriptor) const
{
    return GetState() != kStateOff && !descriptor.pauseHack;
}

void SoundManager::UpdateVolume(SoundDescriptor& descriptor, float volume)
{
    if (!TakesVolume(descriptor))
    {
        return;
    }
    // Stored even when no slot carries the id, so the next play from this descriptor starts at the
    // new level.
    descriptor.volume = volume;
    // The first slot of the id takes the level; a silenced one stops and the next is tried.
    mSlotsById.ForEach(descriptor.id,
                       [this, volume](int index) { return !SetSlotVolume(*mSlots[index], volume); });
}

// Writes the level into the slot and passes the result to the module. False means that the sound's
// set is silent and the sound was stopped, which tells the callers to try the next slot of the id.
// True ends their search.
inline bool SoundManager::SetSlotVolume(SoundInstance& slot, float volume)
{
    slot.descriptor.volume = volume;
    float m = BaseMultiplier(slot.descriptor);
    if (m < kSilentMultiplier)
    {
        StopPlaying(slot.descriptor);
        return false;
    }
    if (slot.descriptor.volumeSet == kVolumeSetMusic)
    {
        m *= mMusicLevel;
    }
    m *= volume;
    if (slot.sound->Is3d())
    {
        // Distance and pause both scale a 3D sound: a level of 0.6 with falloffHelp 0.25 gives
        // 0.45 while running and 0 while paused.
        m *= mPauseLevel * (1.0f - slot.descriptor.falloffHelp);
    }
    else if (slot.sound->GetType() == Sound::kTypeStream)
    {
        // A stream is never set below 0.001, not even with the pause level at 0.
        m = std::max(m * mPauseLevel, 0.001f);
    }
    else if (!slot.descriptor.pauseHack)
    {
        m *= mPauseLevel;
    }
    slot.sound->SetVolume(m);
    return true;
}

// Sets each slot to the volume it already has, which makes SetSlotVolume apply the current
// multipliers and pause level. A slot whose set has become silent is stopped by this, not just
// turned down.
void SoundManager::UpdateAllVolumes()
{
    for (SoundInstance* slot : mSlots)
    {
        if (slot != nullptr && !slot->descriptor.pauseHack)
        {
            UpdateVolume(slot->descriptor, slot->descriptor.volume);
        }
    }
}

void SoundManager::UpdateMusicVolumes()
{
    for (SoundInstance* slot : mSlots)
    {
        if (slot != nullptr && slot->descriptor.volumeSet == kVolumeSetMusic)
        {
            UpdateVolume(slot->descriptor, slot->descriptor.volume);
        }
    }
}

float SoundManager::GetVolumeSetMultiplier(unsigned set) const
{
    return set > kVolumeSetMaster ? 0.0f : mMultipliers[set].load();
}

void SoundManager::SetVolumeSetMultiplier(unsigned set, float multiplier)
{
    if (set <= kVolumeSetMaster)
    {
        mMultipliers[set] = multiplier;
    }
    UpdateAllVolumes();
}

void SoundManager::SetMasterVolume(float volume)
{
    // The level is remembered while sound is disabled, but the module is not told.
    mMasterFadeLevel = volume;
    if (!mSoundDisabled && mSoundSystem != nullptr)
    {
        mSoundSystem->SetMasterVolume(volume);
    }
}

void SoundManager::ApplyMasterLevel(float level)
{
    mMasterFadeLevel = level;
    if (!mSoundDisabled && mSoundSystem != nullptr)
    {
        mSoundSystem->SetMasterVolume(level);
    }
}

void SoundManager::EnableSound()
{
    // The flag has to be cleared first, since ApplyMasterLevel tells the module nothing while it
    // is set. Sound comes back at full level, not at the level it had before it was disabled.
    mSoundDisabled = false;
    ApplyMasterLevel(1.0f);
}

void SoundManager::DisableSound()
{
    mMasterFadeLevel = 0.0f;
    // The module is silenced before the flag is set, because from then on master levels no longer
    // reach it.
    if (!mSoundDisabled && mSoundSystem != nullptr)
    {
        mSoundSystem->SetMasterVolume(0.0f);
    }
    mSoundDisabled = true;
}

// Starts lowering the sound to silence, after which UpdateFades stops it. The answer is false when
// the id holds no slot or is fading already; the running fade then keeps its own length. The delay
// is counted in updates, not in milliseconds.
bool SoundManager::FadeSound(int id, int durationMs, int delayUpdates, bool unloadWhenDone)
{
    if (GetState() == kStateOff)
    {
        return false;
    }
    SoundInstance* instance = GetInstanceFromIndex(id);
    if (instance == nullptr)
    {
        return false;
    }
    // Taken out of the distance check, so a loop that is fading is not stopped halfway by the
    // listener's distance.
    instance->doDistanceCheck = false;
    if (std::any_of(mFades.begin(), mFades.end(), [id](const Fade& fade) { return fade.soundId == id; }))
    {
        return false;
    }
    // A length below none (a record's fade time, say) is none: the fade ends at the next update,
    // and its remaining time never runs below the least int.
    const int duration = std::max(durationMs, 0);
    mFades.push_back({instance->descriptor.volume, duration, id, duration, delayUpdates, unloadWhenDone});
    return true;
}

void SoundManager::CleanFadeList(SoundInstance* instance)
{
    const int id = instance->descriptor.id;
    for (size_t i = 0; i < mFades.size();)
    {
        if (mFades[i].soundId == id)
        {
            if (mFades[i].unloadWhenDone)
            {
                // The instance still holds its slot here, so Unload queues the descriptor. The
                // caller vacates the slot next, and UnloadPendingDescriptors releases the resource
                // later in the same update.
                Unload(instance->descriptor);
            }
            mFades.erase(mFades.begin() + std::ptrdiff_t(i));
        }
        else
        {
            ++i;
        }
    }
}

// Replaces a fade that is running in either direction. The new one starts from full level,
// whatever the level is now; MasterFadeIn likewise starts from silence.
void SoundManager::MasterFadeOut(int ms)
{
    mFadingOut = true;
    mFadingIn = false;
    mFadeDuration = ms;
    mFadeRemaining = ms;
}

void SoundManager::MasterFadeIn(int ms)
{
    mFadingIn = true;
    mFadingOut = false;
    mFadeDuration = ms;
    mFadeRemaining = ms;
}

// Pauses the sounds and also brings the pause level to 0, so sounds started or changed during the
// pause are silent as well. A 2D sample with the pause hack is spared both.
void SoundManager::Pause()
{
    if (GetState() == kStateOff)
    {
        return;
    }
    mState = kStatePaused;
    mPauseLevel = 0.0f;
    _Pause();
    UpdateAllVolumes();
}

void SoundManager::UnPause()
{
    FastUnPause(true);
}

void SoundManager::FastUnPause(bool updateVolumes)
{
    if (GetState() == kStateOff)
    {
        return;
    }
    mState = kStateRunning;
    mPauseLevel = 1.0f;
    _UnPause();
    // Without the volume update the slots keep the levels written for the pause until something
    // else sets them.
    if (updateVolumes)
    {
        UpdateAllVolumes();
    }
}

void SoundManager::_Pause()
{
    if (GetState() == kStateOff)
    {
        return;
    }
    for (SoundInstance* slot : mSlots)
    {
        // The pause hack spares 2D samples only: 3D sounds and streams are paused even when they
        // have it.
        if (slot != nullptr && (slot->sound->Is3d() || slot->sound->GetType() == Sound::kTypeStream ||
                                !slot->descriptor.pauseHack))
        {
            slot->sound->Pause();
        }
    }
}

void SoundManager::_UnPause()
{
    if (GetState() == kStateOff)
    {
        return;
    }
    for (SoundInstance* slot : mSlots)
    {
        if (slot != nullptr)
        {
            slot->sound->Resume();
        }
    }
}

void SoundManager::SetEarsPosition(const WorldVec3& position)
{
    if (GetState() == kStateOff || mSoundSystem == nullptr)
    {
        return;
    }
    Region* previous = mEars.GetRegion();
    mEars = position;
    const Vec3 p = position.GetRegion() != nullptr ? position.GetRegionPosition() : Vec3();
    mSoundSystem->SetListenerPosition(p.x, p.y, p.z);
    // Sounds are placed relative to the listener's region, so their stored offsets are wrong as
    // soon as that region changes. Movement within a region needs only the new listener position.
    if (previous != nullptr && position.GetRegion() != nullptr && previous != position.GetRegion())
    {
        UpdateAllPositions();
    }
}

void SoundManager::SetEarsOrientation(const Vec3& up, const Vec3& forward)
{
    if (GetState() == kStateOff || mSoundSystem == nullptr)
    {
        return;
    }
    mEarsUp = up;
    mEarsForward = forward;
    // The module takes forward before up, the reverse of this method's parameters.
    mSoundSystem->SetListenerOrientation(forward.x, forward.y, forward.z, up.x, up.y, up.z);
}

void SoundManager::UpdatePosition(SoundDescriptor& descriptor, const WorldVec3& position)
{
    // Nothing moves during a pause, and the caller's descriptor keeps its old position too.
    if (GetState() != kStateRunning)
    {
        return;
    }
    descriptor.position = position;
    // The first three-dimensional slot of the id moves.
    mSlotsById.ForEach(descriptor.id,
                       [this, &position](int index)
                       {
                           SoundInstance* slot = mSlots[index];
                           if (!slot->sound->Is3d())
                           {
                               return true;
                           }
                           slot->descriptor.position = position;
                           if (mEars.GetRegion() != nullptr)
                           {
                               SetPositionInListenerRegion(slot->sound, position);
                           }
                           return false;
                       });
}

void SoundManager::UpdateAllPositions()
{
    if (GetState() != kStateRunning || mEars.GetRegion() == nullptr)
    {
        return;
    }
    for (SoundInstance* slot : mSlots)
    {
        if (slot != nullptr && slot->sound->Is3d() && slot->descriptor.position.GetRegion() != nullptr)
        {
            SetPositionInListenerRegion(slot->sound, slot->descriptor.position);
        }
    }
}

// A point is inside when it is on the inner side of each plane. Update has added 20 to each
// plane's distance: for a unit normal, a point 15 units outside gives -15 + 20 = 5 and still
// counts. Without a view region every position counts as visible.
bool SoundManager::IsValidPositionInFrustum(const WorldVec3& position) const
{
    if (mViewFrustum.region == nullptr)
    {
        return true;
    }
    const Vec3 p = mViewFrustum.region->GetRelativePosition(position);
    const Frustum& frustum = mViewFrustum.frustum;
    for (uint32_t i = 0; i < frustum.GetNumPlanes(); ++i)
    {
        if (Dot(frustum.planes[i].normal, p) + frustum.planes[i].d < 0.0f)
        {
            return false;
        }
    }
    return true;
}

void SoundManager::RegisterMovingObject(const SoundDescriptor& descriptor, int objectId)
{
    // The object's id is kept instead of a pointer, so UpdateMovingObjects can look it up and
    // notice when the object is gone.
    mMovingObjects.push_back({descriptor, objectId});
}

void SoundManager::RemoveMovingObject(const SoundDescriptor& descriptor)
{
    // For a sound that no longer plays nothing is done here; UpdateMovingObjects drops its record.
    if (GetState() == kStateOff || GetInstanceFromIndex(descriptor.id) == nullptr)
    {
        return;
    }
    StopPlaying(descriptor);
    auto found =
        std::find_if(mMovingObjects.begin(), mMovingObjects.end(),
                     [&](const MovingObject& record) { return record.descriptor.id == descriptor.id; });
    if (found != mMovingObjects.end())
    {
        mMovingObjects.erase(found);
    }
}

void SoundManager::AddBackgroundThreadSound(SoundType type, const SoundDescriptor& descriptor, bool loadNow)
{
    CriticalSectionLock lock(mLock);
    mBackgroundSounds.push_back({type, descriptor, loadNow});
}

// Goes through the ordinary play calls, so AcceptPlay tests the state and the volumes again as
// they are now, which may differ from when the sound was queued.
void SoundManager::PlayBackgroundThreadSound(const BackgroundThreadSound& entry)
{
    if (entry.type == kSoundType2D)
    {
        Play2D(entry.descriptor, entry.loadNow);
    }
    else if (entry.type == kSoundType3D)
    {
        Play3D(entry.descriptor, entry.loadNow);
    }
}

void SoundManager::UpdateOptions()
{
    Options* options = SoundOptions();
    if (options == nullptr)
    {
        return;
    }
    struct Follow
    {
        Options::FloatName option;
        VolumeSet set;
    };
    static constexpr Follow kFollows[] = {
        {Options::kMasterVolume, kVolumeSetMaster},   {Options::kMusicVolume, kVolumeSetMusic},
        {Options::kEffectsVolume, kVolumeSetEffects}, {Options::kAmbientVolume, kVolumeSetAmbient},
        {Options::kDialogVolume, kVolumeSetDialog},   {Options::kVoiceVolume, kVolumeSetVoice},
    };
    for (const Follow& follow : kFollows)
    {
        const float value = options->GetFloat(follow.option);
        // The options win: a multiplier given to SetVolumeSetMultiplier lasts until the next
        // Update if the option holds another value. Unchanged values are passed over, so the slots
        // are not set anew in each frame.
        if (value != mMultipliers[follow.set])
        {
            mMultipliers[follow.set] = value;
            UpdateAllVolumes();
        }
    }
}

// Advances everything by one frame. It must run on the main thread, because elsewhere the queued
// sounds it plays would be queued once more instead of being started.
void SoundManager::Update(int elapsedMs, const WorldFrustum* frustum)
{
    if (GetState() == kStateOff || mSoundSystem == nullptr)
    {
        return;
    }
    Options* options = SoundOptions();
    if (options != nullptr && options->GetInt(Options::kSoundDevice) != mSoundDevice)
    {
        // A new device needs a full restart, which ends the sounds that are playing. Initialize
        // takes over the option's device, so the next frame finds no difference. If the module
        // cannot be loaded there is no system left to go on with.
        Shutdown();
        Initialize(mWindow, mModuleName);
        if (mSoundSystem == nullptr)
        {
            return;
        }
    }
    if (options != nullptr && options->GetInt(Options::kCaptureDevice) != mCaptureDevice)
    {
        mCaptureDevice = options->GetInt(Options::kCaptureDevice);
        mSoundSystem->InitializeCapture(mCaptureDevice);
    }
    if (frustum != nullptr && frustum->region != nullptr)
    {
        mViewFrustum = *frustum;
        for (uint32_t i = 0; i < mViewFrustum.frustum.GetNumPlanes(); ++i)
        {
            // The slack goes into the manager's own copy, and the caller's frustum stays as it is.
            mViewFrustum.frustum.planes[i].d += kFrustumSlack;
        }
    }
    else
    {
        mViewFrustum.region = nullptr;
        mViewFrustum.frustum.numPlanes = 0;
    }
    if (options != nullptr && options->GetInt(Options::kSpeakerType) != mLastSpeakerType)
    {
        mLastSpeakerType = options->GetInt(Options::kSpeakerType);
        // Types outside 0 to 5 are sent as 1. The raw option is what is remembered, so an odd
        // value is sent once and not in every frame.
        mSoundSystem->SetSpeakerType(mLastSpeakerType >= 0 && mLastSpeakerType <= 5 ? mLastSpeakerType : 1);
    }
    {
        // The lock is held while the queue is emptied, and other threads that want to add a sound
        // wait until then.
        CriticalSectionLock lock(mLock);
        while (!mBackgroundSounds.empty())
        {
            PlayBackgroundThreadSound(mBackgroundSounds.front());
            mBackgroundSounds.pop_front();
        }
    }
    if (mMusicTarget != mMusicLevel)
    {
        // The music level moves by 0.0005 per millisecond: 16 ms give 0.008, and the way from 0 to
        // 1 takes 2000 ms. When less than one step is left the target itself is taken, so the
        // level cannot swing around it.
        const float step = float(elapsedMs) * 0.0005f;
        const float distance = mMusicTarget - mMusicLevel;
        mMusicLevel =
            std::fabs(distance) >= step ? mMusicLevel + std::copysign(step, distance) : mMusicTarget;
        UpdateMusicVolumes();
    }
    UpdateOptions();
    if (mFadingIn || mFadingOut)
    {
        // After 250 ms of a 1000 ms fade, 750 remain and the part is 0.75: a fade in stands at
        // 0.25, a fade out at 0.75.
        mFadeRemaining -= elapsedMs;
        // A fade of no length ends at once rather than dividing by it.
        const float part =
            mFadeRemaining > 0 && mFadeDuration > 0 ? float(mFadeRemaining) / float(mFadeDuration) : 0.0f;
        if (mFadingIn)
        {
            mFadingIn = mFadeRemaining > 0 && mFadeDuration > 0;
            ApplyMasterLevel(mFadingIn ? 1.0f - part : 1.0f);
        }
        else
        {
            mFadingOut = mFadeRemaining > 0 && mFadeDuration > 0;
            ApplyMasterLevel(mFadingOut ? part : 0.0f);
        }
    }
    // The order matters: finished sounds give up their slots first, so their tracked objects are
    // dropped and their queued resources are released within the same update.
    UpdateFinishedSounds();
    UpdateMovingObjects();
    UnloadPendingDescriptors();
    UpdateFades(elapsedMs);
    if (mDistanceCheck && GetState() != kStatePaused)
    {
        UpdateDistanceCheck();
    }
    if (mStats)
    {
        DisplayStats();
    }
    if (mDebugging)
    {
        DisplayDebuggingInfo();
    }
    UpdateExternalStreams();
    mSoundSystem->Update();
}

void SoundManager::UpdateExternalStreams()
{
    for (auto& [source, stream] : mExternalStreams)
    {
        if (source == kExtStreamVoice)
        {
            // External streams hold no slot and are not reached by UpdateAllVolumes, so the voice
            // stream is given its set's level in each update.
            stream->SetVolume(mMultipliers[kVolumeSetVoice]);
        }
        stream->Update();
    }
}

SoundStream* SoundManager::GetExternalStream(ExtStreamSource source)
{
    if (mSoundSystem == nullptr)
    {
        return nullptr;
    }
    auto found = mExternalStreams.find(source);
    if (found != mExternalStreams.end())
    {
        return found->second;
    }
    SoundStream* stream = mSoundSystem->CreateStream();
    // A failed creation is not recorded, so the next call tries again.
    if (stream != nullptr)
    {
        mExternalStreams[source] = stream;
    }
    return stream;
}

void SoundManager::PlayExternalStream(ExtStreamSource source, const float* samples, int count, int channels,
                                      int rate)
{
    if (samples == nullptr)
    {
        return;
    }
    SoundStream* stream = GetExternalStream(source);
    // Playback starts with the first block the stream accepts; later blocks just feed the running
    // stream. Refused samples start nothing.
    if (stream != nullptr && stream->StreamData(samples, unsigned(count), channels, rate) &&
        !stream->IsPlaying())
    {
        stream->Play();
    }
}

void SoundManager::PlayExternalStream(ExtStreamSource source, const unsigned char* data, unsigned size, int a,
                                      int b)
{
    if (data == nullptr)
    {
        return;
    }
    SoundStream* stream = GetExternalStream(source);
    if (stream != nullptr && stream->StreamData(data, size, a, b) && !stream->IsPlaying())
    {
        stream->Play();
    }
}

void SoundManager::StopExternalStream(ExtStreamSource source)
{
    auto found = mExternalStreams.find(source);
    if (found == mExternalStreams.end())
    {
        return;
    }
    // The stream is given back to the module and forgotten, and the next samples for this source
    // make a new one. An entry in the map implies that the system exists, as Shutdown empties the
    // map before it lets the system go.
    found->second->Stop();
    mSoundSystem->ReleaseSound(found->second);
    mExternalStreams.erase(found);
}

float SoundManager::GetExternalStreamTime(ExtStreamSource source)
{
    auto found = mExternalStreams.find(source);
    // The stream answers with the time since the previous call, so two callers asking about one
    // source would split the time between them.
    return found != mExternalStreams.end() ? float(found->second->GetStreamTime()) : 0.0f;
}

unsigned SoundManager::GetNumExternalStreams() const
{
    return unsigned(mExternalStreams.size());
}

// Replays or clears the slots whose sound has ended. Paused sounds are not playing either, so they
// are passed over explicitly and keep their slots.
void SoundManager::UpdateFinishedSounds()
{
    for (int i = 0; i < kMaxConcurrentSounds; ++i)
    {
        SoundInstance* slot = mSlots[i];
        if (slot == nullptr || slot->sound->IsPaused() || slot->sound->IsPlaying())
        {
            continue;
        }
        Sound* sound = slot->sound;
        if (sound->GetLoopCount() == -1)
        {
            sound->Play();
            continue;
        }
        // The count includes the play that just ended: with 3, the first two ends start it again
        // and the third frees the slot. A stopped sound has 0 and is freed at once.
        const int before = sound->GetLoopCount();
        sound->DecLoopCount();
        if (before >= 2)
        {
            sound->Play();
            continue;
        }
        // The fades are cleaned while the slot still has its descriptor. The instance leaves the
        // slot next, and only then does it return to the pool for reuse.
        CleanFadeList(slot);
        Vacate(i);
        ReleaseInstanceSound(slot);
        ReturnInstance(slot);
    }
}

void SoundManager::UpdateMovingObjects()
{
    for (size_t i = 0; i < mMovingObjects.size();)
    {
        MovingObject& record = mMovingObjects[i];
        Entity* entity = nullptr;
        // The record goes when its sound has ended, or when its object no longer exists or has
        // left the world. In the latter cases the sound plays on at its last position.
        if (IsPlaying(record.descriptor))
        {
            entity = ObjectManager::Get()->GetObject<Entity>(ObjectID(record.objectId));
        }
        if (entity != nullptr && entity->IsInWorld())
        {
            UpdatePosition(record.descriptor, entity->GetCoords().origin);
            ++i;
        }
        else
        {
            mMovingObjects.erase(mMovingObjects.begin() + std::ptrdiff_t(i));
        }
    }
}

void SoundManager::UpdateFades(int elapsedMs)
{
    for (size_t i = 0; i < mFades.size();)
    {
        Fade& fade = mFades[i];
        if (fade.delayUpdates > 0)
        {
            // A delay of 3 lets three updates pass and takes the first step in the fourth, however
            // long the frames are.
            --fade.delayUpdates;
            ++i;
            continue;
        }
        const int first = mSlotsById.First(fade.soundId);
        if (first < 0)
        {
            mFades.erase(mFades.begin() + std::ptrdiff_t(i));
            continue;
        }
        SoundInstance* instance = mSlots[first];
        // A frame of 400 ms counts as 100, so a fade of 1000 ms takes at least ten updates.
        fade.remainingMs -= std::min(elapsedMs, kMaxFadeStepMs);
        // A fade of no length is over at once; it never divides by its duration.
        if (fade.remainingMs >= 0 && fade.durationMs > 0)
        {
            // Worked out from the volume at the start, since the slot's own volume is overwritten
            // at each step: with 500 of 2000 ms left, 0.8 becomes 0.2.
            const float volume = float(fade.remainingMs) / float(fade.durationMs) * fade.startVolume;
            // UpdateVolume on the first slot, whose place is known already: the first slot takes
            // the level unless its set is silent, and only then are the id's later slots tried.
            if (TakesVolume(instance->descriptor) && !SetSlotVolume(*instance, volume))
            {
                mSlotsById.ForEach(fade.soundId, [this, first, volume](int index)
                                   { return index == first || !SetSlotVolume(*mSlots[index], volume); });
            }
            ++i;
            continue;
        }
        // Read before the erase, after which the reference no longer names this fade.
        const bool unload = fade.unloadWhenDone;
        mFades.erase(mFades.begin() + std::ptrdiff_t(i));
        UpdateVolume(instance->descriptor, 0.0f);
        // The slot is freed by a later update, so the instance is still valid here and the unload
        // below is queued, not carried out.
        StopPlaying(instance->descriptor);
        if (unload)
        {
            Unload(instance->descriptor);
        }
    }
}

void SoundManager::UpdateDistanceCheck()
{
    for (SoundInstance* slot : mSlots)
    {
        if (slot == nullptr)
        {
            continue;
        }
        // Each slot's sound gets its own update here, before the test that leaves out those the
        // distance does not concern. This does not happen while paused or with the distance check
        // switched off.
        slot->sound->Update();
        if (!slot->sound->Is3d() || !slot->descriptor.loop || !slot->doDistanceCheck)
        {
            continue;
        }
        // A missing region on either side counts as infinitely far, which gives a falloffHelp of 1
        // and stops the loop.
        float distanceSquared = std::numeric_limits<float>::infinity();
        if (mEars.GetRegion() != nullptr && slot->descriptor.position.GetRegion() != nullptr)
        {
            distanceSquared = (mEars - slot->descriptor.position).LengthSquared();
        }
        slot->descriptor.falloffHelp =
            distanceSquared > kDistanceCheckStart
                ? std::min((distanceSquared - kDistanceCheckStart) * kDistanceCheckScale, 1.0f)
                : 0.0f;
        // The bound is reached 0.0001 / 0.0004 = 0.25 past the start, so a loop is stopped from a
        // squared distance of about 5000.25. Nearer loops have their level set again with the new
        // falloffHelp.
        if (slot->descriptor.falloffHelp < kSilentMultiplier)
        {
            UpdateVolume(slot->descriptor, slot->descriptor.volume);
        }
        else
        {
            StopPlaying(slot->descriptor);
        }
    }
}

} // namespace GAME
