#include "audio/soundmanager.h"

#include "audio/soundresource.h"
#include "audio/soundsystem.h"
#include "engine/engine.h"
#include "io/resourcemanager.h"

namespace GAME
{

SoundManager::SoundManager(ResourceLoader* loader)
    : mLoader(loader), mResourceManager(new ResourceManager<SoundResource>("- SoundResourceManager", loader))
{
}

SoundManager::~SoundManager()
{
    Shutdown();
    delete mResourceManager;
    mResourceManager = nullptr;
    if (mSoundSystem != nullptr && mModule != nullptr)
    {
        auto destroy =
            reinterpret_cast<DestroySoundSystemFunction>(GetModuleEntry(mModule, "DestroySoundSystem"));
        if (destroy != nullptr)
        {
            destroy(&mSoundSystem);
        }
    }
    mSoundSystem = nullptr;
    // The module stays loaded: sounds it made may still be released by their owners.
}

bool SoundManager::Initialize(EWindow* window, const std::string& module)
{
    mWindow = window;
    mModuleName = module;
    if (window == nullptr)
    {
        return true;
    }
    if (mModule == nullptr)
    {
        mModule = LoadModule(module);
    }
    if (mModule == nullptr)
    {
        return false;
    }
    auto create = reinterpret_cast<CreateSoundSystemFunction>(GetModuleEntry(mModule, "CreateSoundSystem"));
    auto destroy =
        reinterpret_cast<DestroySoundSystemFunction>(GetModuleEntry(mModule, "DestroySoundSystem"));
    if (create == nullptr || destroy == nullptr)
    {
        return false;
    }
    if (mSoundSystem == nullptr)
    {
        mSoundSystem = create();
    }
    if (mSoundSystem == nullptr)
    {
        return false;
    }
    // The "soundDevice" and "captureDevice" options are read here once options exist.
    const int soundDevice = 0;
    const int captureDevice = 0;
    const bool initialized = mSoundSystem->Initialize(window, soundDevice, 16, 44100, 2);
    if (!mSoundSystem->Has3DSupport() && gEngine != nullptr)
    {
        gEngine->Log(kLogNormal, "DirectSound reports no 3d sound support!");
    }
    if (initialized)
    {
        mState = kStateRunning;
        mSoundSystem->InitializeCapture(captureDevice);
    }
    return initialized;
}

void SoundManager::Shutdown()
{
    if (mState != kStateOff && mSoundSystem != nullptr)
    {
        mSoundSystem->Shutdown();
    }
    mState = kStateOff;
}

void SoundManager::Update(int, const WorldFrustum* frustum)
{
    if (mState == kStateOff || mSoundSystem == nullptr)
    {
        return;
    }
    // Sounds just outside the view still count as visible, so the copy is pushed out a little.
    constexpr float kFrustumSlack = 20.0f;
    if (frustum != nullptr && frustum->region != nullptr)
    {
        mViewFrustum = *frustum;
        for (uint32_t i = 0; i < mViewFrustum.frustum.GetNumPlanes(); ++i)
        {
            mViewFrustum.frustum.planes[i].d += kFrustumSlack;
        }
    }
    else
    {
        mViewFrustum.region = nullptr;
        mViewFrustum.frustum.numPlanes = 0;
    }
    mSoundSystem->Update();
}

void SoundManager::SetEarsPosition(const WorldVec3& position)
{
    if (mState == kStateOff || mSoundSystem == nullptr)
    {
        return;
    }
    mEars = position;
    if (position.GetRegion() != nullptr)
    {
        const Vec3& p = position.GetRegionPosition();
        mSoundSystem->SetListenerPosition(p.x, p.y, p.z);
    }
    else
    {
        mSoundSystem->SetListenerPosition(0.0f, 0.0f, 0.0f);
    }
    // The playing sounds are placed again here when the listener moves between two regions.
}

} // namespace GAME
