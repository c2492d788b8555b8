// The engine's frame: Update, Render and PresentSurface, and the per-frame services they run
// (forced updates, user input, device-reset listeners, map-chunk handlers, the server's
// per-client entity update and resource upkeep).
#include "audio/ambiancemanager.h"
#include "audio/jukebox.h"
#include "audio/soundmanager.h"
#include "engine/core/resetobject.h"
#include "engine/core/singleton.h"
#include "engine/core/singletonmanager.h"
#include "engine/engine.h"
#include "engine/math/sphere.h"
#include "engine/profiledisplay.h"
#include "io/baseresourcemanager.h"
#include "io/resourceloader.h"
#include "nav/navmanager.h"
#include "net/connectionmanager.h"
#include "net/networkcontrollerbase.h"
#include "net/networkentitylist.h"
#include "net/networkstatisticsdisplay.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "online/steamworks.h"
#include "physics/physicsengine2.h"
#include "physics/physicsmeshmanager.h"
#include "render/graphicsengine.h"
#include "script/luamanager.h"
#include "ui/debugrendermanager.h"
#include "ui/inputdevice.h"
#include "ui/mapchunkcallback.h"
#include "ui/steamcontrollerdevice.h"
#include "world/levelloadingthread.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>

namespace GAME
{

namespace
{

// The pointer's last position, kept across frames: a mouse move only counts as user input when
// the pointer really moved.
Vec2 gLastMousePosition;

// Counter ticks as milliseconds with microsecond resolution.
float CounterMilliseconds(long long ticks)
{
    const long long microseconds = ticks * 1000000 / GetMeasuredClockTicksPerSecond();
    return static_cast<float>(microseconds) * 0.001f;
}

// What resources not touched for this many frames count as old.
constexpr unsigned int kEvictTouchAge = 800;

} // namespace

void Engine::Update(const Sphere* interest, const WorldFrustum* view, bool updateWorld,
                    const WorldFrustum* debug)
{
    UpdateTime();
    // Counts the updates since the game last flushed debug drawing; a game that stopped flushing
    // has its stale requests dropped before this frame's subsystems queue theirs.
    if (DebugRenderManager::HasInstantiated())
    {
        DebugRenderManager::Get()->BeginFrame();
    }

    // The statistics displays sample the frame that just ended, before the count moves on.
    if (mProfileDisplay != nullptr)
    {
        mProfileDisplay->CollectFrameStatistics();
    }
    if (mNetworkStatisticsDisplay != nullptr)
    {
        mNetworkStatisticsDisplay->CollectFrameStatistics();
    }

    SetFrameCount(GetFrameCount() + 1);

    if (mThreadMonitorShown)
    {
        mThreadMonitor.Update();
        mThreadMonitor.Display();
    }

    mGameTimer.Update(mTimeSmoothing);
    const int frameTime = mGameTimer.GetElapsedTime();

    // Without start-up none of the subsystems below exists; the frame then only keeps time.
    if (mPhysicsEngine != nullptr)
    {
        mPhysicsEngine->BeginUpdate(frameTime);
    }
    if (mPerFrameUpdateList != nullptr)
    {
        mPerFrameUpdateList->Update(frameTime);
    }
    if (mSoundManager != nullptr)
    {
        mSoundManager->Update(frameTime, view);
    }
    mOverlayActivityManager.Update(frameTime);
    if (mAmbianceManager != nullptr)
    {
        mAmbianceManager->Update(frameTime);
    }
    Singleton<Jukebox>::Get()->Update(frameTime);

    if (mWorld != nullptr)
    {
        mWorld->PostLoadPass();
    }
    Singleton<NavManager>::Get()->Update(frameTime);

    if (mWorld != nullptr && updateWorld)
    {
        Region* viewRegion = view != nullptr ? view->region : nullptr;
        mem::vector<Sphere> spheres;
        mem::vector<WorldFrustum> frusta;
        bool streaming = true;
        if (viewRegion != nullptr)
        {
            frusta.push_back(*view);
            // A region streams only where an interest sphere of positive radius meets its box: the
            // view alone selects none, it decides how much of a selected region loads and updates.
            if (interest != nullptr)
            {
                spheres.push_back(*interest);
            }
        }
        else if (view == nullptr)
        {
            // No camera: the first region's frustum without planes and a sphere of radius 0, which
            // selects no region. Only the clients' views below (on a server) stream anything; the
            // regions nothing selects unload once they have gone unused for some 600 frames.
            if (mWorld->GetNumRegions() > 0)
            {
                frusta.push_back(WorldFrustum(mWorld->GetRegion(0), Frustum()));
                spheres.push_back(Sphere(Vec3(0.0f, 0.0f, 0.0f), 0.0f));
            }
        }
        else
        {
            // A view that lies in no region: the world waits for a usable camera.
            streaming = false;
        }
        if (streaming)
        {
            if (mConnectionManager != nullptr && mConnectionManager->GetNetworkEntityList() != nullptr)
            {
                mConnectionManager->GetNetworkEntityList()->GetClientFrustumList(frusta, spheres);
            }
            mWorld->Update(spheres, frusta);
            if (!mIdle)
            {
                mWorld->UpdateRegionUsage(viewRegion);
            }
        }
    }

    UpdateForcedEntities();
    if (mLuaManager != nullptr)
    {
        mLuaManager->Update(frameTime);
    }
    if (mConnectionManager != nullptr && mConnectionManager->GetNetworkMode() != kNetworkModeNotInitialized)
    {
        mConnectionManager->Update(frameTime);
    }
    if (mNetworkFrustumStats && mConnectionManager != nullptr &&
        mConnectionManager->GetNetworkEntityList() != nullptr)
    {
        mConnectionManager->GetNetworkEntityList()->DebugRender(IsNetworkServer() ? nullptr : debug);
    }
    if (mPhysicsEngine != nullptr)
    {
        mPhysicsEngine->EndUpdate(frameTime);
    }
    Singleton<PhysicsMeshManager>::Get()->Update(frameTime);

    ObjectManager::Get()->DestroyPendingObjects(0);
    UnloadUnreferencedResources();
    ProcessUserInput();
}

void Engine::Render()
{
    const long long t0 = GetPerformanceCounter();
    if (!mDeviceLost && !mIdle)
    {
        mDisplay.Update();
    }
    const long long t1 = GetPerformanceCounter();
    const long long t2 = GetPerformanceCounter();
    if (mGraphicsEngine != nullptr)
    {
        mGraphicsEngine->Update(!mIdle);
    }
    const long long t3 = GetPerformanceCounter();

    if (mGraphicsEngine != nullptr && mGraphicsEngine->AreStatsEnabled())
    {
        AddStatisticText("Update time %-3.2f", static_cast<double>(CounterMilliseconds(t1 - t0)));
        AddStatisticText("Render time %-3.2f", static_cast<double>(CounterMilliseconds(t3 - t2)));
    }
}

void Engine::PresentSurface()
{
    if (mResourceLoader != nullptr)
    {
        mResourceLoader->Update();
    }
    if (mGraphicsEngine != nullptr)
    {
        mGraphicsEngine->PresentSurface();
    }
}

void Engine::RegisterForForcedUpdates(unsigned int id)
{
    CriticalSectionLock lock(mForcedUpdateLock);
    mForcedUpdateIds.push_back(id);
}

void Engine::UnregisterForForcedUpdates(unsigned int id)
{
    CriticalSectionLock lock(mForcedUpdateLock);
    auto found = std::find(mForcedUpdateIds.begin(), mForcedUpdateIds.end(), id);
    if (found != mForcedUpdateIds.end())
    {
        mForcedUpdateIds.erase(found);
    }
}

void Engine::GetForcedUpdateEntities(mem::vector<unsigned int>& out)
{
    CriticalSectionLock lock(mForcedUpdateLock);
    out = mForcedUpdateIds;
}

void Engine::UpdateForcedEntities()
{
    CriticalSectionLock lock(mForcedUpdateLock);
    if (IsGameTimePaused())
    {
        return;
    }
    ObjectManager* objects = ObjectManager::Get();
    for (size_t i = 0; i < mForcedUpdateIds.size();)
    {
        if (objects->GetObject<Entity>(mForcedUpdateIds[i]) == nullptr)
        {
            Log(kLogNormal,
                "Engine::UpdateForcedEntities(): NULL object found in ForcedEntities list! Removing...");
            mForcedUpdateIds[i] = mForcedUpdateIds.back();
            mForcedUpdateIds.pop_back();
            continue;
        }
        ++i;
    }
    // A copy: entity updates may register and unregister, which counts from the next frame.
    const mem::vector<uint32_t> ids = mForcedUpdateIds;
    const int frameTime = GetUpdateTime();
    for (uint32_t id : ids)
    {
        Entity* entity = objects->GetObject<Entity>(id);
        // A second registration, or the world, may have updated it this frame already.
        if (entity == nullptr || entity->GetLastFrameUpdated() >= GetFrameCount())
        {
            continue;
        }
        Region* region = entity->GetRegion();
        if (region != nullptr && region->IsLevelLoaded())
        {
            entity->Update(frameTime);
        }
    }
}

void Engine::RegisterResetObject(ResetObject* object)
{
    CriticalSectionLock lock(mResetListLock);
    mResetObjects.push_back(object);
}

void Engine::UnregisterResetObject(ResetObject* object)
{
    CriticalSectionLock lock(mResetListLock);
    auto found = std::find(mResetObjects.begin(), mResetObjects.end(), object);
    if (found != mResetObjects.end())
    {
        mResetObjects.erase(found);
    }
    // A listener that leaves during a reset is usually being destroyed: it must not hear the
    // reset's end.
    mResettingObjects.erase(std::remove(mResettingObjects.begin(), mResettingObjects.end(), object),
                            mResettingObjects.end());
}

void Engine::PreDeviceReset()
{
    Log(kLogNormal, "PreDeviceReset");
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    mDeviceLost = true;
    // A level load creates render resources, so the reset waits for the loads in flight; and it
    // waits before pausing the loader, since a level load that needs the loader would never end.
    if (Singleton<LevelLoadingThread>::HasInstantiated())
    {
        LevelLoadingThread::Get()->WaitForIdle();
    }
    // The worker takes no request until PostDeviceReset.
    if (mResourceLoader != nullptr)
    {
        mResourceLoader->Pause();
    }
    if (mGraphicsEngine != nullptr)
    {
        mGraphicsEngine->PreDeviceReset();
    }
    if (mWorld != nullptr)
    {
        mWorld->PreDeviceReset();
    }

    CriticalSectionLock lock(mResetListLock);
    // Listeners may register or unregister others from inside their call: only those listed
    // when the reset began, and still listed at their turn, take part in it.
    const mem::vector<ResetObject*> listed = mResetObjects;
    for (ResetObject* object : listed)
    {
        const bool stillListed =
            std::find(mResetObjects.begin(), mResetObjects.end(), object) != mResetObjects.end();
        const bool alreadyTold =
            std::find(mResettingObjects.begin(), mResettingObjects.end(), object) != mResettingObjects.end();
        if (!stillListed || alreadyTold)
        {
            continue;
        }
        mResettingObjects.push_back(object);
        object->PreDeviceReset();
    }
}

void Engine::PostDeviceReset()
{
    if (mGraphicsEngine != nullptr)
    {
        mGraphicsEngine->PostDeviceReset();
    }
    {
        CriticalSectionLock lock(mResetListLock);
        // Taken off the list one at a time, so a listener unregistered by another during this
        // loop is not called after it left.
        while (!mResettingObjects.empty())
        {
            ResetObject* object = mResettingObjects.front();
            mResettingObjects.erase(mResettingObjects.begin());
            object->PostDeviceReset();
        }
    }
    if (mWorld != nullptr)
    {
        mWorld->PostDeviceReset();
    }
    Log(kLogNormal, "PostDeviceReset");
    if (mResourceLoader != nullptr)
    {
        mResourceLoader->Resume();
    }
    mDeviceLost = false;
    ResetGameTimer();
}

void Engine::ResetGameTimer()
{
    // The game clock moves only when a frame begins: bring it to now first, or the time spent
    // since (a device reset, a loading screen) would still land in the next frame's time.
    UpdateTime();
    // An update without smoothing takes the last time from the current one, reads the clock
    // anew and forgets the smoothing history.
    mGameTimer.Update(false);
}

bool Engine::InstallMapChunkCallback(MapChunkCallback* callback)
{
    if (callback == nullptr)
    {
        return false;
    }
    const uint32_t id = callback->GetChunkId();
    if (mChunkCallbacks.find(id) != mChunkCallbacks.end())
    {
        Log(kLogError, "Duplicate MapChunkCallback being installed for Id %d", static_cast<int>(id));
        return false;
    }
    mChunkCallbacks[id] = callback;
    return true;
}

void Engine::UpdateFrustum(int clientId, const WorldFrustum& frustum, const Sphere& sphere)
{
    if (!IsNetworkServer() || mConnectionManager->GetNetworkEntityList() == nullptr)
    {
        return;
    }
    mConnectionManager->GetNetworkEntityList()->UpdateFrustum(clientId, frustum, sphere);
    UpdateClientEntities(clientId);
}

void Engine::UpdateClientEntities(int clientId)
{
    mScratchEntities.clear();
    NetworkEntityList* list =
        mConnectionManager != nullptr ? mConnectionManager->GetNetworkEntityList() : nullptr;
    const FrustumEntry* client = list != nullptr ? list->GetClient(clientId) : nullptr;
    if (client == nullptr || !client->active || client->frustum.region == nullptr || mWorld == nullptr)
    {
        return;
    }
    GetEntitiesInClientFrustum(*mWorld, client->frustum, mScratchEntities);
    if (mNetworkController == nullptr)
    {
        mScratchEntities.clear();
        return;
    }
    // Copies: the game's calls below may re-enter the engine, which reuses the scratch list.
    const mem::vector<Entity*> inView = mScratchEntities;
    mem::vector<Entity*> sorted = inView;
    std::sort(sorted.begin(), sorted.end());
    const auto isInView = [&sorted](Entity* entity)
    { return std::binary_search(sorted.begin(), sorted.end(), entity); };

    // Only acknowledged entities leave: one still awaiting its acknowledgement times out instead.
    mem::vector<Entity*> departed;
    for (const auto& [entity, timeout] : client->entities)
    {
        if (timeout == -1 && !isInView(entity))
        {
            departed.push_back(entity);
        }
    }
    if (!departed.empty())
    {
        mNetworkController->RemoveEntitiesFromClient(clientId, departed);
    }

    for (Entity* entity : inView)
    {
        // The game may change the list while it spawns: look the client up again every time.
        client = list->GetClient(clientId);
        if (client == nullptr)
        {
            break;
        }
        if (!entity->ShouldServerSpawn(clientId) || client->entities.count(entity) != 0)
        {
            continue;
        }
        mNetworkController->AddEntityToClient(clientId, entity);
        Log(kLogNormal, "[H%d] Server added %s (id %d) to client", clientId, entity->GetObjectName(),
            static_cast<int>(entity->GetObjectId()));
    }
    mScratchEntities.clear();
}

bool Engine::GetEntitiesInPriorFrameFrustum(mem::vector<Entity*>& out)
{
    if (mWorld == nullptr)
    {
        return false;
    }
    mWorld->GetEntitiesInFrustum(out, mPriorFrameFrustum, false, kEntityListInitialized, false, true);
    return true;
}

void Engine::NetworkFrustumStats(bool enable)
{
    mNetworkFrustumStats = enable;
    if (!enable && mConnectionManager != nullptr && mConnectionManager->GetNetworkEntityList() != nullptr)
    {
        mConnectionManager->GetNetworkEntityList()->ClearDebugEntityList();
    }
}

void Engine::ProcessUserInput()
{
    if (mInputDevice == nullptr)
    {
        return;
    }
    mInputDevice->Update();
    bool inputSeen = false;

    const int keyEvents = mInputDevice->GetNumKeyEvents();
    for (int i = 0; i < keyEvents; ++i)
    {
        mDisplay.HandleKeyEvent(mInputDevice->GetKeyEvent(i));
        inputSeen = true;
    }

    const int mouseEvents = mInputDevice->GetNumMouseEvents();
    for (int i = 0; i < mouseEvents; ++i)
    {
        const InputDevice::MouseEvent event = mInputDevice->GetMouseEvent(i);
        mDisplay.HandleMouseEvent(event);
        if (event.type == 0 &&
            (event.position.x != gLastMousePosition.x || event.position.y != gLastMousePosition.y))
        {
            gLastMousePosition = event.position;
            inputSeen = true;
        }
    }

    const unsigned int joystickEvents = mInputDevice->GetNumJoystickEvents();
    for (unsigned int i = 0; i < joystickEvents; ++i)
    {
        mDisplay.HandleJoystickEvent(mInputDevice->GetJoystickEvent(i));
        inputSeen = true;
    }

    size_t controllerEvents = 0;
    if (SteamControllerDevice* controller = Steamworks::Get()->ControllerGetDevice())
    {
        for (const InputDevice::ControllerEvent& event : controller->GetEvents())
        {
            mDisplay.HandleControllerEvent(event);
            ++controllerEvents;
        }
    }

    if (controllerEvents > 0 || inputSeen)
    {
        mLastUserInputTime = GetGameTime();
    }
}

void Engine::UnloadUnreferencedResources()
{
    GraphicsEngine* graphics = mGraphicsEngine;
    BaseResourceManager* const managers[] = {
        graphics != nullptr ? graphics->GetFontManager() : nullptr,
        graphics != nullptr ? graphics->GetMeshManager() : nullptr,
        graphics != nullptr ? graphics->GetShaderManager() : nullptr,
        graphics != nullptr ? graphics->GetTextureManager() : nullptr,
        graphics != nullptr ? graphics->GetCursorManager() : nullptr,
        graphics != nullptr ? graphics->GetAnimationManager() : nullptr,
        mEffectResourceManager,
        mSoundManager != nullptr ? mSoundManager->GetResourceManager() : nullptr,
        mImageResourceManager,
        mConversationResourceManager,
    };
    for (BaseResourceManager* manager : managers)
    {
        if (manager != nullptr)
        {
            manager->UnloadUnreferencedResources();
        }
    }
}

void Engine::EvictOldResources()
{
    if (mSoundManager != nullptr && mSoundManager->GetResourceManager() != nullptr)
    {
        mSoundManager->GetResourceManager()->EvictOldResources(kEvictTouchAge, 0xFFFFFFFFu, 0, 0);
    }
    if (mGraphicsEngine != nullptr)
    {
        mGraphicsEngine->EvictOldResources(kEvictTouchAge);
    }
    for (BaseResourceManager* manager :
         {mEffectResourceManager, mImageResourceManager, mConversationResourceManager})
    {
        if (manager != nullptr)
        {
            manager->EvictOldResources(kEvictTouchAge, 0xFFFFFFFFu, 0, 0);
        }
    }
}

// The game clock and physics pause together, so nothing simulates while game time stands still.
void PauseGameTime()
{
    SetGameClockPaused(true);
    if (PhysicsEngine2* physics = gEngine != nullptr ? gEngine->GetPhysicsEngine() : nullptr)
    {
        physics->SetPaused(true);
    }
}

void UnpauseGameTime()
{
    SetGameClockPaused(false);
    // The frame timer's next interval is game time since its last update, not the pause.
    if (gEngine != nullptr)
    {
        gEngine->GetFrameTimer().Update(false);
        if (PhysicsEngine2* physics = gEngine->GetPhysicsEngine())
        {
            physics->SetPaused(false);
        }
    }
}

} // namespace GAME
