/*
 * Turns one camera's view, or a scene the caller has filled, into drawn output. A frame saves the
 * canvas state, builds or accepts a scene, sets up its lights, queues jobs that collect passes,
 * waits for them, then draws reflections, shadows, depth, the final scene and transparency in that
 * order before post effects. Workers and the calling thread share one locked queue and a list of
 * taken jobs, and two events wake or end the workers. Jobs and scenes are recycled through pools
 * that have no lock, so they must be created and destroyed on one thread. Settings must be made
 * before the frame, because its end resets many of them.
 */
#include "render/graphicsmtrenderer.h"

#include "audio/ambiancemanager.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/worldfrustum.h"
#include "fx/weathermanager.h"
#include "io/baseresourcemanager.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtjob.h"
#include "render/graphicsscene.h"
#include "render/graphicstexture.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/world.h"

#include <cmath>
#include <thread>

namespace GAME
{

namespace
{

// Below this every colour channel is too dark to light anything.
constexpr float kDarkLight = 0.03f;
// Tries of WaitForJobs before it starts yielding: a frame's jobs usually end within the spin,
// but a main thread that only spins starves the workers when there are fewer cores than threads.
constexpr int kWaitSpins = 64;

// Reuses the job pooled last, so a pool grows only to the largest number of its jobs in use at one
// time. The caller must fill in the job's fields, as only the renderer is passed here.
template <class Job> Job* TakeJob(mem::vector<Job*>& pool, GraphicsMTRenderer* renderer)
{
    if (pool.empty())
    {
        return new Job(renderer);
    }
    Job* job = pool.back();
    pool.pop_back();
    return job;
}

// Resets the job before pooling it, so that the next TakeJob hands it out without the last frame's
// contents. The caller must drop its pointer, since the job can be reused at once.
template <class Job> void PoolJob(mem::vector<Job*>& pool, Job* job)
{
    job->Reset();
    pool.push_back(job);
}

// Frees only the jobs that are in the pool now; a job still out with a caller is not reached from
// here.
template <class Job> void DeletePool(mem::vector<Job*>& pool)
{
    for (Job* job : pool)
    {
        delete job;
    }
    pool.clear();
}

} // namespace

// Holds a plain reference to the renderer, so the thread has to end before the renderer's members
// go away; the destructor waits for that.
class GraphicsMTRenderer::Worker : public WorkerThread
{
public:
    explicit Worker(GraphicsMTRenderer& renderer) : mRenderer(renderer)
    {
        SetName("GraphicsMTRenderer Worker Thread");
    }
    void Run() override { mRenderer.ProcessJobs(); }

private:
    GraphicsMTRenderer& mRenderer;
};

GraphicsMTRenderer::GraphicsMTRenderer(GraphicsCanvas& canvas) : mCanvas(canvas)
{
    // The settings and per-frame state are put in place before a thread starts. The members, with
    // the lock and both events, are already constructed when this body runs, so a worker can wait
    // on them at once.
    Reset();
    mWorkers.reserve(kWorkerThreadCount);
    for (int i = 0; i < kWorkerThreadCount; ++i)
    {
        mWorkers.push_back(std::make_unique<Worker>(*this));
        mWorkers.back()->Start();
    }
}

GraphicsMTRenderer::~GraphicsMTRenderer()
{
    // Called from a destructor, this runs this class's own version even where a derived class
    // overrides it, because the derived part is already gone.
    DestroyRenderTargets();
    mQuitEvent.SetSignaled();
    // The quit event stays set while each thread is waited for in turn. A worker in the middle of
    // a job finishes it first, so the pools below are deleted only when no thread can still be
    // using a job or scene.
    for (std::unique_ptr<Worker>& worker : mWorkers)
    {
        worker->WaitForExit();
    }
    mWorkers.clear();
    for (GraphicsScene* scene : mScenePool)
    {
        delete scene;
    }
    mScenePool.clear();
    DeletePool(mBuildScenePool);
    DeletePool(mPrepareScenePool);
    DeletePool(mPrepareDepthPool);
    DeletePool(mPrepareTransparencyPool);
    DeletePool(mBuildReflectionPool);
    DeletePool(mPrepareReflectionPool);
    DeletePool(mBuildShadowPool);
    DeletePool(mPrepareShadowPool);
    DeleteReflectionGroups();
}

// ---------------------------------------------------------------------------------------------
// Settings

void GraphicsMTRenderer::SetDepthFogParams(const Vec3& params)
{
    // Storing the inverse range lets a reader get the fraction of the way through the fog with one
    // subtraction and one multiplication. For example (10, 60, 0.5) is kept as (10, 0.02, 0.5),
    // and a distance of 35 gives (35 - 10) * 0.02 = 0.5. The getter returns this stored form, not
    // the values passed in. End must differ from start.
    mDepthFogParams = Vec3(params.x, 1.0f / (params.y - params.x), params.z);
}

void GraphicsMTRenderer::SetHeightFogParams(const Vec3& params)
{
    mHeightFogParams = Vec3(params.x, 1.0f / (params.y - params.x), params.z);
}

void GraphicsMTRenderer::SetBackgroundMode(BackgroundMode mode, const Color& top, const Color& bottom)
{
    mBackgroundMode = mode;
    mBackgroundTop = Color(top.r, top.g, top.b, 1.0f);
    mBackgroundBottom = Color(bottom.r, bottom.g, bottom.b, 1.0f);
}

// Runs in the constructor and after each frame. Fog parameters and colour, ambient colours, camera
// target, render mode and the two multithreading switches are not touched, so they carry over; a
// setting listed here has to be made again for every frame that wants another value.
void GraphicsMTRenderer::Reset()
{
    mClearFlags = 97;
    mLighting = true;
    mLightRigs = true;
    mShadows = true;
    mDepthPass = true;
    mShadowSoftness = 0.0f;
    mFogEnabled = true;
    mReflections = true;
    mPostEffects = true;
    mTargetGlow = false;
    mDepthOfField = false;
    mAmbientOcclusion = false;
    mFXAA = false;
    mWireframe = false;
    GraphicsEngine* graphics = GetEngineGraphics();
    // The default comes from the graphics engine rather than a constant, so SetShowLights
    // overrides the engine's switch for one frame only.
    mShowLights = graphics != nullptr && graphics->IsShowLightsEnabled();
    mBackgroundMode = kBackgroundClear;
    mBackgroundTop = Color(0.0f, 0.0f, 0.0f, 1.0f);
    mBackgroundBottom = Color(0.0f, 0.0f, 0.0f, 1.0f);
    mBackgroundTexture = nullptr;
    // The shared light list is emptied only after RenderDebug and the post effects have run, so
    // they can still read this frame's entries.
    mLightEntries.clear();
    DestroyReflectionGroups();
    // The canvas takes the copy back into its pool when its next frame begins.
    mFrameBufferCopy = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Render targets

RenderTexture* GraphicsMTRenderer::GetDepthTexture() const
{
    return mDepthTextureSurface != nullptr ? mDepthTextureSurface->GetTexture() : nullptr;
}

RenderSurface* GraphicsMTRenderer::GetDepthBuffer() const
{
    RenderDevice* device = mCanvas.GetRenderDevice();
    return device != nullptr ? device->GetDepthSurface() : nullptr;
}

void GraphicsMTRenderer::RecreateRenderTargets(unsigned int directionalShadowSize,
                                               unsigned int pointShadowSize)
{
    // The sizes are stored even if there is no device yet; a later PostDeviceReset then creates
    // the targets with them. The old targets must go first, because CreateRenderTargets does
    // nothing while the created flag is set.
    mDirectionalShadowSize = directionalShadowSize;
    mPointShadowSize = pointShadowSize;
    DestroyRenderTargets();
    CreateRenderTargets();
}

void GraphicsMTRenderer::PreDeviceReset()
{
    // Cleared here as well because DestroyRenderTargets returns early when no targets were
    // created, which would leave this pointer set across the reset.
    mDepthTextureSurface = nullptr;
    DestroyRenderTargets();
}

void GraphicsMTRenderer::PostDeviceReset()
{
    CreateRenderTargets();
}

// Leaves the new surface bound as the current target, so the caller has to put the previous
// targets back. When a texture is shared, the format argument is not used. If creation fails
// nothing is bound, and null is returned.
RenderSurface* GraphicsMTRenderer::CreateWhiteTarget(int size, RenderTextureFormat format,
                                                     RenderSurface* first)
{
    RenderDevice* device = mCanvas.GetRenderDevice();
    RenderTexture* shared = first != nullptr ? first->GetTexture() : nullptr;
    RenderSurface* surface =
        shared != nullptr ? device->CreateSurfaceForTexture(size, size, shared, kRenderFormatShadowDepth)
                          : device->CreateRenderSurface(size, size, format, kRenderFormatShadowDepth, false);
    if (surface != nullptr)
    {
        mCanvas.SetTargetSurface(surface);
        device->SetRenderTarget(0, surface);
        device->SetDepthTarget(surface);
        device->SetClearColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
        device->Clear(kRenderClearColor | kRenderClearDepth, 1.0f);
    }
    return surface;
}

void GraphicsMTRenderer::CreateRenderTargets()
{
    RenderDevice* device = mCanvas.GetRenderDevice();
    // Makes a repeated call harmless. Without a device the created flag stays false, so a later
    // call can still do the work.
    if (mRenderTargetsCreated || device == nullptr)
    {
        return;
    }
    // Remembered now because every CreateWhiteTarget below binds its own surface; both are put
    // back at the end.
    RenderSurface* const colorTarget = mCanvas.GetColorTarget();
    RenderSurface* const depthTarget = mCanvas.GetDepthTarget();

    // R200 cannot share one texture between surfaces, nor render 16-bit colour with depth.
    const bool r200 = device->GetGeneration() == kRenderGenerationR200;
    RenderTextureFormat shadowFormat = kRenderFormatColor16WithDepth;
    if (r200 || !device->Supports16bitColorWithDepth())
    {
        shadowFormat = kRenderFormatColor32;
        if (gEngine != nullptr)
        {
            gEngine->Log(kLogNormal, "Render device does not support RGB16 format, using RGBA.");
        }
    }
    // The limit is exclusive: a size of 1024 still gets the uniform method, while 2048 gets the
    // light-space perspective one. Each creation of the targets chooses again, replacing a method
    // set through SetDirectionalShadowMethod.
    mDirectionalShadowMethod =
        mDirectionalShadowSize > 1024 ? kShadowMethodLightSpacePerspective : kShadowMethodUniform;
    const int directional = static_cast<int>(mDirectionalShadowSize);
    // Shadow rendering draws the directional map before anything reads it.
    mDirectionalShadowTarget =
        device->CreateRenderSurface(directional, directional, shadowFormat, kRenderFormatShadowDepth, false);
    // Lights without a shadow map sample white: fully lit.
    mNoShadowTarget = CreateWhiteTarget(16, shadowFormat, nullptr);
    const int large = static_cast<int>(mPointShadowSize);
    for (int i = 0; i < kMaxLargePointShadowTargets; ++i)
    {
        // The first target makes its own texture and the later ones share it, except on R200,
        // where each gets its own. If the first could not be made, null is passed on and the later
        // ones also try for textures of their own.
        mLargePointShadowTargets[i] =
            CreateWhiteTarget(large, shadowFormat, i > 0 && !r200 ? mLargePointShadowTargets[0] : nullptr);
    }
    // Small maps have half the side of the large ones, rounded down: 1024 gives 512, a quarter of
    // the texels.
    const int small = static_cast<int>(mPointShadowSize >> 1);
    for (int i = 0; i < kMaxSmallPointShadowTargets; ++i)
    {
        mSmallPointShadowTargets[i] =
            CreateWhiteTarget(small, shadowFormat, i > 0 && !r200 ? mSmallPointShadowTargets[0] : nullptr);
    }
    GraphicsEngine* graphics = GetEngineGraphics();
    BaseResourceManager* textures = graphics != nullptr ? graphics->GetTextureManager() : nullptr;
    mDepthLookupTexture =
        textures != nullptr
            ? static_cast<GraphicsTexture*>(textures->LoadResource("system/textures/depthmaplookup.tex"))
            : nullptr;
    mAlphaMaskTarget = CreateWhiteTarget(16, kRenderFormatColor32, nullptr);

    mCanvas.SetRenderTarget(0, colorTarget);
    mCanvas.SetDepthTarget(depthTarget);
    mRenderTargetsCreated = true;
}

void GraphicsMTRenderer::DestroyRenderTargets()
{
    if (!mRenderTargetsCreated)
    {
        return;
    }
    RenderDevice* device = mCanvas.GetRenderDevice();
    const auto destroy = [device](RenderSurface*& target)
    {
        // A target can be null here because its creation may have failed while the others
        // succeeded.
        if (target != nullptr)
        {
            device->DestroySurface(&target);
        }
        target = nullptr;
    };
    destroy(mDirectionalShadowTarget);
    destroy(mNoShadowTarget);
    for (RenderSurface*& target : mSmallPointShadowTargets)
    {
        destroy(target);
    }
    for (RenderSurface*& target : mLargePointShadowTargets)
    {
        destroy(target);
    }
    destroy(mAlphaMaskTarget);
    mFrameBufferCopy = nullptr;
    if (mDepthLookupTexture != nullptr)
    {
        GraphicsEngine* graphics = GetEngineGraphics();
        if (BaseResourceManager* textures = graphics != nullptr ? graphics->GetTextureManager() : nullptr)
        {
            textures->UnloadResource(mDepthLookupTexture);
        }
        mDepthLookupTexture = nullptr;
    }
    // The depth texture surface belongs to the canvas's pool.
    mDepthTextureSurface = nullptr;
    mRenderTargetsCreated = false;
}

// ---------------------------------------------------------------------------------------------
// Jobs

GraphicsMTJob_BuildScene*
GraphicsMTRenderer::CreateBuildSceneJob(const Camera& camera, Region* region, const Viewport& viewport,
                                        const Frustum& frustum, unsigned int renderFlags, bool connectedOnly,
                                        const WorldFrustum* worldFrustum)
{
    // The scene and the world frustum are held by pointer, so the frustum must outlive the job's
    // run. The scene belongs to the job until DestroyBuildSceneJob.
    GraphicsMTJob_BuildScene* job = TakeJob(mBuildScenePool, this);
    job->scene = CreateScene(GraphicsScene::kSceneMain, camera, region, viewport, frustum, renderFlags);
    job->connectedOnly = connectedOnly;
    job->worldFrustum = worldFrustum;
    return job;
}

// The job borrows both the scene and the light entry, so neither may go away before it is done.
// The light is null when SetupLights found no main directional light.
GraphicsMTJob_PrepareScene* GraphicsMTRenderer::CreatePrepareSceneJob(const LightEntry* light,
                                                                      GraphicsScene& scene)
{
    GraphicsMTJob_PrepareScene* job = TakeJob(mPrepareScenePool, this);
    job->scene = &scene;
    job->light = light;
    return job;
}

GraphicsMTJob_PrepareDepth* GraphicsMTRenderer::CreatePrepareDepthJob(GraphicsScene& scene)
{
    GraphicsMTJob_PrepareDepth* job = TakeJob(mPrepareDepthPool, this);
    job->scene = &scene;
    return job;
}

GraphicsMTJob_PrepareTransparency* GraphicsMTRenderer::CreatePrepareTransparencyJob(const LightEntry* light,
                                                                                    GraphicsScene& scene)
{
    GraphicsMTJob_PrepareTransparency* job = TakeJob(mPrepareTransparencyPool, this);
    job->scene = &scene;
    job->light = light;
    return job;
}

GraphicsMTJob_BuildReflection* GraphicsMTRenderer::CreateBuildReflectionJob()
{
    return TakeJob(mBuildReflectionPool, this);
}

GraphicsMTJob_PrepareReflection* GraphicsMTRenderer::CreatePrepareReflectionJob()
{
    return TakeJob(mPrepareReflectionPool, this);
}

GraphicsMTJob_BuildShadow* GraphicsMTRenderer::CreateBuildShadowJob()
{
    return TakeJob(mBuildShadowPool, this);
}

GraphicsMTJob_PrepareShadow* GraphicsMTRenderer::CreatePrepareShadowJob()
{
    return TakeJob(mPrepareShadowPool, this);
}

void GraphicsMTRenderer::DestroyBuildSceneJob(GraphicsMTJob_BuildScene* job)
{
    // The scene is handed back before the job is pooled, because the next job taken from the pool
    // gets its scene pointer overwritten and this scene would be lost.
    if (job->scene != nullptr)
    {
        DestroyScene(job->scene);
    }
    PoolJob(mBuildScenePool, job);
}

void GraphicsMTRenderer::DestroyPrepareSceneJob(GraphicsMTJob_PrepareScene* job)
{
    PoolJob(mPrepareScenePool, job);
}

void GraphicsMTRenderer::DestroyPrepareDepthJob(GraphicsMTJob_PrepareDepth* job)
{
    PoolJob(mPrepareDepthPool, job);
}

void GraphicsMTRenderer::DestroyPrepareTransparencyJob(GraphicsMTJob_PrepareTransparency* job)
{
    PoolJob(mPrepareTransparencyPool, job);
}

void GraphicsMTRenderer::DestroyBuildReflectionJob(GraphicsMTJob_BuildReflection* job)
{
    // These jobs can be created without a scene, so there may be nothing to give back.
    if (job->scene != nullptr)
    {
        DestroyScene(job->scene);
    }
    PoolJob(mBuildReflectionPool, job);
}

void GraphicsMTRenderer::DestroyPrepareReflectionJob(GraphicsMTJob_PrepareReflection* job)
{
    PoolJob(mPrepareReflectionPool, job);
}

void GraphicsMTRenderer::DestroyBuildShadowJob(GraphicsMTJob_BuildShadow* job)
{
    if (job->scene != nullptr)
    {
        DestroyScene(job->scene);
    }
    PoolJob(mBuildShadowPool, job);
}

void GraphicsMTRenderer::DestroyPrepareShadowJob(GraphicsMTJob_PrepareShadow* job)
{
    PoolJob(mPrepareShadowPool, job);
}

void GraphicsMTRenderer::QueueJob(GraphicsMTJob* job)
{
    if (mMultithreadingAllowed && mMultithreaded)
    {
        // Pushing the job and setting the event under one lock keeps them in step with
        // TakeQueuedJob. Otherwise a worker that had just emptied the queue could reset the event
        // after this push, leaving a queued job that wakes nobody.
        CriticalSectionLock lock(mLock);
        mQueue.push_back(job);
        mWorkEvent.SetSignaled();
        return;
    }
    ExecuteJob(job);
}

void GraphicsMTRenderer::ExecuteJob(GraphicsMTJob* job)
{
    {
        CriticalSectionLock lock(mLock);
        mTakenJobs.push_back(job);
    }
    job->Execute();
}

// Works in two stages: first it helps to drain the queue, then it polls the jobs that workers have
// taken. It reads the taken list, so ClearPendingJobs must come after it, not before.
void GraphicsMTRenderer::WaitForJobs()
{
    for (int tries = 0;; ++tries)
    {
        // A job still queued is run here rather than waited for: a frame has few jobs, and a
        // worker that has not woken yet (the machine busy) would otherwise hold the frame up.
        if (GraphicsMTJob* job = TakeQueuedJob(); job != nullptr)
        {
            job->Execute();
            // Having run a job counts as progress, so the spin budget starts again before the
            // first yield.
            tries = 0;
            continue;
        }
        {
            CriticalSectionLock lock(mLock);
            // Both lists are checked under the same lock. TakeQueuedJob moves a job between them
            // under that lock, so a job on its way to a worker cannot be missed by both checks.
            bool finished = mQueue.empty();
            for (size_t i = 0; finished && i < mTakenJobs.size(); ++i)
            {
                finished = mTakenJobs[i]->IsDone();
            }
            if (finished)
            {
                return;
            }
        }
        if (tries >= kWaitSpins)
        {
            std::this_thread::yield();
        }
    }
}

// Must be called before finished jobs return to their pools. The list holds plain pointers, and a
// later WaitForJobs would otherwise poll jobs that have been reset or reused.
void GraphicsMTRenderer::ClearPendingJobs()
{
    CriticalSectionLock lock(mLock);
    mTakenJobs.clear();
}

void GraphicsMTRenderer::ProcessJobs()
{
    Event* const events[] = {&mWorkEvent, &mQuitEvent};
    for (;;)
    {
        Event::WaitForAny(events, 2);
        // Quit is looked at first: a worker that finds both set ends without taking work.
        if (mQuitEvent.GetSignaled())
        {
            return;
        }
        // Another worker may have taken the last job and reset the event between the wake-up and
        // this test; then this one goes back to sleep. The queue can also empty just after the
        // test, which is why the taken job is checked for null.
        if (!mWorkEvent.GetSignaled())
        {
            continue;
        }
        if (GraphicsMTJob* job = TakeQueuedJob(); job != nullptr)
        {
            job->Execute();
        }
    }
}

GraphicsMTJob* GraphicsMTRenderer::TakeQueuedJob()
{
    CriticalSectionLock lock(mLock);
    if (mQueue.empty())
    {
        return nullptr;
    }
    GraphicsMTJob* job = mQueue.front();
    mQueue.pop_front();
    mTakenJobs.push_back(job);
    // The event stays set while jobs remain, so other workers keep waking. With three jobs queued,
    // the first two calls leave it set and the third resets it.
    if (mQueue.empty())
    {
        mWorkEvent.Reset();
    }
    return job;
}

// ---------------------------------------------------------------------------------------------
// Scenes

GraphicsScene* GraphicsMTRenderer::CreateScene(int sceneType, const Camera& camera, Region* region,
                                               const Viewport& viewport, const Frustum& frustum,
                                               unsigned int renderFlags)
{
    GraphicsScene* scene = nullptr;
    if (mScenePool.empty())
    {
        scene = new GraphicsScene(*this);
    }
    else
    {
        scene = mScenePool.back();
        mScenePool.pop_back();
    }
    // A pooled scene is set up exactly like a new one, so type, flags and viewer never carry over
    // from its last use.
    scene->SetSceneType(static_cast<GraphicsScene::SceneType>(sceneType));
    scene->SetRenderFlags(renderFlags);
    scene->SetViewer(camera, region, viewport, frustum);
    return scene;
}

// Release comes before pooling so that the scene is emptied for its next user. The caller must not
// use the pointer afterwards.
void GraphicsMTRenderer::DestroyScene(GraphicsScene* scene)
{
    scene->Release();
    mScenePool.push_back(scene);
}

GraphicsScene* GraphicsMTRenderer::GetCustomScene(const Camera& camera, Region* viewerRegion,
                                                  const Viewport& viewport, const Frustum& frustum,
                                                  unsigned int renderFlags)
{
    return CreateScene(GraphicsScene::kSceneMain, camera, viewerRegion, viewport, frustum, renderFlags);
}

void GraphicsMTRenderer::BuildScene(bool connectedOnly, const WorldFrustum* worldFrustum,
                                    GraphicsScene& scene, mem::vector<Region*>& regions)
{
    Region* viewer = scene.GetCameraRegion();
    // The viewer's region is entered first, with a zero offset from itself, so the scene knows its
    // transform even when the frustum query does not return that region.
    AddRegionToScene(viewer, viewer, scene);
    regions.clear();
    World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    if (world != nullptr)
    {
        world->GetRegionsInFrustum(regions, viewer, scene.GetFrustum(), connectedOnly);
    }
    if (scene.IsRenderFlagSet(kRenderLighting))
    {
        AddSceneLight(scene, viewer);
    }
    for (Region* region : regions)
    {
        AddRegionElementsToScene(region, viewer, scene.GetFrustum(), worldFrustum, scene);
    }
    WeatherManager* weather = gEngine != nullptr ? gEngine->GetWeatherManager() : nullptr;
    if (weather != nullptr)
    {
        weather->AddToScene(scene, viewer);
    }
    // Set last, when the regions, the light and the weather have all been added.
    scene.SetReady();
}

Coords GraphicsMTRenderer::AddRegionToScene(Region* region, Region* viewer, GraphicsScene& scene)
{
    Coords coords;
    // A region already recorded keeps its transform, so repeated calls for one scene give the same
    // result.
    if (scene.GetRegionToSceneCoords(region, coords))
    {
        return coords;
    }
    const IntVec3& offset = region->GetOffsetFromWorld();
    const IntVec3& viewerOffset = viewer->GetOffsetFromWorld();
    coords = Coords();
    // The offsets are subtracted as integers and only the difference becomes a float, which keeps
    // it exact far from the world's origin. Offsets 16777217 and 16777216 give 1 here; converted
    // to float first, both would be 16777216 and give 0. A region at x 320 seen from one at 256
    // gets origin x 64.
    coords.origin =
        Vec3(static_cast<float>(offset.x - viewerOffset.x), static_cast<float>(offset.y - viewerOffset.y),
             static_cast<float>(offset.z - viewerOffset.z));
    scene.SetRegionToSceneCoords(region, coords);
    return coords;
}

void GraphicsMTRenderer::AddRegionElementsToScene(Region* region, Region* viewer, const Frustum& frustum,
                                                  const WorldFrustum* worldFrustum, GraphicsScene& scene)
{
    const Coords regionToScene = AddRegionToScene(region, viewer, scene);
    Frustum regionFrustum = frustum;
    // The frustum arrives in the viewer's frame, and the region tests its contents in its own, so
    // the inverse transform is applied to a copy. For a region with origin x 64 in the scene, a
    // frustum corner at x 70 moves to x 6.
    regionFrustum.Transform(regionToScene.GetInverse());
    region->AddToScene(scene, regionToScene, regionFrustum, worldFrustum);
    AddRegionReflectionPlanes(region, regionFrustum, scene);
}

void GraphicsMTRenderer::AddSceneLight(GraphicsScene& scene, Region* region)
{
    if (region == nullptr || region->IsUnderground())
    {
        return;
    }
    AmbianceManager* ambiance = gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr;
    if (ambiance == nullptr)
    {
        return;
    }
    GraphicsLight light;
    light.SetType(GraphicsLight::kDirectional);
    light.SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    light.SetRadius(10.0f);
    light.SetShadowIntensity(1.0f);
    light.SetCastsShadows(false);
    light.SetCastsSpecular(true);
    light.SetGroup(0);
    GraphicsEngine* graphics = GetEngineGraphics();
    // The priority is left at the light's own default in one case only: low-quality lighting at
    // night. By day, or without a graphics engine, it is 1.
    if (graphics == nullptr || !graphics->UseLowQualityLighting() || ambiance->GetIsDay())
    {
        light.SetShadowPriority(1);
    }
    const Vec3 direction = ambiance->GetLightDirection(AmbianceManager::kOutdoor);
    const float lengthSquared = direction.LengthSquared();
    // A direction without length cannot orient the light. The negated comparison also turns away
    // NaN, for which a plain test against zero would be false.
    if (lengthSquared == 0.0f || !(std::sqrt(lengthSquared) > 0.0f))
    {
        return;
    }
    // A nearly vertical direction is almost parallel to the y axis, which then cannot serve as up,
    // so the x axis takes its place. For a unit direction the limit is reached within about 0.8
    // degrees of vertical.
    const Vec3 up = std::fabs(direction.y) >= 0.9999f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
    light.SetObjectToWorldCoords(WorldCoords::LookIn(WorldVec3(region, Vec3()), direction, up));
    const Color color = ambiance->GetLightColor(AmbianceManager::kOutdoor);
    light.SetColor(color);
    // One channel above the limit is enough: (0.02, 0.02, 0.05) adds the light, while (0.03, 0.03,
    // 0.03) does not.
    if (color.r > kDarkLight || color.g > kDarkLight || color.b > kDarkLight)
    {
        scene.AddLight(light, true);
    }
}

// ---------------------------------------------------------------------------------------------
// Frames

void GraphicsMTRenderer::BeginFrameState()
{
    mSavedColorTarget = mCanvas.GetColorTarget();
    mSavedDepthTarget = mCanvas.GetDepthTarget();
    RenderDevice* device = mCanvas.GetRenderDevice();
    if (device != nullptr)
    {
        mSavedViewport = device->GetViewport();
    }
    // Last frame's depth texture went back to the canvas's pool when this frame began.
    mDepthTextureSurface = nullptr;
    GraphicsEngine* graphics = GetEngineGraphics();
    mFrameGeneration = graphics != nullptr ? graphics->GetGenerationId() : kRenderGenerationUnknown;
    mFrameTime = GetGameTime();
}

void GraphicsMTRenderer::EndFrameState()
{
    // The targets are restored before the viewport, so whatever the switch of targets does to the
    // viewport is overwritten by the saved one.
    RestoreSavedTargets();
    // Saved only when there was a device to ask.
    if (RenderDevice* device = mCanvas.GetRenderDevice())
    {
        device->SetViewport(mSavedViewport);
    }
}

void GraphicsMTRenderer::Render(const Camera& camera, Region* viewerRegion, const Viewport& viewport,
                                const Frustum& frustum, unsigned int renderFlags, bool connectedOnly,
                                const WorldFrustum* worldFrustum)
{
    BeginFrameState();
    RenderCamera(camera, viewerRegion, viewport, frustum, renderFlags, connectedOnly, worldFrustum);
    RenderPostEffects(camera, viewerRegion, viewport);
    RenderDebug();
    // Reset runs after the last step that reads the frame's settings and light entries; any
    // earlier and the post effects would see the defaults.
    Reset();
    EndFrameState();
}

void GraphicsMTRenderer::RenderCustomScene(GraphicsScene*& scene)
{
    if (scene == nullptr)
    {
        return;
    }
    BeginFrameState();
    // A custom scene does not go through BuildScene, so its sun or moon is added here, under the
    // same lighting flag.
    if (scene->IsRenderFlagSet(kRenderLighting))
    {
        AddSceneLight(*scene, scene->GetCameraRegion());
    }
    RenderScene(*scene);
    RenderPostEffects(scene->GetCamera(), scene->GetCameraRegion(), scene->GetViewport());
    RenderDebug();
    Reset();
    EndFrameState();
    // Comes after the post effects, which still read the scene's camera, region and viewport.
    // Nulling the caller's pointer then keeps it from drawing a scene that is back in the pool.
    DestroyScene(scene);
    scene = nullptr;
}

void GraphicsMTRenderer::RenderCamera(const Camera& camera, Region* viewerRegion, const Viewport& viewport,
                                      const Frustum& frustum, unsigned int renderFlags, bool connectedOnly,
                                      const WorldFrustum* worldFrustum)
{
    GraphicsMTJob_BuildScene* job = CreateBuildSceneJob(camera, viewerRegion, viewport, frustum, renderFlags,
                                                        connectedOnly, worldFrustum);
    // The world is read on this thread only.
    ExecuteJob(job);
    // The build job has finished, so it is taken off the list here; RenderScene then waits only
    // for the jobs it queues itself.
    ClearPendingJobs();
    RenderScene(*job->scene);
    DestroyBuildSceneJob(job);
}

void GraphicsMTRenderer::RenderScene(GraphicsScene& scene)
{
    // Lights come first, because every job queued below reads the light entries, some of them on
    // other threads. The entries must not change again until WaitForJobs has returned.
    const LightEntry* mainLight = SetupLights(scene);
    GraphicsMTJob_PrepareScene* prepareScene = CreatePrepareSceneJob(mainLight, scene);
    QueueJob(prepareScene);
    RenderDevice* device = mCanvas.GetRenderDevice();
    GraphicsMTJob_PrepareDepth* prepareDepth = nullptr;
    // A device that can sample its depth surface needs no separate depth pass, so the job stays
    // null and both later uses are skipped.
    if (device != nullptr && !device->CanSampleDepthSurface())
    {
        prepareDepth = CreatePrepareDepthJob(scene);
        QueueJob(prepareDepth);
    }
    GraphicsMTJob_PrepareTransparency* prepareTransparency = CreatePrepareTransparencyJob(mainLight, scene);
    QueueJob(prepareTransparency);
    QueueReflectionJobs(scene, mainLight);
    // Shadow scenes are built on this thread while workers may already be collecting passes for
    // the main scene, so the wait comes after this step and covers the shadow jobs too.
    PrepareShadows(scene);
    WaitForJobs();
    ClearPendingJobs();
    // Reflections and shadow maps are drawn before the final scene, whose passes can sample them.
    RenderReflections(mainLight);
    RenderShadows();

    if (prepareDepth != nullptr)
    {
        RenderDepth(scene, prepareDepth->passes);
    }
    RenderFinalScene(scene);
    if (!prepareTransparency->passes.empty())
    {
        // Drawn over the finished opaque scene. The count of -1 means to the end of the list, and
        // sorting is off because the list is already ordered back to front; grouping it by shader
        // would break the blending order.
        RenderScenePasses(scene, prepareTransparency->passes, 0, -1, 11000, false, true, mSceneParamsSetter);
    }
    if (mShowLights)
    {
        DrawLightBounds(scene, mLightEntries);
    }

    // The jobs own the pass lists, and the build jobs own the reflection and shadow scenes, so
    // nothing is given back until all drawing is over.
    DestroyPrepareSceneJob(prepareScene);
    if (prepareDepth != nullptr)
    {
        DestroyPrepareDepthJob(prepareDepth);
    }
    DestroyPrepareTransparencyJob(prepareTransparency);
    for (GraphicsMTJob_BuildReflection* job : mFrameBuildReflectionJobs)
    {
        DestroyBuildReflectionJob(job);
    }
    // The jobs are in their pool again, so the list must forget them; otherwise the next frame
    // would pool the same job twice and hand it to two users.
    mFrameBuildReflectionJobs.clear();
    for (GraphicsMTJob_PrepareReflection* job : mFramePrepareReflectionJobs)
    {
        DestroyPrepareReflectionJob(job);
    }
    mFramePrepareReflectionJobs.clear();
    for (GraphicsMTJob_BuildShadow* job : mFrameBuildShadowJobs)
    {
        DestroyBuildShadowJob(job);
    }
    mFrameBuildShadowJobs.clear();
    for (GraphicsMTJob_PrepareShadow* job : mFramePrepareShadowJobs)
    {
        DestroyPrepareShadowJob(job);
    }
    mFramePrepareShadowJobs.clear();
}

} // namespace GAME
