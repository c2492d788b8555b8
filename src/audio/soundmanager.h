#pragma once
#include "engine/worldfrustum.h"
#include "engine/worldvec3.h"
#include "platform/module.h"

#include <cstdint>
#include <string>

namespace GAME
{

class BaseResourceManager;
class EWindow;
class Region;
class ResourceLoader;
class SoundSystem;

// The engine's one sound manager: owns the sound-system module, the playing slots and the
// listener.
class SoundManager
{
public:
    enum SoundManagerState : int32_t
    {
        kStateOff = 0,
        kStateRunning = 1,
        kStatePaused = 2,
    };

    explicit SoundManager(ResourceLoader* loader);
    virtual ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // Loads the module of that name and starts the sound system; false on failure. Without a
    // window nothing is loaded, the state stays off and the result is true.
    bool Initialize(EWindow* window, const std::string& module);
    // Stops the sound system; the state becomes off.
    void Shutdown();
    // The per-frame update; the view frustum may be null.
    void Update(int ms, const WorldFrustum* frustum);
    SoundManagerState GetState() const { return mState; }
    bool IsInitialized() const { return mState != kStateOff; }
    SoundSystem* GetSoundSystem() const { return mSoundSystem; }
    // The manager of the sound resources, over the loader given at construction.
    BaseResourceManager* GetResourceManager() const { return mResourceManager; }

    // Moves the listener ("ears"); a position without a region puts the module's listener at
    // the origin.
    void SetEarsPosition(const WorldVec3& position);
    WorldVec3 GetEarsPosition() const { return mEars; }
    // The last view frustum given to Update, pushed out by 20; no region and no planes without one.
    const WorldFrustum& GetViewFrustum() const { return mViewFrustum; }

private:
    ResourceLoader* mLoader;
    BaseResourceManager* mResourceManager;
    EWindow* mWindow = nullptr;
    std::string mModuleName;
    ModuleHandle mModule = nullptr;
    SoundSystem* mSoundSystem = nullptr;
    SoundManagerState mState = kStateOff;
    WorldVec3 mEars;
    WorldFrustum mViewFrustum;
};

} // namespace GAME
