#pragma once
// The engine's one sound manager: owns the sound-system module, 128 playing slots, the volume
// sets, fades and the listener, and plays requests made on other threads at its next Update.
#include "audio/sounddescriptor.h"
#include "audio/soundslotindex.h"
#include "audio/soundsystem.h"
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/math/vec3.h"
#include "engine/worldfrustum.h"
#include "engine/worldvec3.h"
#include "platform/module.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace GAME
{

class BaseResourceManager;
class EWindow;
class ResourceLoader;
class Sound;

// One playing sound: the descriptor it was played from, the module's sound and its play id.
// Starts on a cache line, so that it spans no more lines than its size needs: every frame reads
// most of every slot's instance.
struct alignas(64) SoundInstance
{
    SoundDescriptor descriptor;
    Sound* sound = nullptr;
    int playId = 0;
    // Cleared while a fade has the sound, so the distance check leaves it to the fade.
    bool doDistanceCheck = true;
    SoundInstance* next = nullptr;
};

class SoundManager
{
public:
    enum SoundManagerState : int32_t
    {
        kStateOff = 0,
        kStateRunning = 1,
        kStatePaused = 2,
    };
    enum SoundType : int32_t
    {
        kSoundType2D = 0,
        kSoundType3D = 1,
    };
    static constexpr int kMaxConcurrentSounds = 128;
    // Names a stream of raw blocks the engine feeds itself.
    using ExtStreamSource = int;
    // A playing video's sound.
    static constexpr ExtStreamSource kExtStreamVideo = 0;
    // Received voice: follows the voice volume every frame.
    static constexpr ExtStreamSource kExtStreamVoice = 1000;

    explicit SoundManager(ResourceLoader* loader);
    virtual ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // Loads the module of that name and starts the sound system; false on failure. Without a
    // window nothing is loaded, the state stays off and the result is true.
    bool Initialize(EWindow* window, const std::string& moduleName);
    // Stops every sound and ends the module; the state becomes off.
    void Shutdown();
    // The per-frame update on the main thread; the view frustum may be null.
    void Update(int elapsedMs, const WorldFrustum* frustum);
    SoundManagerState GetState() const { return SoundManagerState(mState.load()); }
    bool IsInitialized() const { return GetState() != kStateOff; }
    SoundSystem* GetSoundSystem() const { return mSoundSystem; }

    void GetSoundDeviceNames(std::vector<std::string>& names);
    void GetCaptureDeviceNames(std::vector<std::string>& names);
    void ReinitializeCapture();
    void SetCaptureEnabled(bool enabled);
    unsigned GetCapturedAudioData(unsigned char* buffer);

    // Gives the descriptor an id and its file's resource (".ogg" files become streams); false while
    // off or for no name.
    bool Load(const char* fileName, SoundDescriptor& descriptor);
    // Releases the resource, later when the sound still plays.
    void Unload(SoundDescriptor& descriptor);
    void InternalUnload(SoundDescriptor& descriptor);
    void UnloadPendingDescriptors();
    void UnloadUnreferencedResources();
    void EvictOldResources(unsigned count);
    void WriteResourceLog(FILE* file);
    BaseResourceManager* GetSoundResourceManager() const { return mResourceManager; }
    BaseResourceManager* GetResourceManager() const { return mResourceManager; }

    // True when the sound started, or was queued from another thread.
    bool Play2D(const SoundDescriptor& descriptor, bool loadNow);
    bool Play3D(const SoundDescriptor& descriptor, bool loadNow);
    void StopPlaying(const SoundDescriptor& descriptor);
    void StopAll();
    int GetNumPlaying() const;
    // The length in ms of the first sound playing the id; -1 when none.
    int GetPlayLength(const SoundDescriptor& descriptor) const;
    bool IsPlaying(const SoundDescriptor& descriptor) const;
    SoundInstance* GetInstanceFromIndex(int id) const
    {
        const int index = mSlotsById.First(id);
        return index >= 0 ? mSlots[index] : nullptr;
    }
    bool IsDialogPlaying() const;

    void UpdateVolume(SoundDescriptor& descriptor, float volume);
    void UpdateAllVolumes();
    void UpdateMusicVolumes();
    float GetVolumeSetMultiplier(unsigned set) const;
    void SetVolumeSetMultiplier(unsigned set, float multiplier);
    void SetMasterVolume(float volume);
    float GetMasterFadeLevel() const { return mMasterFadeLevel; }
    void EnableSound();
    void DisableSound();
    void Enable2D() { mDisable2D = false; }
    void Disable2D() { mDisable2D = true; }
    void Enable3D() { mDisable3D = false; }
    void Disable3D() { mDisable3D = true; }
    // False while off, when nothing plays the id or when a fade of it runs already.
    bool FadeSound(int id, int durationMs, int delayUpdates, bool unloadWhenDone);
    void CleanFadeList(SoundInstance* instance);
    void MasterFadeOut(int ms);
    void MasterFadeIn(int ms);
    float GetMusicLevel() const { return mMusicLevel; }
    void SetMusicTarget(float target) { mMusicTarget = target; }

    void Pause();
    void FastPause() { Pause(); }
    void UnPause();
    void FastUnPause(bool updateVolumes);

    void SetEarsPosition(const WorldVec3& position);
    WorldVec3 GetEarsPosition() const { return mEars; }
    void SetEarsOrientation(const Vec3& up, const Vec3& forward);
    const Vec3& GetEarsUp() const { return mEarsUp; }
    const Vec3& GetEarsForward() const { return mEarsForward; }
    void UpdatePosition(SoundDescriptor& descriptor, const WorldVec3& position);
    void UpdateAllPositions();
    bool IsValidPositionInFrustum(const WorldVec3& position) const;
    // The last view frustum given to Update, pushed out by 20; no region and no planes without one.
    const WorldFrustum& GetViewFrustum() const { return mViewFrustum; }
    void RegisterMovingObject(const SoundDescriptor& descriptor, int objectId);
    void RemoveMovingObject(const SoundDescriptor& descriptor);
    void EnableDistanceCheck() { mDistanceCheck = true; }
    void DisableDistanceCheck() { mDistanceCheck = false; }
    void SetCameraLerp(float lerp) { mCameraLerp = lerp; }
    float GetCameraLerp() const { return mCameraLerp; }
    void SetTestMode(int mode) { mTestMode = mode; }
    void SetGlobalReverbType(int) {}

    // Feeds one block to the source's stream, made on first use and started whenever a block is
    // taken while it is not playing. Null blocks are ignored. Main thread only.
    void PlayExternalStream(ExtStreamSource source, const float* samples, int count, int channels, int rate);
    // The byte form: a and b go to the stream unchanged.
    void PlayExternalStream(ExtStreamSource source, const unsigned char* data, unsigned size, int a, int b);
    // Stops and releases the source's stream; its next block makes a fresh one.
    void StopExternalStream(ExtStreamSource source);
    // Seconds the source's stream has played since the last call; 0 without one.
    float GetExternalStreamTime(ExtStreamSource source);
    unsigned GetNumExternalStreams() const;

    // Queued under the lock and played by the next Update.
    void AddBackgroundThreadSound(SoundType type, const SoundDescriptor& descriptor, bool loadNow);

    // Each Update shows the statistics page, and then the list of occupied slots, while set.
    void EnableStats(bool enable) { mStats = enable; }
    void EnableDebugging(bool enable) { mDebugging = enable; }
    // The page on the engine's statistics text: memory, slots, listener, jukebox, streams, then
    // the effects (three-dimensional ones nearest the listener first) and the external streams.
    // With the listener in a region, the listener and the three-dimensional sounds are drawn by
    // the debug renderer.
    void DisplayStats();
    // "slot file" on the engine's statistics text for every occupied slot.
    void DisplayDebuggingInfo();
    // The memory use, the streams and the effects with where they play, handed to the engine's
    // uncategorised log, which writes nothing: the lines reach no file or stream.
    void Dump();

private:
    struct BackgroundThreadSound
    {
        SoundType type;
        SoundDescriptor descriptor;
        bool loadNow;
    };
    struct MovingObject
    {
        SoundDescriptor descriptor;
        int objectId;
    };
    struct Fade
    {
        float startVolume;
        int durationMs;
        int soundId;
        int remainingMs;
        int delayUpdates;
        bool unloadWhenDone;
    };

    bool LoadModule();
    void StartStream(const SoundDescriptor& descriptor);
    // Checks shared by both plays: state, set and multipliers, and the queue for other threads.
    bool AcceptPlay(SoundType type, const SoundDescriptor& descriptor, bool loadNow, bool& queued);
    bool PlaySample(const SoundDescriptor& descriptor, bool loadNow, bool threeD);
    int GetEmptyCurrentPlayingIndex() const;
    // Puts the instance in the empty slot, or takes the slot's instance out; the id index follows.
    void Occupy(int index, SoundInstance* instance);
    void Vacate(int index);
    SoundInstance* GetFreeInstance();
    void ReturnInstance(SoundInstance* instance);
    void ReleaseInstanceSound(SoundInstance* instance);
    int GetPlayCounter() { return ++mPlayCounter; }
    void PlayBackgroundThreadSound(const BackgroundThreadSound& entry);
    // The set's multiplier times the master's; 0 for an unknown set. Inline: every volume the
    // frame sets asks it.
    float BaseMultiplier(const SoundDescriptor& descriptor) const
    {
        const unsigned set = unsigned(descriptor.volumeSet);
        return set > kVolumeSetMaster ? 0.0f : mMultipliers[set] * mMultipliers[kVolumeSetMaster];
    }
    // The level a new sound starts at; `paused` applies the pause level.
    float PlayVolume(const SoundDescriptor& descriptor, bool paused) const;
    void ApplyMasterLevel(float level);
    // Whether a level set on the sound reaches its slots.
    bool TakesVolume(const SoundDescriptor& descriptor) const;
    // Gives the slot its level for `volume`; false when the slot's set is silent, which stops it
    // instead.
    bool SetSlotVolume(SoundInstance& slot, float volume);
    void SetPositionInListenerRegion(Sound* sound, const WorldVec3& position) const;
    void UpdateFinishedSounds();
    void UpdateMovingObjects();
    void UpdateFades(int elapsedMs);
    void UpdateDistanceCheck();
    void UpdateOptions();
    void UpdateExternalStreams();
    SoundStream* GetExternalStream(ExtStreamSource source);
    // The level the sound is heard at, before the music level.
    float GetActualVolume(const SoundInstance& instance) const;
    float GetSoundDataMegabytes() const;
    void _Pause();
    void _UnPause();

    ResourceLoader* mLoader;
    BaseResourceManager* mResourceManager;
    EWindow* mWindow = nullptr;
    std::string mModuleName;
    ModuleHandle mModule = nullptr;
    CreateSoundSystemFunction mCreate = nullptr;
    DestroySoundSystemFunction mDestroy = nullptr;
    SoundSystem* mSoundSystem = nullptr;
    int mSoundDevice = 0;
    int mCaptureDevice = 0;
    int mLastSpeakerType = -1;

    // Read by Play2D and Play3D on other threads.
    std::atomic<int> mState{kStateOff};
    std::atomic<bool> mSoundDisabled{false};
    std::atomic<bool> mDisable2D{false};
    std::atomic<bool> mDisable3D{false};
    std::atomic<float> mMultipliers[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    bool mDistanceCheck = true;
    bool mStats = false;
    bool mDebugging = false;

    float mPauseLevel = 1.0f;
    float mMusicLevel = 1.0f;
    float mMusicTarget = 1.0f;
    float mMasterFadeLevel = 1.0f;
    int mFadeDuration = 0;
    int mFadeRemaining = 0;
    bool mFadingOut = false;
    bool mFadingIn = false;
    float mCameraLerp = 5.0f;
    int mTestMode = 0;

    int mDescriptorCounter = 0;
    int mPlayCounter = 0;
    SoundInstance* mSlots[kMaxConcurrentSounds] = {};
    // The slots of each playing descriptor id.
    SoundSlotIndex mSlotsById;
    SoundInstance* mFreeList = nullptr;
    std::vector<MovingObject> mMovingObjects;
    std::vector<Fade> mFades;
    std::vector<SoundDescriptor> mPendingUnloads;
    CriticalSection mLock;
    std::deque<BackgroundThreadSound> mBackgroundSounds;

    WorldVec3 mEars;
    Vec3 mEarsUp;
    Vec3 mEarsForward;
    WorldFrustum mViewFrustum;
    SoundDescriptor mTestDescriptor;
    mem::hash_map<ExtStreamSource, SoundStream*> mExternalStreams;
};

// The running engine's sound manager; null without an engine or before it makes one.
SoundManager* GetEngineSoundManager();

} // namespace GAME
